// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kavlo's own command line: the paths a file manager's "Open with" (or a shell) passes.
#include <QString>
#include <QStringList>

namespace kavlo {

// The arguments as entries of the file list, the way the open dialog gives them: absolute,
// "file://" addresses turned into paths, in their order. An argument that names nothing that
// can be listed is left out and described in problems ("<argument>: <reason>").
QStringList ListedPaths(const QStringList& arguments, const QString& workingFolder, QStringList& problems);

// True when the window's help or version was asked for; the text is then in text.
bool IsInfoRequest(const QStringList& arguments, QString& text);

// False when Qt would find no display to open the window on: no platform chosen (the
// variable or -platform) that needs none, and neither DISPLAY nor WAYLAND_DISPLAY set.
// The values are the environment's (null: unset).
bool DisplayAvailable(const QStringList& arguments, const char* platform, const char* display,
                      const char* waylandDisplay);

}  // namespace kavlo
