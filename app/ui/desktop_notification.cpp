#include "app/ui/desktop_notification.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "ui-kit/message_box.h"
#include "app/ui/desktop_registration.h"

namespace kest::ui {

bool ShowDesktopNotification(const QString& summary, const QString& body, QDBusConnection bus) {
  if (!bus.isConnected()) return false;
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // The desktop entry lets the desktop group it with the program and bring the window up.
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntryName));
  notify << QString::fromLatin1(kMessageBoxTitle)  // the application's name
         << 0u                                      // a new notification, replacing none
         << QString::fromLatin1(kDesktopEntryName)  // the icon
         << summary << body << QStringList() << hints
         << -1;  // the service's own time to show it
  return bus.send(notify);
}

}  // namespace kest::ui
