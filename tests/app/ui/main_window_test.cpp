// The main window: caption, tab rules before and after login and while work runs, the end of
// a session, the quit sequence with and without a waiting new copy, and its tab buttons.

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "account/ui/pell_page_index.h"
#include "account/ui/user_info_page.h"
#include "ui-kit/pell_button.h"
#include "app/ui/kest_helper_dlg.h"
#include "app/ui/page_list.h"
#include "app/ui/standard_pages.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/read_only_folder.h"

using kest::ui::CKestHelperDlg;
using kest::ui::CPellButton;
using kest::ui::MainWindowPages;

namespace {

// An update page that records the main window's stop call.
class ProbeExpertPage final : public QWidget, public kest::ui::CStoppablePage {
 public:
  // Does no work of its own: it only counts how often the main window asks it to stop.
  explicit ProbeExpertPage(QWidget* parent) : QWidget(parent) {}
  void StopWork() override { ++stops; }
  int stops = 0;
};

// The standard pages, except that the update page is built as a ProbeExpertPage, so the tests can
// read its stop count through window.Page(kExpertPage).
MainWindowPages ProbePages() {
  MainWindowPages pages = kest::ui::StandardPages();
  pages.expert = [](QWidget* parent, kest::ui::CMainWindowLink&) -> QWidget* {
    return new ProbeExpertPage(parent);
  };
  return pages;
}

// Runs `call` on a thread of its own, as a page's worker reports, and waits for it while the
// window's thread serves the report.
template <typename Call>
bool FromWorker(Call call) {
  std::atomic<bool> done = false;
  std::thread worker([&] {
    call();
    done = true;
  });
  // qWaitFor keeps the test thread's event loop running, so a report that the worker hands over to
  // the window's thread is served while the test waits; the wait ends after 30 seconds.
  if (!QTest::qWaitFor([&] { return done.load(); }, 30000)) {
    worker.detach();  // blocked for good: let the test fail rather than hang
    return false;
  }
  worker.join();
  return true;
}

// QTest clicks at the middle of the widget when no position is given.
void Click(CPellButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace

class MainWindowTest final : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init before each test function and cleanup after it, so each test gets a fresh
  // UiTestEnvironment.
  void init() { env_ = std::make_unique<kest::test::UiTestEnvironment>(); }
  void cleanup() { env_.reset(); }

  void OpensOnTheHomePageWithOnlyHomeReachable();
  void TabsFollowTheLoginAndTheCaptionNamesTheMember();
  void RunningWorkLocksSwitchingButNotTheVersionNotice();
  void EndOfSessionReturnsToTheLoginView();
  void QuitAsksAndHandsANewCopyToTheCompanion_data();
  void QuitAsksAndHandsANewCopyToTheCompanion();
  void QuitStopsTheUpdatePageOnlyWhenItIsCurrent();
  void EscapeNeverClosesTheWindow();
  void APageIdTakenTwiceIsRefused();
  void TabButtonShowsPressedPictureWhileTheMouseIsDown();

 private:
  std::unique_ptr<kest::test::UiTestEnvironment> env_;
};

void MainWindowTest::OpensOnTheHomePageWithOnlyHomeReachable() {
  CKestHelperDlg window(ProbePages());
  window.show();
  QCOMPARE(window.windowTitle(), QString("KestHelper Update Utility-Not logged in(V19.030101)"));
  QCOMPARE(window.size(), QSize(1200, 600));
  QCOMPARE(window.pages().currentId(), CKestHelperDlg::kHomePage);
  QVERIFY(window.Page(CKestHelperDlg::kHomePage)->isVisible());
  QVERIFY(window.TabButton(CKestHelperDlg::kHomeTab)->marked());

  struct Locked {
    int tab;
    int image;
    QColor colour;
  };
  // Before login, the locked tabs show their disabled picture and pale text, and the Version tab
  // has a lighter shade than the others; clicking a disabled button changes nothing.
  const Locked locked[] = {{CKestHelperDlg::kPasswordTab, 193, QColor(169, 199, 226)},
                           {CKestHelperDlg::kExpertTab, 185, QColor(169, 199, 226)},
                           {CKestHelperDlg::kVersionTab, 200, QColor(188, 214, 237)}};
  for (const Locked& tab : locked) {
    CPellButton* button = window.TabButton(tab.tab);
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->PaintedImage(), tab.image);
    QCOMPARE(button->textColour(), tab.colour);
    Click(button);
  }
  // The handlers themselves refuse as well, whatever reaches them.
  window.OnExpertTab();
  window.OnPasswordTab();
  window.OnVersionTab();
  // Calling the three handlers directly still leaves the window on Home, so the refusal does not
  // rest on the buttons being disabled alone.
  QCOMPARE(window.currentPage(), CKestHelperDlg::kHomeState);
  QVERIFY(window.Page(CKestHelperDlg::kHomePage)->isVisible());
  QVERIFY(!window.Page(CKestHelperDlg::kExpertPage)->isVisible());

