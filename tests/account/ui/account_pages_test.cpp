// The account pages in a window, against the stand-in server: the login view (its worker, its
// boxes, the remember box, Enter and Escape), the member details (checks, what is sent, show
// and hide, Clear) and the Password Reset page for members and dealers.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <functional>

#include "account/ui/alter_passwd.h"
#include "account/ui/pell_page_index.h"
#include "account/ui/user_info_page.h"
#include "app/kest_helper_app.h"
#include "ui-kit/busy_sign.h"
#include "ui-kit/combo_completion.h"
#include "app/ui/kest_helper_dlg.h"
#include "app/ui/standard_pages.h"
#include "server/http_get.h"
#include "settings/option_file.h"
#include "tests/ui-kit/posted_events.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/update_server_fixture.h"

using kest::ui::CKestHelperDlg;

namespace {

// Focuses, empties and then types key by key, so the field's own key handling runs as it would for
// a user, which setText would skip.
void TypeInto(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->clear();
  QTest::keyClicks(field, text);
}

// Focus comes first, so the key reaches this widget and what it does with Return is what gets
// tested.
void PressEnterIn(QWidget* widget) {
  widget->setFocus();
  QTest::keyClick(widget, Qt::Key_Return);
}

// Waits until the page's request has been answered and the answer handled.
template <typename Page>
bool Answered(Page* page) {
  // Polls RequestRunning() while events are handled, for at most 30 seconds; false on timeout,
  // which callers feed to QVERIFY.
  return QTest::qWaitFor([page] { return !page->RequestRunning(); }, 30000);
}

// The requests of one endpoint as the server received them.
QStringList Targets(kest::test::UpdateServerFixture& server, const std::string& endpoint) {
  // Keeps the target of each request to exactly that endpoint, path and query as received, so
  // their encoding can be compared.
  QStringList targets;
  for (const auto& request : server.server().Requests()) {
    if (request.endpoint == endpoint) targets << QString::fromStdString(request.target);
  }
  return targets;
}

}  // namespace

// init and cleanup run around every test slot, so each test gets a fresh environment, catalogue,
// server fixture and box recorder, and a window built on first use.
class AccountPagesTest final : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void LoginSucceedsOnTheWorkerAndShowsTheDetails();
  void LoginFailuresShowTheirBoxWhileTheWorkerWaits_data();
  void LoginFailuresShowTheirBoxWhileTheWorkerWaits();
  void SecondClickWhileALoginRunsIsIgnored();
  void ClosingTheWindowDuringALoginEndsItAtOnce();
  void EnterLogsInOnlyFromTheFieldsAndEscapeNeverCloses();
  void RememberedLoginFillsTheView();
  void DetailsChecksSendNothingAndEmptyFieldsAreLeftOut();
  void DetailsRefusalsAndShowHideAndClear();
  void MemberPasswordChangeEndsTheSession();
  void MemberPasswordRefusalsKeepTheFields();
  void DealerResetKeepsTheSession();
  void BusySignTurnsWhileTheServerIsSlow_data();
  void BusySignTurnsWhileTheServerIsSlow();
  void ClosingTheWindowDuringAChangeWaitsForItsRequest();

 private:
  CKestHelperDlg& Window();
  kest::ui::CPellPageindex* Home();
  kest::ui::CUserLogin* LoginView() { return Home()->loginPage(); }
  kest::ui::CUserInfo* Details() { return Home()->userInfoPage(); }
  kest::ui::CAlterPasswd* PasswordPage();
  bool LogIn(const QString& account, const QString& password);
  void ShowPasswordPage();

  std::unique_ptr<kest::test::UiTestEnvironment> env_;
  std::unique_ptr<kest::test::TempDir> catalogue_;
  std::unique_ptr<kest::test::UpdateServerFixture> server_;
  std::unique_ptr<kest::test::ModalAnswerer> answers_;
  std::unique_ptr<CKestHelperDlg> window_;
};

