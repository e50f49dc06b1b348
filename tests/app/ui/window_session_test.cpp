// The window program as a user meets it, against the stand-in server: log in, see the member's
// details, change them and the password, log in again with the new password, quit; and bring
// the demo card up to date on the Update page (pick the card, let the search fill the grid,
// start, pause, resume, end with every row done), and make room on it on the Ver. Management
// page. Pictures of every page go to the build folder (screenshots/), in English and in
// Chinese.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>

#include "account/ui/alter_passwd.h"
#include "account/ui/pell_page_index.h"
#include "account/ui/user_info_page.h"
#include "app/kest_helper_app.h"
#include "ui-kit/combo_completion.h"
#include "ui-kit/kest_select.h"
#include "ui-kit/package_grid.h"
#include "ui-kit/status_line.h"
#include "app/ui/kest_helper_dlg.h"
#include "app/ui/standard_pages.h"
#include "card/card_folder.h"
#include "tools/update-server/json_document.h"
#include "server/package_languages.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/update_server_fixture.h"
#include "tools/update-server/demo_catalogue.h"
#include "update/ui/pell_page_express.h"
#include "versions/ui/ver_manage_dlg.h"

using kest::ui::CKestHelperDlg;

namespace {

kest::ui::CPellPageindex* HomeOf(CKestHelperDlg& window) {
  return static_cast<kest::ui::CPellPageindex*>(window.Page(CKestHelperDlg::kHomePage));
}

kest::ui::CAlterPasswd* PasswordPageOf(CKestHelperDlg& window) {
  return static_cast<kest::ui::CAlterPasswd*>(window.Page(CKestHelperDlg::kPasswordPage));
}

// A user clicks into the field, then types: keys go to the field that has the focus.
void TypeInto(QLineEdit* field, const QString& text) {
  field->setFocus();
  QTest::keyClicks(field, text);
}

void PressEnterIn(QWidget* field) {
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
}

// Types into the login view and presses its button, as a user does.
void TypeLogin(CKestHelperDlg& window, const QString& account, const QString& password) {
  kest::ui::CUserLogin* login = HomeOf(window)->loginPage();
  login->userNameEdit()->clear();
  TypeInto(login->userNameEdit(), account);
  login->passwordEdit()->clear();
  TypeInto(login->passwordEdit(), password);
  QTest::mouseClick(login->loginButton(), Qt::LeftButton);
}

// The member as the stand-in server has stored it.
Json::Value MemberOnServer(const std::string& catalogue, int memberID) {
  kest::Expected<Json::Value> root = kest::update_server::json::ParseFile(catalogue + "/catalogue.json");
  if (!root) return {};
  for (const Json::Value& member : kest::update_server::json::ReadArray(*root, "members")) {
    if (kest::update_server::json::ReadInt(member, "memberID") == memberID) return member;
  }
  return {};
}

bool WaitForDetails(CKestHelperDlg& window) {
  return QTest::qWaitFor([&] { return HomeOf(window)->userInfoPage()->isVisible(); }, 30000);
}

kest::ui::CPellPagexpress* UpdatePageOf(CKestHelperDlg& window) {
  return static_cast<kest::ui::CPellPagexpress*>(window.Page(CKestHelperDlg::kExpertPage));
}

bool WaitUntilReady(CKestHelperDlg& window) {
  kest::ui::CPellPagexpress* page = UpdatePageOf(window);
  return QTest::qWaitFor(
      [&] {
        return page->state() == kest::ui::CPellPagexpress::kReady && !page->workerRunning() &&
               window.navigationEnabled();
      },
      60000);
}

// The demo on a desktop of the test's own: the catalogue with real packages, the stand-in
// server on it, and "KEST demo card" on the desktop holding some older versions.
struct DemoSetUp {
  DemoSetUp() {
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    options.dataBytes = 1536 * 1024;
    QVERIFY(kest::demo::MakeDemoCatalogue(catalogue.path(), options).ok());
    QVERIFY(kest::demo::MakeDemoCard(card, options).ok());
    server = std::make_unique<kest::test::UpdateServerFixture>(catalogue.path());
    kest::TheApp().server = server->access();
    // Slow enough to watch the rows turn, and to pause in the middle.
    server->SetFault("files", "bandwidth:1310720");
  }
  ~DemoSetUp() { ::unsetenv("HOME"); }

