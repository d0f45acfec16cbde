// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "platform/version.h"

namespace kavlo {

// Turns the start arguments into list entries, answers help and version requests, and predicts
// whether a window can be opened. Each function makes its own pass over the arguments and shares
// no state with the others, so none relies on another having run. Problems and help text go out
// through reference parameters and nothing is printed here.
QStringList ListedPaths(const QStringList& arguments, const QString& workingFolder, QStringList& problems) {
  QStringList paths;
  const QDir base(workingFolder);
  bool optionsEnd = false;
  for (const QString& argument : arguments) {
    // Only the first "--" is dropped: "-- --" lists a file named "--".
    if (!optionsEnd && argument == QLatin1String("--")) {
      optionsEnd = true;
      continue;
    }
    QString path = argument;
    if (argument.startsWith(QLatin1String("file:"))) path = QUrl(argument).toLocalFile();
    // Catches an empty argument and an address without a local path, since an empty name would
    // resolve to the working folder itself.
    if (path.isEmpty()) {
      problems << argument + QStringLiteral(": not a local file");
      continue;
    }
    const QFileInfo info(base, path);
    // Files are listed as they are; a folder is walked for its pictures when it joins the list.
    if (!info.exists()) {
      problems << argument + QStringLiteral(": No such file or directory");
    } else if (!info.isFile() && !info.isDir()) {
      problems << argument + QStringLiteral(": not a file");
    } else {
      // Cleaning works on the text alone, so links stay unresolved: from /home/a, "../b/./c.png"
      // becomes /home/b/c.png. Duplicates are kept.
      paths << QDir::cleanPath(info.absoluteFilePath());
    }
  }
  return paths;
}

// The first match wins, so "--version --help" gives the version. Without a match, text stays
// untouched.
bool IsInfoRequest(const QStringList& arguments, QString& text) {
  for (const QString& argument : arguments) {
    if (argument == QLatin1String("--")) break;
    if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
      text = QStringLiteral(
          "Usage: kavlo [FILE]...\n"
          "Opens the KAVLO window with the files in its list; every start opens a window of its own.\n"
          "kavlo-batch converts from the command line; see kavlo(1) and kavlo-batch(1).\n");
      return true;
    }
    if (argument == QLatin1String("--version")) {
      text = QString::fromStdString(VersionText("kavlo"));
      return true;
    }
  }
  return false;
}

bool DisplayAvailable(const QStringList& arguments, const char* platform, const char* display,
                      const char* waylandDisplay) {
  const auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
  QString chosen = set(platform) ? QString::fromLocal8Bit(platform) : QString();
  const qsizetype option = arguments.indexOf(QLatin1String("-platform"));
  // The option overrides the variable; as the last argument it has no value and is ignored.
  if (option >= 0 && option + 1 < arguments.size()) chosen = arguments[option + 1];
  // "wayland;xcb" tries each in turn; a plugin such as offscreen or vnc needs no display.
  const QStringList plugins = chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  if (plugins.isEmpty()) return set(display) || set(waylandDisplay);
  for (const QString& plugin : plugins) {
    // Parameters after a colon are cut off, and the prefix test also accepts names such as
    // "wayland-egl".
    const QString name = plugin.section(QLatin1Char(':'), 0, 0);
    if (name.startsWith(QLatin1String("wayland"))) {
      if (set(waylandDisplay)) return true;
    } else if (name == QLatin1String("xcb")) {
      if (set(display)) return true;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace kavlo
