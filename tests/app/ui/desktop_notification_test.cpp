// The main window tells of an update or a deletion: its percentage in the window's title while
// it runs, and its end as a desktop notification when the window is not the active one. The
// notification goes over a real session bus (a dbus-daemon of the test's own) to a
// notification service that the test puts on it.

#include <QDBusConnection>
#include <QProcess>
#include <QTest>

#include <cstdlib>

#include "app/ui/desktop_notification.h"
#include "app/ui/kest_helper_dlg.h"
#include "app/ui/standard_pages.h"
#include "tests/app/ui/ui_test_support.h"

using kest::ui::CKestHelperDlg;

// org.freedesktop.Notifications as a desktop offers it, keeping what it was asked to show.
class NotificationService final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    QString application, icon, summary, body, desktopEntry;
  };
  QList<Shown> shown;

 public slots:
  uint Notify(const QString& application, uint, const QString& icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int) {
    shown.append({application, icon, summary, body, hints.value("desktop-entry").toString()});
    return static_cast<uint>(shown.size());
  }
};

class DesktopNotificationTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void TheTitleShowsThePercentageAndAnEndBehindAnotherWindowIsNotified();
  void NoBusNoNotification();

 private:
  QProcess bus_;
  NotificationService service_;
};

void DesktopNotificationTest::initTestCase() {
  // The session bus of this process is ours: set before anything connects to it.
  bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  QVERIFY2(bus_.waitForStarted(), "dbus-daemon (package dbus) did not start");
  QVERIFY(bus_.waitForReadyRead(10000));
  const QByteArray address = bus_.readLine().trimmed();
  QVERIFY(!address.isEmpty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);

  QDBusConnection desktop = QDBusConnection::connectToBus(QString(address), "desktop");
  QVERIFY(desktop.isConnected());
  QVERIFY(desktop.registerService("org.freedesktop.Notifications"));
  QVERIFY(desktop.registerObject("/org/freedesktop/Notifications", &service_,
                                 QDBusConnection::ExportAllSlots));
}

void DesktopNotificationTest::cleanupTestCase() {
  QDBusConnection::disconnectFromBus("desktop");
  bus_.kill();
  bus_.waitForFinished();
}

void DesktopNotificationTest::TheTitleShowsThePercentageAndAnEndBehindAnotherWindowIsNotified() {
  kest::test::UiTestEnvironment env;
  CKestHelperDlg window(kest::ui::StandardPages());
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  const QString caption = window.windowTitle();

  // As the Update page reports its run: the percentage leads the title until the end.
  window.WorkProgress(0);
  QCOMPARE(window.windowTitle(), "[0%] " + caption);
  window.WorkProgress(40);
  QCOMPARE(window.windowTitle(), "[40%] " + caption);
  window.WorkOutcome("Update completed");
  QCOMPARE(window.windowTitle(), caption);
  // The user watched the window: the page's own message is enough.
  QTest::qWait(200);
  QCOMPARE(service_.shown.size(), 0);

  // The user went on to another window while a deletion ran.
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  QVERIFY(!window.isActiveWindow());
  window.WorkProgress(50);
  QCOMPARE(window.windowTitle(), "[50%] " + caption);
  window.WorkProgress(100);
  QCOMPARE(window.windowTitle(), caption);
  window.WorkOutcome("Deletion complete: 1.5 MiB freed");
  QTRY_COMPARE(service_.shown.size(), 1);
  const NotificationService::Shown& shown = service_.shown.front();
  QCOMPARE(shown.application, QString("KEST update utility"));
  QCOMPARE(shown.summary, QString("KEST update utility"));
  QCOMPARE(shown.body, QString("Deletion complete: 1.5 MiB freed"));
  QCOMPARE(shown.icon, QString("kest-update-utility"));
  QCOMPARE(shown.desktopEntry, QString("kest-update-utility"));
}

// Without a session bus (a server, a bare X session) nothing is sent, and nothing complains.
void DesktopNotificationTest::NoBusNoNotification() {
  const qsizetype before = service_.shown.size();
  QDBusConnection none =
      QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "none");
  QVERIFY(!none.isConnected());
  QVERIFY(!kest::ui::ShowDesktopNotification("KEST update utility", "Update completed", none));
  QDBusConnection::disconnectFromBus("none");
  QTest::qWait(100);
  QCOMPARE(service_.shown.size(), before);
}

QTEST_MAIN(DesktopNotificationTest)
#include "desktop_notification_test.moc"