// Builds everything a test needs before any window exists: the environment, a catalogue copy and a
// server fixture serving it.
void AccountPagesTest::init() {
  env_ = std::make_unique<kest::test::UiTestEnvironment>();
  catalogue_ = std::make_unique<kest::test::TempDir>("kest-catalogue");
  kest::test::CopyExampleCatalogue(catalogue_->path());
  server_ = std::make_unique<kest::test::UpdateServerFixture>(catalogue_->path());
  // Points the application's server access at this fixture before any window exists, so every
  // page's request reaches it.
  kest::TheApp().server = server_->access();
  // Records the message boxes shown, so tests can count them, wait for them and compare their
  // texts.
  answers_ = std::make_unique<kest::test::ModalAnswerer>();
}

void AccountPagesTest::cleanup() {
  // The window goes first, so its workers and requests end before the server and directories they
  // use are destroyed.
  window_.reset();
  answers_.reset();
  server_.reset();
  catalogue_.reset();
  env_.reset();
}

CKestHelperDlg& AccountPagesTest::Window() {
  // Built lazily, so a test can save options or set faults before the window reads them; after
  // window_.reset(), the next call builds a new window.
  if (!window_) {
    window_ = std::make_unique<CKestHelperDlg>(kest::ui::StandardPages());
    window_->show();
    window_->activateWindow();
  }
  return *window_;
}

kest::ui::CPellPageindex* AccountPagesTest::Home() {
  // The cast relies on StandardPages putting a CPellPageindex at kHomePage, and a CAlterPasswd at
  // kPasswordPage below.
  return static_cast<kest::ui::CPellPageindex*>(Window().Page(CKestHelperDlg::kHomePage));
}

kest::ui::CAlterPasswd* AccountPagesTest::PasswordPage() {
  return static_cast<kest::ui::CAlterPasswd*>(Window().Page(CKestHelperDlg::kPasswordPage));
}

// True only once the details are visible and the login worker has finished, since the details' own
// load follows the login.
bool AccountPagesTest::LogIn(const QString& account, const QString& password) {
  TypeInto(LoginView()->userNameEdit(), account);
  TypeInto(LoginView()->passwordEdit(), password);
  QTest::mouseClick(LoginView()->loginButton(), Qt::LeftButton);
  return QTest::qWaitFor([&] { return Details()->isVisible() && !LoginView()->LoginRunning(); },
                         30000);
}

void AccountPagesTest::ShowPasswordPage() {
  // Switches pages by clicking the tab button, as a user would.
  QTest::mouseClick(Window().TabButton(CKestHelperDlg::kPasswordTab), Qt::LeftButton);
}

// ---- Login ----

void AccountPagesTest::LoginSucceedsOnTheWorkerAndShowsTheDetails() {
  QVERIFY(LoginView()->isVisible());
  QVERIFY(!Details()->isVisible());
  QVERIFY(LogIn("workshop1", "secret01"));
  // A successful login shows no box, and the details take the name from the session.
  QCOMPARE(answers_->count(), 0);
  QVERIFY(!LoginView()->isVisible());
  QVERIFY(Window().loggedIn());
  QVERIFY(LoginView()->loginButton()->isEnabled());
  QCOMPARE(Details()->nameEdit()->text(), QString("workshop1"));
  const kest::LoginSession& session = kest::TheApp().session;
  QCOMPARE(session.account, std::string("workshop1"));
  QCOMPARE(session.password, std::string("secret01"));
  // The login, then the languages, then the details' own load.
  QCOMPARE(server_->server().RequestCount("login"), size_t{2});
  QCOMPARE(server_->server().RequestCount("listlang"), size_t{1});
}

void AccountPagesTest::LoginFailuresShowTheirBoxWhileTheWorkerWaits_data() {
  // An empty fault leaves the server's real answer, here the refusal of a wrong password.
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("account");
  QTest::addColumn<QString>("password");
  QTest::addColumn<QString>("key");  // or the whole text, when it starts with "="
  QTest::newRow("4000") << "" << "workshop1" << "wrong" << "wronguserpassword";
  QTest::newRow("50000") << "code:50000" << "workshop1" << "secret01" << "unconnecttoservice";
  QTest::newRow("-1") << "html404" << "workshop1" << "secret01" << "unconnecttoservice";
  QTest::newRow("-2") << "code:-2" << "workshop1" << "secret01" << "snserror";
  // 4001 has no language key of its own, so the expected box text is given whole after "=".
  QTest::newRow("4001") << "code:4001" << "workshop1" << "secret01"
                        << "=Unknown error ,code = 4001";
  // An empty user name is refused before anything is sent, which the request count at the end
  // checks.
  QTest::newRow("empty user name") << "" << "" << "secret01" << "usernamewrong";
}

