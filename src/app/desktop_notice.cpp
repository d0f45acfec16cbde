// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop_notice.h"

#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#ifdef KAVLO_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace kavlo {

// Tries the session bus first and falls through to a detached notify-send process, so both ways
// carry the same icon, title and text; the caller gets no result either way.
void SendDesktopNotice(const QString& title, const QString& text) {
  const QString icon = QStringLiteral(KAVLO_APP_ID);
#ifdef KAVLO_HAVE_QTDBUS
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
    call << QStringLiteral("KAVLO") << 0u << icon << title << text << QStringList() << QVariantMap() << -1;
    // send() only queues the message: true means it was handed on, not that a notice appeared, and
    // false falls through to notify-send.
    if (bus.send(call)) return;
  }
#endif
  QProcess::startDetached(QStringLiteral("notify-send"), {QStringLiteral("-a"), QStringLiteral("KAVLO"),
                                                          QStringLiteral("-i"), icon, title, text});
}

}  // namespace kavlo
