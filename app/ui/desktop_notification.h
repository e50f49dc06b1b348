#pragma once
// A notification on the user's desktop, through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus): how the main window tells of an update
// or a deletion that ended while the user looked at another window.

#include <QDBusConnection>
#include <QString>

namespace kest::ui {

// Asks the notification service on `bus` to show `body` under `summary`, with the program's
// icon and desktop entry, and does not wait for its answer. False, and nothing else, when
// the bus is not connected (no session bus: a server, a test, a bare X session); a bus
// without a notification service drops the request.
bool ShowDesktopNotification(const QString& summary, const QString& body,
                             QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace kest::ui
