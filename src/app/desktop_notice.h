// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One desktop notification, without waiting for it: through the session bus's
// org.freedesktop.Notifications where Qt's D-Bus module is built in and a session bus is
// there, else through notify-send (package libnotify-bin); nothing when neither is to be had.
#include <QString>

namespace kavlo {

void SendDesktopNotice(const QString& title, const QString& text);

}  // namespace kavlo
