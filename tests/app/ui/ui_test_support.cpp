/*
 * Sets up the window tests and answers the dialogs they open. UiTestEnvironment loads a language
 * table from the source tree and clears the login session, and it restores English and an empty
 * session when it ends. TmpDesktop points the desktop folder at /tmp through XDG_CONFIG_HOME.
 * ModalAnswerer runs a 10 ms timer inside whatever event loop is running, including the nested
 * loop of a modal box. Each tick scans the top-level widgets, records each new QMessageBox and
 * presses a button through a queued call. SaveScreenshot writes widget pictures into the
 * screenshot folder, in a subfolder for each platform.
 */
#include "tests/app/ui/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>

#include "account/ui/pell_page_index.h"
#include "account/ui/user_login.h"
#include "app/kest_helper_app.h"
#include "ui-kit/interface_language.h"
#include "ui-kit/ui_style.h"
#include "app/ui/kest_helper_dlg.h"
#include "settings/language_table.h"
#include "settings/option_file.h"
#include "server/package_languages.h"

namespace kest::test {

// The session is reset and the server languages emptied here, so a login or package languages left
// by an earlier test do not carry into this one.
UiTestEnvironment::UiTestEnvironment(const std::string& language) {
  SetOptionFilePath(optionFile());
  SetLanguageFolder(std::string(KEST_LANGUAGE_SOURCE_DIR) + "/");
  LoadLanguageTable(language);
  ui::ApplyProgramStyle();
  ui::ApplyInterfaceLanguage();
  TheApp().session = LoginSession{};
  SetServerLanguages({});
}

// English is reloaded whatever language the test used, so the next environment or test starts from
// the English table. The server access is reset only here, not in the constructor.
UiTestEnvironment::~UiTestEnvironment() {
  TheApp().session = LoginSession{};
  TheApp().server = ServerAccess{};
  LoadLanguageTable("en");
  ui::ApplyInterfaceLanguage();
}

// user-dirs.dirs is written into config_ before XDG_CONFIG_HOME points at that folder, so the
// desktop folder read through it is /tmp.
TmpDesktop::TmpDesktop() {
  WriteFile(config_ / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"/tmp\"\n");
  ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
}

// The variable is unset rather than set back to a value it had before.
TmpDesktop::~TmpDesktop() { ::unsetenv("XDG_CONFIG_HOME"); }

bool LogInOnHomePage(ui::CKestHelperDlg& window, const QString& account,
                     const QString& password) {
  auto* home = static_cast<ui::CPellPageindex*>(window.Page(ui::CKestHelperDlg::kHomePage));
  ui::CUserLogin* login = home->loginPage();
  login->userNameEdit()->setText(account);
  login->passwordEdit()->setText(password);
  QTest::mouseClick(login->loginButton(), Qt::LeftButton);
  // Both conditions must hold within 30 s: the tabs have unlocked and the login worker has ended.
  return QTest::qWaitFor([&] { return window.loggedIn() && !login->LoginRunning(); }, 30000);
}

ModalAnswerer::ModalAnswerer() {
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start();
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

// The "kestAnswered" property keeps a box that is still on show at the next 10 ms tick from being
// recorded or answered again. A queued answer the box lacks falls back to its first button. A box
// with no buttons makes value(0) give a null pointer.
void ModalAnswerer::Poll() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box || !box->isVisible() || box->property("kestAnswered").toBool()) continue;
    box->setProperty("kestAnswered", true);
    texts_ << box->text();
    if (look_) look_(box);
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    QAbstractButton* button = box->button(answer);
    if (!button) button = box->buttons().value(0);
    // Pressed from the event loop, not from inside this poll.
    QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
  }
}

// n counts the boxes recorded by Poll, which happens before their queued clicks have run.
bool ModalAnswerer::WaitForCount(int n) {
  return QTest::qWaitFor([&] { return count() >= n; }, 30000);
}

QString SaveScreenshot(QWidget* widget, const QString& name) {
  // Runs on another display platform keep their pictures apart (screenshots/xcb/...), so two
  // runs of one test at the same time never write the same file.
  QString folder = KEST_SCREENSHOT_DIR;
  // Only the offscreen platform writes straight into the folder; for example, on xcb a name of
  // "look/en-box1" lands in screenshots/xcb/look/en-box1.png.
  if (QString platform = QGuiApplication::platformName(); platform != "offscreen") {
    folder += "/" + platform;
  }
  QString path = QDir(folder).filePath(name + ".png");
  QDir().mkpath(QFileInfo(path).absolutePath());  // a name may hold a subfolder
  widget->grab().save(path);
  return path;
}

QString Lang(const char* key) { return QString::fromStdString(GetLangString(key)); }

}  // namespace kest::test