void AccountPagesTest::LoginFailuresShowTheirBoxWhileTheWorkerWaits() {
  QFETCH(QString, fault);
  QFETCH(QString, account);
  QFETCH(QString, password);
  QFETCH(QString, key);
  if (!fault.isEmpty()) server_->SetFault("login", fault.toStdString());
  // The box is up on the window's thread while the worker waits for it to close.
  bool workerWaited = false;
  // Runs while the box is up: the login must still be running, the box must live on the current
  // thread, and the button must still be disabled.
  answers_->OnBox([&](QMessageBox* box) {
    workerWaited = LoginView()->LoginRunning() && box->thread() == QThread::currentThread() &&
                   !LoginView()->loginButton()->isEnabled();
  });
  TypeInto(LoginView()->userNameEdit(), account);
  TypeInto(LoginView()->passwordEdit(), password);
  QTest::mouseClick(LoginView()->loginButton(), Qt::LeftButton);
  QVERIFY(answers_->WaitForCount(1));
  // The box comes while the worker waits, so first the box is awaited and then the end of the
  // login.
  QVERIFY(QTest::qWaitFor([&] { return !LoginView()->LoginRunning(); }, 30000));
  QString expected = key.startsWith('=') ? key.mid(1) : kest::test::Lang(key.toLatin1());
  QCOMPARE(answers_->texts(), QStringList{expected});
  QVERIFY(workerWaited);
  QVERIFY(LoginView()->isVisible());
  QVERIFY(!Window().loggedIn());
  // After a failure the view is back where it started, with the button enabled.
  QVERIFY(LoginView()->loginButton()->isEnabled());
  // The typed input stays for the next try.
  QCOMPARE(LoginView()->userNameEdit()->text(), account);
  QCOMPARE(LoginView()->passwordEdit()->text(), password);
  QCOMPARE(server_->server().RequestCount("login"), size_t(account.isEmpty() ? 0 : 1));
}

void AccountPagesTest::SecondClickWhileALoginRunsIsIgnored() {
  // A 1.5-second delay keeps the first login running while the second command and the Enter key
  // arrive.
  server_->SetFault("login", "delay:1500");
  TypeInto(LoginView()->userNameEdit(), "workshop1");
  TypeInto(LoginView()->passwordEdit(), "secret01");
  LoginView()->LoginCommand();
  // Calling LoginCommand directly starts the login at once and disables the button.
  QVERIFY(LoginView()->LoginRunning());
  QVERIFY(!LoginView()->loginButton()->isEnabled());
  LoginView()->LoginCommand();
  PressEnterIn(LoginView()->passwordEdit());
  QVERIFY(QTest::qWaitFor([&] { return !LoginView()->LoginRunning(); }, 30000));
  // One login request from the view (the details' load is the second).
  QCOMPARE(server_->server().RequestCount("login"), size_t{2});
  QVERIFY(Details()->isVisible());
}

void AccountPagesTest::ClosingTheWindowDuringALoginEndsItAtOnce() {
  // A server that takes the login and would answer in an hour, with a refusal whose box would
  // need the closed window; no limit of the program's ends the wait before that. Closing the
  // window ends the login itself (or this test hangs), and shows nothing.
  kest::HttpLimits& patient = kest::TheApp().server.limits;
  // Raised to 7200 seconds, longer than the 3600000 ms delay set below.
  patient.stall_seconds = patient.rate_window_seconds = 7200;
  patient.answer_time_limit_seconds = 7200;
  server_->SetFault("login", "delay:3600000");
  // ParseFault returns an Expected; ok() is checked before the fault is added next to the delay.
  kest::Expected<kest::update_server::Fault> refusal =
      kest::update_server::ParseFault("code:4000");
  QVERIFY(refusal.ok());
  server_->server().AddFault("login", *refusal);
  TypeInto(LoginView()->userNameEdit(), "workshop1");
  TypeInto(LoginView()->passwordEdit(), "secret01");
  LoginView()->LoginCommand();
  QVERIFY(LoginView()->LoginRunning());
  // Waiting until the server holds the request makes the window close while the login is in
  // flight, not before it was sent.
  QVERIFY(QTest::qWaitFor([&] { return server_->server().RequestCount("login") == 1; }));
  window_.reset();  // returns once the worker has ended
  QCOMPARE(answers_->count(), 0);
}