  QCOMPARE(window.TabButton(CKestHelperDlg::kHomeTab)->text(), QString("Home"));
  QCOMPARE(window.TabButton(CKestHelperDlg::kQuitTab)->text(), QString("Quit"));
}

void MainWindowTest::TabsFollowTheLoginAndTheCaptionNamesTheMember() {
  kest::test::ModalAnswerer answers;
  CKestHelperDlg window(ProbePages());
  window.show();
  // The name exactly as typed, non-ASCII included; the report comes from a worker thread.
  QVERIFY(FromWorker([&] { window.SessionStarted("Werkstatt Müller"); }));
  QVERIFY(window.loggedIn());
  QCOMPARE(window.windowTitle(),
           QString("KestHelper Update Utility-Werkstatt Müller(V19.030101)"));
  QCOMPARE(window.currentPage(), CKestHelperDlg::kHomeState);
  QVERIFY(window.TabButton(CKestHelperDlg::kHomeTab)->marked());

  struct Step {
    int tab;
    int state;
    int page;
    int image;  // the tab's normal picture after login
  };
  const Step steps[] = {
      {CKestHelperDlg::kExpertTab, CKestHelperDlg::kExpertState, CKestHelperDlg::kExpertPage, 143},
      {CKestHelperDlg::kPasswordTab, CKestHelperDlg::kPasswordState,
       CKestHelperDlg::kPasswordPage, 171},
      {CKestHelperDlg::kVersionTab, CKestHelperDlg::kVersionState, CKestHelperDlg::kVersionPage,
       180},
      {CKestHelperDlg::kHomeTab, CKestHelperDlg::kHomeState, CKestHelperDlg::kHomePage, 141},
  };
  // Each step clicks one tab and checks that only its page is visible and that its button is
  // marked; the last step returns to Home.
  for (const Step& step : steps) {
    CPellButton* button = window.TabButton(step.tab);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->textColour(), QColor(Qt::white));
    QCOMPARE(button->normalImage(), step.image);
    Click(button);
    QCOMPARE(window.currentPage(), step.state);
    QCOMPARE(window.pages().currentId(), step.page);
    for (const auto& [id, page] : window.pages().entries()) {
      QCOMPARE(page->isVisible(), id == step.page);
    }
    QVERIFY(button->marked());
  }
  // Only the version tab brings its notice.
  QCOMPARE(answers.texts(), QStringList{kest::test::Lang("vermanagementinfo")});
}

void MainWindowTest::RunningWorkLocksSwitchingButNotTheVersionNotice() {
  kest::test::ModalAnswerer answers;
  CKestHelperDlg window(ProbePages());
  window.show();
  window.SessionStarted("workshop1");
  Click(window.TabButton(CKestHelperDlg::kExpertTab));
  QCOMPARE(window.currentPage(), CKestHelperDlg::kExpertState);

  // While work runs, Home and Password clicks are ignored. The Version tab still shows its notice
  // but does not switch pages, so the text list holds exactly one notice.
  QVERIFY(FromWorker([&] { window.WorkStarted(); }));
  QVERIFY(!window.navigationEnabled());
  Click(window.TabButton(CKestHelperDlg::kHomeTab));
  Click(window.TabButton(CKestHelperDlg::kPasswordTab));
  QCOMPARE(window.currentPage(), CKestHelperDlg::kExpertState);
  Click(window.TabButton(CKestHelperDlg::kVersionTab));
  QCOMPARE(answers.texts(), QStringList{kest::test::Lang("vermanagementinfo")});
  QCOMPARE(window.currentPage(), CKestHelperDlg::kExpertState);
  QVERIFY(window.Page(CKestHelperDlg::kExpertPage)->isVisible());
  QVERIFY(window.TabButton(CKestHelperDlg::kExpertTab)->marked());

  // Once the worker reports the end of the work, switching tabs works again.
  QVERIFY(FromWorker([&] { window.WorkFinished(); }));
  Click(window.TabButton(CKestHelperDlg::kHomeTab));
  QCOMPARE(window.currentPage(), CKestHelperDlg::kHomeState);
}