  kest::test::TempDir home{"kest-home"};
  kest::test::TempDir catalogue{"kest-demo"};
  std::string card = home / "Desktop/KEST demo card";
  kest::demo::DemoOptions options;
  std::unique_ptr<kest::test::UpdateServerFixture> server;
};

// A user's whole update of the demo card, with pictures before, during and after the run.
void UpdateTheDemoCard(CKestHelperDlg& window, DemoSetUp& demo,
                       kest::test::ModalAnswerer& answers, const QString& language) {
  TypeLogin(window, "workshop1", "secret01");
  QVERIFY(WaitForDetails(window));

  // The Update tab asks for the card: the dialog lists the demo card and has it chosen.
  QString dialogShot;
  QString offered;
  kest::test::DialogAnswerer<kest::ui::CKestSelect> pick([&](kest::ui::CKestSelect* dialog) {
    offered = dialog->pathEdit()->text();
    dialogShot = kest::test::SaveScreenshot(dialog, language + "-4-card-folder");
    dialog->okButton()->click();
  });
  QTest::mouseClick(window.TabButton(CKestHelperDlg::kExpertTab), Qt::LeftButton);
  QVERIFY(QTest::qWaitFor([&] { return pick.answered(); }, 30000));
  QCOMPARE(offered, QString::fromStdString(demo.card));
  QVERIFY(WaitUntilReady(window));
  kest::ui::CPellPagexpress* page = UpdatePageOf(window);
  kest::ui::CGridModel* grid = page->grid()->model();
  QCOMPARE(grid->rows(), 3 + demo.options.carKinds);
  QCOMPARE(page->cardEdit()->text(), QString::fromStdString(demo.card));
  kest::test::SaveScreenshot(&window, language + "-5-update-ready");

  // Start with the rows the page ticked; pause while a package comes, then go on.
  QVector<int> ticked;
  for (int r = 0; r < grid->rows(); ++r) {
    if (grid->IsChecked(r)) ticked << r;
  }
  QVERIFY(ticked.size() >= 5);
  QTest::mouseClick(page->updateButton(), Qt::LeftButton);
  const QString downloading = kest::test::Lang("downloading");
  QVERIFY(QTest::qWaitFor(
      [&] {
        // The line under the bar has measured the speed: it says the time left.
        return grid->Text(ticked[3], 4) == downloading && page->transferLine()->isVisible() &&
               page->transferLine()->text().contains(kest::test::Lang("timeleft").arg(""));
      },
      30000));
  kest::test::SaveScreenshot(&window, language + "-6-update-running");
  QTest::mouseClick(page->updateButton(), Qt::LeftButton);
  QCOMPARE(page->state(), kest::ui::CPellPagexpress::kPausedByUser);
  QCOMPARE(grid->Text(ticked[3], 4), kest::test::Lang("stopin"));
  // The title leads with how far the run is (three rows of the ticked ones done), while it
  // runs or waits.
  const QString caption = "KestHelper Update Utility-workshop1(V19.030101)";
  QVERIFY2(QRegularExpression("^\\[[1-9][0-9]?%\\] " + QRegularExpression::escape(caption) + "$")
               .match(window.windowTitle())
               .hasMatch(),
           qPrintable(window.windowTitle()));
  kest::test::SaveScreenshot(&window, language + "-7-update-paused");
  QTest::mouseClick(page->updateButton(), Qt::LeftButton);
  QVERIFY(WaitUntilReady(window));
  QCOMPARE(answers.texts(), QStringList{kest::test::Lang("updatetaskcomplete")});
  QCOMPARE(window.windowTitle(), caption);
  for (int r : ticked) {
    QCOMPARE(grid->Text(r, 4), kest::test::Lang("upgragecomplete"));
  }
  kest::test::SaveScreenshot(&window, language + "-8-update-done");

  // The card: every car kind at the version its row showed, the system programs with their
  // language files, menu configuration and log.
  for (const kest::demo::DemoCarKind& kind : kest::demo::DemoCarKinds(demo.options.carKinds)) {
    const int row = [&] {
      for (int r = 0; r < grid->rows(); ++r) {
        if (grid->Text(r, 1) == QString::fromStdString(kind.name)) return r;
      }
      return -1;
    }();
    QVERIFY(row >= 0);
    const QString version = grid->Text(row, 3).section('|', 0, 0).trimmed();
    const std::string data =
        demo.card + "/CarDB/" + kind.path + "/" + version.toStdString() + "/data.en";
    QVERIFY2(kest::test::Exists(data), data.c_str());
  }
  QCOMPARE(kest::test::ReadFile(demo.card + "/sys/lang.dat"), std::string("EN"));
  QVERIFY(kest::test::Exists(demo.card + "/sys/en/config.xml"));
  QVERIFY(kest::test::Exists(demo.card + "/update.log"));
}

// A user makes room on the demo card after an update: Ver. Management lists the kinds with
// older versions, the user leaves one of them alone and deletes the oldest version of the
// others; each row says "Finished", the list comes back shorter, and the card no longer holds
// those folders.
void MakeRoomOnTheDemoCard(CKestHelperDlg& window, DemoSetUp& demo,
                           kest::test::ModalAnswerer& answers) {
  const std::vector<kest::demo::DemoCarKind> kinds =
      kest::demo::DemoCarKinds(demo.options.carKinds);
  auto folder = [&](size_t kind, int which) {
    return demo.card + "/CarDB/" + kinds[kind].path + "/" +
           kest::demo::DemoVersions(static_cast<int>(kind), 3)[static_cast<size_t>(which)];
  };
  // As an update leaves the card: the newest versions beside the old ones.
  for (size_t kind : {0, 2, 3, 4}) kest::test::WriteFile(folder(kind, 2) + "/data.en", "new");
  for (size_t kind : {3, 4}) kest::test::WriteFile(folder(kind, 0) + "/data.en", "old");
  QVERIFY(kest::test::Exists(folder(0, 0) + "/data.en"));

  TypeLogin(window, "workshop1", "secret01");
  QVERIFY(WaitForDetails(window));
  answers.Clear();
  kest::test::DialogAnswerer<kest::ui::CKestSelect> pick(
      [](kest::ui::CKestSelect* dialog) { dialog->okButton()->click(); });
  QTest::mouseClick(window.TabButton(CKestHelperDlg::kVersionTab), Qt::LeftButton);
  QCOMPARE(answers.texts(), QStringList{kest::test::Lang("vermanagementinfo")});
  QVERIFY(QTest::qWaitFor([&] { return pick.answered(); }, 30000));
  auto* page =
      static_cast<kest::ui::CVerManageDlg*>(window.Page(CKestHelperDlg::kVersionPage));
  auto ready = [&] {
    return QTest::qWaitFor(
        [&] {
          return page->mode() == kest::ui::CVerManageDlg::kReady && !page->workerRunning() &&
                 window.navigationEnabled();
        },
        60000);
  };
  QVERIFY(ready());
  QCOMPARE(kest::CardFolder(), demo.card);
  kest::ui::CGridModel* grid = page->grid()->model();
  auto names = [grid] {
    QStringList shown;
    for (int r = 0; r < grid->rows(); ++r) shown << grid->Text(r, 1);
    return shown;
  };
  auto nameOf = [&](size_t kind) { return QString::fromStdString(kinds[kind].name); };
  QCOMPARE(names(), (QStringList{nameOf(0), nameOf(2), nameOf(3), nameOf(4)}));
  // Every row ticked, its oldest version chosen, with the room it takes.
  for (int r = 0; r < grid->rows(); ++r) {
    QVERIFY(grid->IsChecked(r));
    QCOMPARE(grid->Text(r, 3), grid->RowAt(r).choices.last());
    QVERIFY(!grid->Text(r, 4).isEmpty());
  }
  kest::test::SaveScreenshot(&window, "en-9-versions-listed");

  // The third kind keeps its versions; a picture while the deletion is on its way.
  QVERIFY(grid->setData(grid->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
  bool pictured = false;
  QObject::connect(grid, &QAbstractItemModel::dataChanged, page, [&] {
    if (!pictured && grid->rows() == 4 && grid->Text(2, 5) == kest::test::Lang("deleting")) {
      pictured = true;
      kest::test::SaveScreenshot(&window, "en-10-versions-deleting");
    }
  });
  QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
  QCOMPARE(page->deleteButton()->text(), kest::test::Lang("end"));
  QVERIFY(QTest::qWaitFor([&] { return grid->rows() == 1; }, 30000));
  QVERIFY(ready());
  QVERIFY(pictured);
  QCOMPARE(names(), QStringList{nameOf(2)});
  QVERIFY(page->statusLine()->status().startsWith(kest::test::Lang("delcomplete") + ": "));
  kest::test::SaveScreenshot(&window, "en-11-versions-after");

  for (size_t kind : {0, 3, 4}) {
    QVERIFY(!kest::test::Exists(folder(kind, 0)));
    QVERIFY(kest::test::Exists(folder(kind, 2) + "/data.en"));
  }
  for (int which : {0, 1, 2}) QVERIFY(kest::test::Exists(folder(2, which) + "/data.en"));
}

}  // namespace

class WindowSessionTest final : public QObject {
  Q_OBJECT

 private slots:
  void MemberLogsInChangesDetailsAndPasswordAndQuits();
  void DealerSeesTheDefaultPassword();
  void ChineseCaptionsRender();
  void MemberUpdatesTheDemoCard();
  void MemberUpdatesTheDemoCardInChinese();
  void MemberMakesRoomOnTheDemoCard();
};

void WindowSessionTest::MemberLogsInChangesDetailsAndPasswordAndQuits() {
  kest::test::UiTestEnvironment env;
  kest::test::TempDir catalogue("kest-catalogue");
  kest::test::CopyExampleCatalogue(catalogue.path());
  kest::test::UpdateServerFixture server(catalogue.path());
  kest::TheApp().server = server.access();
  kest::test::ModalAnswerer answers;

  CKestHelperDlg window(kest::ui::StandardPages());
  window.SetProgramPath(env.folder() + "/KEST update utility");
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  kest::test::SaveScreenshot(&window, "en-1-login");

  TypeLogin(window, "workshop1", "secret01");
  QVERIFY(WaitForDetails(window));
  QCOMPARE(window.windowTitle(), QString("KestHelper Update Utility-workshop1(V19.030101)"));
  QVERIFY(!HomeOf(window)->loginPage()->isVisible());
  QVERIFY(QTest::qWaitFor([&] { return !HomeOf(window)->loginPage()->LoginRunning(); }, 30000));
  QCOMPARE(answers.count(), 0);
  kest::ui::CUserInfo* details = HomeOf(window)->userInfoPage();
  QCOMPARE(details->nameEdit()->text(), QString("workshop1"));
  QCOMPARE(details->phoneEdit()->text(), QString("+49 30 1234567"));
  QCOMPARE(details->emailEdit()->text(), QString("workshop1@example.com"));
  QCOMPARE(details->addressEdit()->text(), QString("1 Main Street"));
  QCOMPARE(kest::ServerLanguages().size(), size_t{2});
  kest::test::SaveScreenshot(&window, "en-2-member-details");

  // Change the address and the telephone; Enter in a field sends the change.
  details->addressEdit()->setText("12 Garage Lane, Köln");  // typing takes only ASCII here
  details->phoneEdit()->clear();
  TypeInto(details->phoneEdit(), "+49 221 555 0101");
  PressEnterIn(details->phoneEdit());
  QVERIFY(QTest::qWaitFor([&] { return !details->RequestRunning(); }, 30000));
  QCOMPARE(answers.texts(), QStringList{kest::test::Lang("altersucc")});
  Json::Value member = MemberOnServer(catalogue.path(), 1001);
  QCOMPARE(QString::fromStdString(kest::update_server::json::ReadString(member, "address")),
           QString("12 Garage Lane, Köln"));
  QCOMPARE(QString::fromStdString(kest::update_server::json::ReadString(member, "phone")),
           QString("+49 221 555 0101"));

  // The password: a member gives the old one and the new one twice.
  QTest::mouseClick(window.TabButton(CKestHelperDlg::kPasswordTab), Qt::LeftButton);
  kest::ui::CAlterPasswd* password = PasswordPageOf(window);
  QVERIFY(password->isVisible());
  QVERIFY(!password->serialBox()->isEnabled());
  kest::test::SaveScreenshot(&window, "en-3-password");
  TypeInto(password->oldPasswordEdit(), "secret01");
  TypeInto(password->newPasswordEdit(), "n3w&pass#1");
  TypeInto(password->confirmationEdit(), "n3w&pass#1");
  answers.Clear();
  PressEnterIn(password->confirmationEdit());
  QVERIFY(QTest::qWaitFor([&] { return !password->RequestRunning(); }, 30000));
  QCOMPARE(answers.texts(), QStringList{kest::test::Lang("altercodesucc")});
  QVERIFY(!window.loggedIn());
  QVERIFY(HomeOf(window)->loginPage()->isVisible());
  QCOMPARE(HomeOf(window)->loginPage()->passwordEdit()->text(), QString());
  QCOMPARE(HomeOf(window)->loginPage()->userNameEdit()->text(), QString("workshop1"));

  // The new password, "&" and "#" included, is the one the server now holds.
  TypeLogin(window, "workshop1", "n3w&pass#1");
  QVERIFY(WaitForDetails(window));
  QVERIFY(window.loggedIn());
  QCOMPARE(HomeOf(window)->userInfoPage()->addressEdit()->text(), QString("12 Garage Lane, Köln"));

  answers.Clear();
  QTest::mouseClick(window.TabButton(CKestHelperDlg::kVersionTab), Qt::LeftButton);
  QCOMPARE(answers.texts(), QStringList{kest::test::Lang("vermanagementinfo")});
  kest::test::SaveScreenshot(&window, "en-6-versions");
  QTest::mouseClick(window.TabButton(CKestHelperDlg::kHomeTab), Qt::LeftButton);

  answers.Clear();
  answers.Queue(QMessageBox::Yes);
  QTest::mouseClick(window.TabButton(CKestHelperDlg::kQuitTab), Qt::LeftButton);
  QCOMPARE(answers.texts(), QStringList{kest::test::Lang("douquit")});
  QVERIFY(!window.isVisible());
}

void WindowSessionTest::DealerSeesTheDefaultPassword() {
  kest::test::UiTestEnvironment env;
  kest::test::TempDir catalogue("kest-catalogue");
  kest::test::CopyExampleCatalogue(catalogue.path());
  kest::test::UpdateServerFixture server(catalogue.path());
  kest::TheApp().server = server.access();
  kest::test::ModalAnswerer answers;

  CKestHelperDlg window(kest::ui::StandardPages());
  window.show();
  TypeLogin(window, "dealer01", "dealer01pw");
  QVERIFY(WaitForDetails(window));
  QTest::mouseClick(window.TabButton(CKestHelperDlg::kPasswordTab), Qt::LeftButton);
  kest::ui::CAlterPasswd* password = PasswordPageOf(window);
  QVERIFY(password->serialBox()->isEnabled());
  QCOMPARE(password->serialBox()->count(), 3);
  QCOMPARE(password->newPasswordEdit()->text(), QString("580297"));
  QCOMPARE(password->newPasswordEdit()->echoMode(), QLineEdit::Normal);
  QVERIFY(!password->newPasswordEdit()->isEnabled());
  kest::test::SaveScreenshot(&window, "en-5-dealer-password");
}

void WindowSessionTest::ChineseCaptionsRender() {
  kest::test::UiTestEnvironment env("cn");
  kest::test::TempDir catalogue("kest-catalogue");
  kest::test::CopyExampleCatalogue(catalogue.path());
  kest::test::UpdateServerFixture server(catalogue.path());
  kest::TheApp().server = server.access();
  kest::test::ModalAnswerer answers;

  CKestHelperDlg window(kest::ui::StandardPages());
  window.show();
  QCOMPARE(window.windowTitle(), QString("KestHelper Update Utility-未登录(V19.030101)"));
  QCOMPARE(window.TabButton(CKestHelperDlg::kHomeTab)->text(), QString("首页"));
  kest::test::SaveScreenshot(&window, "cn-1-login");
  TypeLogin(window, "workshop1", "secret01");
  QVERIFY(WaitForDetails(window));
  kest::test::SaveScreenshot(&window, "cn-2-member-details");
}

void WindowSessionTest::MemberUpdatesTheDemoCard() {
  kest::test::UiTestEnvironment env;
  DemoSetUp demo;
  kest::test::ModalAnswerer answers;
  CKestHelperDlg window(kest::ui::StandardPages());
  window.show();
  window.activateWindow();
  UpdateTheDemoCard(window, demo, answers, "en");
}

void WindowSessionTest::MemberUpdatesTheDemoCardInChinese() {
  kest::test::UiTestEnvironment env("cn");
  DemoSetUp demo;
  kest::test::ModalAnswerer answers;
  CKestHelperDlg window(kest::ui::StandardPages());
  window.show();
  window.activateWindow();
  UpdateTheDemoCard(window, demo, answers, "cn");
}

void WindowSessionTest::MemberMakesRoomOnTheDemoCard() {
  kest::test::UiTestEnvironment env;
  DemoSetUp demo;
  kest::test::ModalAnswerer answers;
  CKestHelperDlg window(kest::ui::StandardPages());
  window.show();
  window.activateWindow();
  MakeRoomOnTheDemoCard(window, demo, answers);
}

QTEST_MAIN(WindowSessionTest)
#include "window_session_test.moc"