void AccountPagesTest::EnterLogsInOnlyFromTheFieldsAndEscapeNeverCloses() {
  TypeInto(LoginView()->userNameEdit(), "workshop1");
  TypeInto(LoginView()->passwordEdit(), "secret01");
  // Enter on the button, on the remember box and on the view itself must each start nothing.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           LoginView()->loginButton(), LoginView()->rememberBox(), LoginView()}) {
    PressEnterIn(widget);
  }
  // Escape in a field or on the button must not close the window.
  QTest::keyClick(LoginView()->userNameEdit(), Qt::Key_Escape);
  QTest::keyClick(LoginView()->loginButton(), Qt::Key_Escape);
  // A login starts on the key itself; what the keys posted is handled too.
  QVERIFY(kest::test::HandlePostedEvents());
  QVERIFY(!LoginView()->LoginRunning());
  QVERIFY(LoginView()->isVisible());
  QVERIFY(Window().isVisible());

  // Enter in the password field starts the login at once: LoginRunning is true straight after the
  // key.
  PressEnterIn(LoginView()->passwordEdit());
  QVERIFY(LoginView()->LoginRunning());
  QVERIFY(QTest::qWaitFor([&] { return Details()->isVisible(); }, 30000));
  QVERIFY(QTest::qWaitFor([&] { return !LoginView()->LoginRunning(); }, 30000));
  // One login request from the view (the details' load is the second).
  QCOMPARE(server_->server().RequestCount("login"), size_t{2});
}

void AccountPagesTest::RememberedLoginFillsTheView() {
  // Saved before the window exists, so the view built through LoginView() reads the remembered
  // login.
  QVERIFY(kest::SaveLoginOptions(true, "workshop1", "secret01"));
  QVERIFY(LoginView()->rememberBox()->isChecked());
  QCOMPARE(LoginView()->userNameEdit()->text(), QString("workshop1"));
  QCOMPARE(LoginView()->passwordEdit()->text(), QString("secret01"));

  // Unticked and a failed login: option.ini forgets both.
  QTest::mouseClick(LoginView()->rememberBox(), Qt::LeftButton);
  TypeInto(LoginView()->passwordEdit(), "wrong");
  QTest::mouseClick(LoginView()->loginButton(), Qt::LeftButton);
  QVERIFY(answers_->WaitForCount(1));
  QVERIFY(QTest::qWaitFor([&] { return !LoginView()->LoginRunning(); }, 30000));
  std::string account, password;
  // LoadLoginOptions now returns false, and the option file no longer holds the account text.
  QVERIFY(!kest::LoadLoginOptions(account, password));
  QVERIFY(kest::test::ReadFile(env_->optionFile()).find("workshop1") == std::string::npos);

  // A window opened without a remembered login starts empty.
  window_.reset();
  // LoginView() builds a new window here, which reads the options afresh.
  QVERIFY(!LoginView()->rememberBox()->isChecked());
  QCOMPARE(LoginView()->userNameEdit()->text(), QString());
}

// ---- Member details ----