void MainWindowTest::EndOfSessionReturnsToTheLoginView() {
  CKestHelperDlg window(ProbePages());
  window.show();
  // The cast holds because StandardPages builds the Home page as a CPellPageindex.
  auto* home = static_cast<kest::ui::CPellPageindex*>(window.Page(CKestHelperDlg::kHomePage));
  home->loginPage()->userNameEdit()->setText("workshop1");
  home->loginPage()->passwordEdit()->setText("secret01");
  window.SessionStarted("workshop1");
  home->loginPage()->hide();
  home->userInfoPage()->show();
  Click(window.TabButton(CKestHelperDlg::kPasswordTab));
  window.Page(CKestHelperDlg::kPasswordPage)->hide();  // as the page does after a change

  // Ending the session returns to the login view. The password is cleared, the user name is kept,
  // and the caption still names the last member, while the tabs go back to their locked look.
  window.SessionEnded();
  QVERIFY(!window.loggedIn());
  QCOMPARE(window.currentPage(), CKestHelperDlg::kHomeState);
  QVERIFY(home->isVisible());
  QVERIFY(home->loginPage()->isVisible());
  QVERIFY(!home->userInfoPage()->isVisible());
  QCOMPARE(home->loginPage()->passwordEdit()->text(), QString());
  QCOMPARE(home->loginPage()->userNameEdit()->text(), QString("workshop1"));
  QCOMPARE(window.windowTitle(), QString("KestHelper Update Utility-workshop1(V19.030101)"));
  QVERIFY(!window.TabButton(CKestHelperDlg::kExpertTab)->isEnabled());
  QCOMPARE(window.TabButton(CKestHelperDlg::kExpertTab)->textColour(), QColor(169, 199, 226));
  QCOMPARE(window.TabButton(CKestHelperDlg::kPasswordTab)->textColour(), QColor(169, 199, 226));
  QVERIFY(window.TabButton(CKestHelperDlg::kHomeTab)->marked());

  // Password Reset stays enabled but ignores its clicks until the next login.
  Click(window.TabButton(CKestHelperDlg::kPasswordTab));
  QCOMPARE(window.currentPage(), CKestHelperDlg::kHomeState);
  // The next login lets the Password tab switch pages again.
  window.SessionStarted("workshop1");
  Click(window.TabButton(CKestHelperDlg::kPasswordTab));
  QCOMPARE(window.currentPage(), CKestHelperDlg::kPasswordState);
}

void MainWindowTest::QuitAsksAndHandsANewCopyToTheCompanion_data() {
  QTest::addColumn<bool>("newCopy");
  QTest::addColumn<bool>("companion");
  QTest::addColumn<bool>("readOnly");  // the program folder, as a package installs it
  QTest::addColumn<int>("outcome");
  using Outcome = kest::CompanionLaunch::Outcome;
  QTest::newRow("new copy and companion") << true << true << false << int(Outcome::Started);
  QTest::newRow("no new copy") << false << true << false << int(Outcome::NoNewCopy);
  QTest::newRow("no companion") << true << false << false << int(Outcome::NoCompanion);
  QTest::newRow("read-only folder") << true << true << true << int(Outcome::PackageManaged);
  // With no new copy, the outcome is NoNewCopy even in a read-only folder: the copy is looked for
  // before the folder's mode counts.
  QTest::newRow("read-only, no new copy") << false << true << true << int(Outcome::NoNewCopy);
}

void MainWindowTest::QuitAsksAndHandsANewCopyToTheCompanion() {
  QFETCH(bool, newCopy);
  QFETCH(bool, companion);
  QFETCH(bool, readOnly);
  QFETCH(int, outcome);
  namespace fs = std::filesystem;
  kest::test::TempDir program("kest-program");
  const std::string marker = program / "companion-started";
  if (newCopy) kest::test::WriteFile(program / "temp/KEST update utility", "new copy");
  if (companion) {
    // Stands in for tolvoHelperUpdate: notes its argument and ends.
    kest::test::WriteFile(program / "tolvoHelperUpdate",
                          "#!/bin/sh\nprintf '%s' \"$1\" > \"" + marker + ".part\"\n"
                          "mv \"" + marker + ".part\" \"" + marker + "\"\n");
    // owner_all gives the owner the execute bit, which the companion needs in order to be started.
    fs::permissions(program / "tolvoHelperUpdate", fs::perms::owner_all);
  }
  std::optional<kest::test::ReadOnlyFolder> locked;
  if (readOnly) {
    locked.emplace(program.path());
    // When the folder cannot be made read-only here, the row is skipped with the reason given.
    if (!locked->ok()) QSKIP(locked->reason().c_str());
  }

  kest::test::ModalAnswerer answers;
  CKestHelperDlg window(ProbePages());
  window.SetProgramPath(program / "KEST update utility");
  window.show();

  // Answering No to the quit question keeps the window open and starts nothing.
  answers.Queue(QMessageBox::No);
  window.close();
  QCOMPARE(answers.texts(), QStringList{kest::test::Lang("douquit")});
  QVERIFY(window.isVisible());
  QVERIFY(!kest::test::Exists(marker));

  answers.Queue(QMessageBox::Yes);
  QVERIFY(window.Quit());
  QVERIFY(!window.isVisible());
  QCOMPARE(window.result(), int(QDialog::Accepted));
  QCOMPARE(int(window.lastCompanionLaunch().outcome), outcome);
  // Only a new copy that the package manager's folder keeps from its place is worth a word.
  QStringList said{kest::test::Lang("douquit"), kest::test::Lang("douquit")};
  if (outcome == int(kest::CompanionLaunch::Outcome::PackageManaged)) {
    said << kest::test::Lang("packagemanagerupdate");
  }
  QCOMPARE(answers.texts(), said);
  if (outcome == int(kest::CompanionLaunch::Outcome::Started)) {
    QVERIFY(QTest::qWaitFor([&] { return kest::test::Exists(marker); }, 30000));
    // The companion receives the path of the new copy as its first argument.
    QCOMPARE(kest::test::ReadFile(marker), program / "temp/KEST update utility");
  } else {
    QVERIFY(!kest::test::Exists(marker));
  }
}