void AccountPagesTest::DetailsChecksSendNothingAndEmptyFieldsAreLeftOut() {
  // Each refused case starts from Clear with a valid name, puts one field over its limit and
  // presses Enter in it. The box carries the check's key, and no updateuser request is sent. The
  // phone is refused at 21 and accepted at 20 below, and the address at 51; an email without '@'
  // and one with 251 letters before it are both refused.
  QVERIFY(LogIn("workshop1", "secret01"));
  struct Case {
    const char* field;
    QString text;
    const char* key;
  };
  const Case refused[] = {
      {"phone", QString(21, '1'), "modifyphonelenleast20"},
      {"address", QString(51, 'a'), "modifyaddrlenleast50"},
      {"name", "abcde", "modifyuselenleast4top15"},
      {"email", "workshop.example.com", "modifyemailformatwrong"},
      {"email", QString(251, 'a') + "@b.com", "modifyemailformatwrong"},
  };
  for (const Case& c : refused) {
    Details()->ClearCommand();
    Details()->nameEdit()->setText("workshop1");
    // Picks the field named by the case; any other name means the email field.
    QLineEdit* field = c.field == std::string("phone")     ? Details()->phoneEdit()
                       : c.field == std::string("address") ? Details()->addressEdit()
                       : c.field == std::string("name")    ? Details()->nameEdit()
                                                           : Details()->emailEdit();
    field->setText(c.text);
    answers_->Clear();
    PressEnterIn(field);
    QCOMPARE(answers_->texts(), QStringList{kest::test::Lang(c.key)});
  }
  QCOMPARE(server_->server().RequestCount("updateuser"), size_t{0});

  // Only the name and a telephone of exactly 20: the rest stays as the server has it.
  Details()->ClearCommand();
  Details()->nameEdit()->setText("workshop1");
  Details()->phoneEdit()->setText(QString(20, '7'));
  answers_->Clear();
  QTest::mouseClick(Details()->modifyButton(), Qt::LeftButton);
  QVERIFY(Answered(Details()));
  QCOMPARE(answers_->texts(), QStringList{kest::test::Lang("altersucc")});
  QCOMPARE(Targets(*server_, "updateuser"),
           QStringList{"/autodown/updateuser?memberID=1001&memberAccount=workshop1&phone=" +
                       QString(20, '7')});
  // The fields keep what was sent.
  QCOMPARE(Details()->phoneEdit()->text(), QString(20, '7'));
  QCOMPARE(Details()->emailEdit()->text(), QString());
}

void AccountPagesTest::DetailsRefusalsAndShowHideAndClear() {
  QVERIFY(LogIn("workshop1", "secret01"));
  // "dealer01" is the account the dealer logs in with, and the server refuses it with
  // "usernamerename"; the typed name stays.
  Details()->nameEdit()->setText("dealer01");
  PressEnterIn(Details()->nameEdit());
  QVERIFY(Answered(Details()));
  QCOMPARE(answers_->texts(), QStringList{kest::test::Lang("usernamerename")});
  QCOMPARE(Details()->nameEdit()->text(), QString("dealer01"));
  // Forced codes: 4050 maps to "regemailformaterror" and 4051 to "usernameformaterror".
  for (const char* code : {"4050", "4051"}) {
    server_->SetFault("updateuser", std::string("code:") + code);
    answers_->Clear();
    QTest::mouseClick(Details()->modifyButton(), Qt::LeftButton);
    QVERIFY(Answered(Details()));
    QCOMPARE(answers_->texts(), QStringList{kest::test::Lang(code == std::string("4050")
                                                                 ? "regemailformaterror"
                                                                 : "usernameformaterror")});
  }
  // Enter on the buttons does nothing.
  server_->ClearFaults();
  answers_->Clear();
  PressEnterIn(Details()->modifyButton());
  PressEnterIn(Details()->clearButton());
  QCOMPARE(answers_->count(), 0);

  // Typing, Clear, another tab and back: the loaded record again.
  QTest::mouseClick(Details()->clearButton(), Qt::LeftButton);
  QCOMPARE(Details()->nameEdit()->text(), QString());
  QCOMPARE(Details()->record().name, std::string("workshop1"));
  QTest::mouseClick(Window().TabButton(CKestHelperDlg::kExpertTab), Qt::LeftButton);
  QTest::mouseClick(Window().TabButton(CKestHelperDlg::kHomeTab), Qt::LeftButton);
  QCOMPARE(Details()->nameEdit()->text(), QString("workshop1"));
  QCOMPARE(Details()->phoneEdit()->text(), QString("+49 30 1234567"));
}

// ---- Password Reset ----

void AccountPagesTest::MemberPasswordChangeEndsTheSession() {
  QVERIFY(LogIn("workshop1", "secret01"));
  ShowPasswordPage();
  kest::ui::CAlterPasswd* page = PasswordPage();
  // For a member, the serial box is disabled and shows the member's own scanner, and the new
  // password is masked.
  QVERIFY(!page->serialBox()->isEnabled());
  QCOMPARE(page->serialBox()->currentText(), QString("KS0100001"));
  QCOMPARE(page->newPasswordEdit()->echoMode(), QLineEdit::Password);
  TypeInto(page->oldPasswordEdit(), "secret01");
  TypeInto(page->newPasswordEdit(), "abc123XYZ");
  TypeInto(page->confirmationEdit(), "abc123XYZ");
  QTest::mouseClick(page->changeButton(), Qt::LeftButton);
  QVERIFY(Answered(page));
  QCOMPARE(answers_->texts(), QStringList{kest::test::Lang("altercodesucc")});
  // Letters and digits reach the server as typed.
  QCOMPARE(Targets(*server_, "resetPassword"),
           QStringList{"/autodown/resetPassword?memberID=1001&password=abc123XYZ"
                       "&oldPassword=secret01"});
  // Success ends the session: the page hides with its fields empty, and the login view returns
  // with the account kept and the password empty. The new password then logs in.
  QVERIFY(!page->isVisible());
  QCOMPARE(page->oldPasswordEdit()->text(), QString());
  QCOMPARE(page->newPasswordEdit()->text(), QString());
  QVERIFY(!Window().loggedIn());
  QVERIFY(LoginView()->isVisible());
  QCOMPARE(LoginView()->passwordEdit()->text(), QString());
  QCOMPARE(LoginView()->userNameEdit()->text(), QString("workshop1"));
  QVERIFY(LogIn("workshop1", "abc123XYZ"));
}

void AccountPagesTest::MemberPasswordRefusalsKeepTheFields() {
  QVERIFY(LogIn("workshop1", "secret01"));
  ShowPasswordPage();
  kest::ui::CAlterPasswd* page = PasswordPage();
  struct Case {
    QString oldPassword, newPassword, confirmation;
    const char* key;
  };
  // Each case fails a local check; the fields keep what was typed so it can be corrected, and
  // nothing reaches the server.
  const Case cases[] = {
      {"Secret01", "newpass1", "newpass1", "regpasswdwrong"},
      {"secret01", "12345", "12345", "passwordlenleast6top20"},
      {"secret01", QString(21, 'x'), QString(21, 'x'), "passwordlenleast6top20"},
      {"secret01", "newpass1", "newpass2", "altercodenotequal"},
      {"secret01", "secret01", "secret01", "newoldpasswordsame"},
  };
  for (const Case& c : cases) {
    TypeInto(page->oldPasswordEdit(), c.oldPassword);
    TypeInto(page->newPasswordEdit(), c.newPassword);
    TypeInto(page->confirmationEdit(), c.confirmation);
    answers_->Clear();
    PressEnterIn(page->confirmationEdit());
    QCOMPARE(answers_->texts(), QStringList{kest::test::Lang(c.key)});
    QCOMPARE(page->oldPasswordEdit()->text(), c.oldPassword);
    QCOMPARE(page->confirmationEdit()->text(), c.confirmation);
  }
  QCOMPARE(server_->server().RequestCount("resetPassword"), size_t{0});

  // A change that passes the local checks, refused by the server with 4009.
  server_->SetFault("resetPassword", "code:4009");
  TypeInto(page->newPasswordEdit(), "newpass1");
  TypeInto(page->confirmationEdit(), "newpass1");
  answers_->Clear();
  // Enter on the button does not run the change; in a field it does.
  PressEnterIn(page->changeButton());
  QCOMPARE(answers_->count(), 0);
  // Enter in the old password field, not the one last typed in, still runs the change.
  PressEnterIn(page->oldPasswordEdit());
  QVERIFY(Answered(page));
  QCOMPARE(answers_->texts(), QStringList{kest::test::Lang("passwoldformaterror")});
  // A server refusal keeps the session and the page.
  QVERIFY(Window().loggedIn());
  QVERIFY(page->isVisible());
}