void MainWindowTest::QuitStopsTheUpdatePageOnlyWhenItIsCurrent() {
  kest::test::ModalAnswerer answers;
  kest::test::TempDir program("kest-program");
  // Each round builds a new window; the same answerer queues one Yes for each round's quit
  // question.
  for (bool onUpdatePage : {false, true}) {
    CKestHelperDlg window(ProbePages());
    window.SetProgramPath(program / "KEST update utility");
    window.show();
    window.SessionStarted("workshop1");
    if (onUpdatePage) Click(window.TabButton(CKestHelperDlg::kExpertTab));
    answers.Queue(QMessageBox::Yes);
    Click(window.TabButton(CKestHelperDlg::kQuitTab));
    QVERIFY(!window.isVisible());
    // The window object still exists after it is hidden, so its update page can still be read.
    auto* expert = static_cast<ProbeExpertPage*>(window.Page(CKestHelperDlg::kExpertPage));
    QCOMPARE(expert->stops, onUpdatePage ? 1 : 0);
  }
}

void MainWindowTest::EscapeNeverClosesTheWindow() {
  kest::test::ModalAnswerer answers;
  CKestHelperDlg window(ProbePages());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* home = static_cast<kest::ui::CPellPageindex*>(window.Page(CKestHelperDlg::kHomePage));
  QTest::keyClick(home->loginPage()->userNameEdit(), Qt::Key_Escape);
  QTest::keyClick(&window, Qt::Key_Escape);
  QVERIFY(window.isVisible());
  // Neither key shows a question, so Escape does not even reach the quit path.
  QCOMPARE(answers.count(), 0);
}

void MainWindowTest::APageIdTakenTwiceIsRefused() {
  kest::test::ModalAnswerer answers;
  QWidget first;
  QWidget second;
  kest::ui::CPageList pages;
  QVERIFY(pages.Add(131, &first));
  // A second page under id 131 is refused with the "hasexitpage" message, and the first page stays
  // the one found.
  QVERIFY(!pages.Add(131, &second));
  QCOMPARE(answers.texts(), QStringList{kest::test::Lang("hasexitpage")});
  QCOMPARE(pages.size(), size_t{1});
  QCOMPARE(pages.Find(131), &first);
}

void MainWindowTest::TabButtonShowsPressedPictureWhileTheMouseIsDown() {
  QWidget parent;
  CPellButton plain(&parent);
  // A button without pictures reports 0 as its painted image.
  QCOMPARE(plain.PaintedImage(), 0);  // no pictures: the caption alone

  CPellButton button(&parent);
  button.setGeometry(0, 0, 132, 81);
  // 143 is the normal picture and 144 the pressed one. The 132 by 81 geometry keeps the point (60,
  // 40) inside the button.
  button.SetImages(143, 144);
  parent.show();
  QCOMPARE(button.PaintedImage(), 143);
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(60, 40));
  QCOMPARE(button.state(), 1);
  QCOMPARE(button.PaintedImage(), 144);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(60, 40));
  QCOMPARE(button.state(), 0);
  QCOMPARE(button.PaintedImage(), 143);

  // Leaving the button while pressed lets it go.
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(60, 40));
  QEvent leave(QEvent::Leave);
  // A Leave event sent while the button is held resets its state to 0 and brings back the normal
  // picture.
  QApplication::sendEvent(&button, &leave);
  QCOMPARE(button.state(), 0);
  QCOMPARE(button.PaintedImage(), 143);
}

// QTEST_MAIN creates the application and runs each private slot in turn, with init and cleanup
// around each test function.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