void AccountPagesTest::DealerResetKeepsTheSession() {
  QVERIFY(LogIn("dealer01", "dealer01pw"));
  ShowPasswordPage();
  kest::ui::CAlterPasswd* page = PasswordPage();
  // For a dealer, the serial box is enabled with 3 entries, and the new password and confirmation
  // are fixed, shown in clear text and disabled.
  QVERIFY(page->serialBox()->isEnabled());
  QCOMPARE(page->serialBox()->count(), 3);
  for (QLineEdit* edit : {page->newPasswordEdit(), page->confirmationEdit()}) {
    QCOMPARE(edit->text(), QString("580297"));
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QVERIFY(!edit->isEnabled());
  }
  // A typed serial number is taken as it stands; Enter in the box runs nothing.
  TypeInto(page->oldPasswordEdit(), "dealer01pw");
  page->serialBox()->setFocus();
  page->serialBox()->lineEdit()->clear();
  QTest::keyClicks(page->serialBox(), "KS0100002");
  // The spy is set before Return. selectionEnded is posted last, so once it arrives every event of
  // the key has been handled, and still no request ran and no box showed.
  QSignalSpy ended(page->serialBox(), &kest::ui::CComboCompletion::selectionEnded);
  QTest::keyClick(page->serialBox(), Qt::Key_Return);
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);  // the box's notice, posted last
  QVERIFY(!page->RequestRunning());
  QCOMPARE(answers_->count(), 0);
  QCOMPARE(page->serialBox()->currentText(), QString("KS0100002"));
  QTest::mouseClick(page->changeButton(), Qt::LeftButton);
  QVERIFY(Answered(page));
  QCOMPARE(answers_->texts(), QStringList{kest::test::Lang("altercodesucc")});
  QCOMPARE(Targets(*server_, "resetPasswordbytrader"),
           QStringList{"/autodown/resetPasswordbytrader?memberID=2001&sn=KS0100002"});
  // Success clears the old password but keeps the session and the page, unlike the member change.
  QCOMPARE(page->oldPasswordEdit()->text(), QString());
  QVERIFY(Window().loggedIn());
  QVERIFY(page->isVisible());

  // A serial the dealer doesn't hold gives 3007, "equipmenterror"; on this refusal the old
  // password stays.
  page->serialBox()->setEditText("KS0999999");
  TypeInto(page->oldPasswordEdit(), "dealer01pw");
  answers_->Clear();
  QTest::mouseClick(page->changeButton(), Qt::LeftButton);
  QVERIFY(Answered(page));
  QCOMPARE(answers_->texts(), QStringList{kest::test::Lang("equipmenterror")});
  QCOMPARE(page->oldPasswordEdit()->text(), QString("dealer01pw"));

  // A member who logs in after the dealer in the same run changes the own password again.
  QTest::mouseClick(Window().TabButton(CKestHelperDlg::kHomeTab), Qt::LeftButton);
  // SessionEnded logs the dealer out. workshop1 then logs in with the value the reset of KS0100002
  // set, which the dealer's disabled fields showed.
  Window().SessionEnded();
  QVERIFY(LogIn("workshop1", "580297"));
  ShowPasswordPage();
  // The same page object switches back to the member layout: 2 entries, and an enabled, empty,
  // masked new password.
  QVERIFY(!page->serialBox()->isEnabled());
  QCOMPARE(page->serialBox()->count(), 2);
  QVERIFY(page->newPasswordEdit()->isEnabled());
  QCOMPARE(page->newPasswordEdit()->text(), QString());
  QCOMPARE(page->newPasswordEdit()->echoMode(), QLineEdit::Password);
}

// ---- The sign of work ----

void AccountPagesTest::BusySignTurnsWhileTheServerIsSlow_data() {
  QTest::addColumn<QString>("endpoint");
  QTest::addColumn<QString>("account");
  QTest::addColumn<int>("requests");  // the login is sent again to load the member's details
  QTest::addColumn<int>("boxes");     // a successful login answers with the details, no box
  // The login row needs no earlier login; the other rows log in first, before the delay is set.
  QTest::newRow("login") << "login" << "workshop1" << 2 << 0;
  QTest::newRow("details") << "updateuser" << "workshop1" << 1 << 1;
  QTest::newRow("member password") << "resetPassword" << "workshop1" << 1 << 1;
  QTest::newRow("dealer reset") << "resetPasswordbytrader" << "dealer01" << 1 << 1;
}

void AccountPagesTest::BusySignTurnsWhileTheServerIsSlow() {
  QFETCH(QString, endpoint);
  QFETCH(QString, account);
  QFETCH(int, requests);
  QFETCH(int, boxes);
  const QString password = account == "dealer01" ? "dealer01pw" : "secret01";
  QPushButton* button = nullptr;
  kest::ui::CBusySign* sign = nullptr;
  std::function<void()> command;
  std::function<bool()> running;
  // For each endpoint, the button to click, its busy sign, a command that calls the page directly,
  // and a check of whether its request still runs.
  if (endpoint == "login") {
    TypeInto(LoginView()->userNameEdit(), account);
    TypeInto(LoginView()->passwordEdit(), password);
    button = LoginView()->loginButton();
    sign = LoginView()->busySign();
    command = [this] { LoginView()->LoginCommand(); };
    running = [this] { return LoginView()->LoginRunning(); };
  } else {
    QVERIFY(LogIn(account, password));
    if (endpoint == "updateuser") {
      button = Details()->modifyButton();
      sign = Details()->busySign();
      command = [this] { Details()->ModifyCommand(); };
      running = [this] { return Details()->RequestRunning(); };
    } else {
      ShowPasswordPage();
      kest::ui::CAlterPasswd* page = PasswordPage();
      TypeInto(page->oldPasswordEdit(), password);
      if (endpoint == "resetPassword") {
        TypeInto(page->newPasswordEdit(), "abc123XYZ");
        TypeInto(page->confirmationEdit(), "abc123XYZ");
      }
      button = page->changeButton();
      sign = page->busySign();
      command = [page] { page->ChangeCommand(); };
      running = [page] { return page->RequestRunning(); };
    }
  }
  // Cleared after the setup login, with the delay set only now, so the counts and the timing cover
  // just the slow call.
  server_->server().ClearRequests();
  answers_->Clear();
  server_->SetFault(endpoint.toStdString(), "delay:1000");

  QTest::mouseClick(button, Qt::LeftButton);
  QVERIFY(running());
  QVERIFY(sign->IsRunning());
  QVERIFY(sign->isVisible());
  // Beside the button that started the work, on its row.
  QVERIFY(sign->x() >= button->x() + button->width());
  QVERIFY(sign->geometry().center().y() > button->y());
  QVERIFY(sign->geometry().center().y() < button->y() + button->height());
  // The application's override cursor is the busy one while the request runs.
  QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  // The window stays live: the ring turns, and a second command is refused.
  const int frame = sign->frame();
  QVERIFY(QTest::qWaitFor([&] { return sign->frame() >= frame + 3; }, 5000));
  command();
  // Navigation is switched off during the page requests, but it is not checked during the login.
  if (endpoint != "login") QVERIFY(!Window().navigationEnabled());

  QVERIFY(QTest::qWaitFor([&] { return !running(); }, 30000));
  QCOMPARE(answers_->count(), boxes);
  QCOMPARE(static_cast<int>(server_->server().RequestCount(endpoint.toStdString())), requests);
  QVERIFY(!sign->IsRunning());
  QVERIFY(!sign->isVisible());
  QVERIFY(!QApplication::overrideCursor());
  QVERIFY(Window().navigationEnabled());
  // A successful member password change hides the page, so its button may be hidden rather than
  // enabled.
  QVERIFY(button->isEnabled() || !button->isVisible());
}

void AccountPagesTest::ClosingTheWindowDuringAChangeWaitsForItsRequest() {
  QVERIFY(LogIn("workshop1", "secret01"));
  // The 700 ms delay keeps the update running when the window is reset.
  server_->SetFault("updateuser", "delay:700");
  Details()->ModifyCommand();
  QVERIFY(Details()->RequestRunning());
  window_.reset();  // returns once the request has ended; its answer reaches nobody
  // The request was sent once, its answer showed no box, and the busy cursor is gone too.
  QCOMPARE(server_->server().RequestCount("updateuser"), size_t{1});
  QCOMPARE(answers_->count(), 0);
  QVERIFY(!QApplication::overrideCursor());
}

// QTEST_MAIN supplies main(), and the moc file gives the Q_OBJECT class defined in this .cpp its
// meta-object code.
QTEST_MAIN(AccountPagesTest)
#include "account_pages_test.moc"
