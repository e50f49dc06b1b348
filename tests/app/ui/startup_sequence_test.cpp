// Start-up of the window program: the automation switches and the desktop registration, the
// program itself started with them (no window, no display), and the single instance.

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdlib>

#include "app/startup.h"
#include "app/ui/automation_switches.h"
#include "app/ui/desktop_registration.h"
#include "app/ui/kest_helper_dlg.h"
#include "app/ui/standard_pages.h"
#include "app/ui/window_program.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/read_only_folder.h"

using kest::ui::AutomationSwitch;

namespace {

// XDG_DATA_HOME pointed at a folder of the test's own.
class ScopedDataHome final {
 public:
  // dir_ is built before this body runs, so its path exists when XDG_DATA_HOME is pointed at it. A
  // previous value is saved only when the variable was set.
  ScopedDataHome() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  // An empty saved_ counts as "was not set", so a variable that held an empty string ends unset.
  ~ScopedDataHome() {
    if (saved_.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    }
  }
  const std::string& path() const { return dir_.path(); }

 private:
  // dir_ is destroyed after the destructor body has restored the variable.
  kest::test::TempDir dir_{"kest-data-home"};
  std::string saved_;
};

// An icon counts only if bytes 1 to 3 of the file read "PNG", as in the PNG signature. An empty
// icon list passes as long as the desktop entry exists.
bool Registered() {
  if (!kest::test::Exists(kest::ui::DesktopEntryPath())) return false;
  for (const std::string& icon : kest::ui::DesktopIconPaths()) {
    if (kest::test::ReadFile(icon).substr(1, 3) != "PNG") return false;
  }
  return true;
}

// This is not the opposite of Registered: an icon that exists but is not a PNG makes both return
// false.
bool NothingRegistered() {
  if (kest::test::Exists(kest::ui::DesktopEntryPath())) return false;
  for (const std::string& icon : kest::ui::DesktopIconPaths()) {
    if (kest::test::Exists(icon)) return false;
  }
  return true;
}

}  // namespace

class StartupSequenceTest final : public QObject {
  Q_OBJECT

 private slots:
  void SwitchesAreReadAsTheClassLibraryReadsThem();
  void RegistrationFollowsTheSwitches();
  void ExecLineQuotesThePath();
  void ProgramUnregistersAndRegistersWithoutAWindow();
  void SecondStartShowsTheMessageAndEnds();
  void NormalQuitReleasesTheInstance();
};

// The cases check that switches take either '/' or '-' and any letter case. "-RegServer" maps to
// Register. A bare word or a longer word is no switch, and of two switches the last one wins.
void StartupSequenceTest::SwitchesAreReadAsTheClassLibraryReadsThem() {
  struct Case {
    std::vector<std::string> args;
    AutomationSwitch which;
  };
  const Case cases[] = {
      {{}, AutomationSwitch::None},
      {{"/Embedding"}, AutomationSwitch::Embedding},
      {{"-Automation"}, AutomationSwitch::Automation},
      {{"/Register"}, AutomationSwitch::Register},
      {{"-RegServer"}, AutomationSwitch::Register},
      {{"/UNREGSERVER"}, AutomationSwitch::Unregister},
      {{"-unregister"}, AutomationSwitch::Unregister},
      {{"Register"}, AutomationSwitch::None},  // a file name, not a switch
      {{"/Registerx", "card.txt"}, AutomationSwitch::None},
      {{"/Register", "/Embedding"}, AutomationSwitch::Embedding},  // the last one counts
  };
  for (const Case& c : cases) {
    QCOMPARE(int(kest::ui::ParseAutomationSwitch(c.args)), int(c.which));
  }
}

void StartupSequenceTest::RegistrationFollowsTheSwitches() {
  ScopedDataHome home;
  kest::test::TempDir folder("kest-program");
  // The program path holds spaces, so the Exec line must quote it.
  const std::string program = folder / "KEST update utility";
  int exitCode = -1;

  // true means start-up goes on. Embedding registers nothing.
  QVERIFY(kest::ui::HandleAutomationSwitch(AutomationSwitch::Embedding, program, exitCode));
  QVERIFY(NothingRegistered());

  // A plain start registers the desktop entry under XDG_DATA_HOME/applications, with the Exec line
  // quoted and the icon named by its theme name.
  QVERIFY(kest::ui::HandleAutomationSwitch(AutomationSwitch::None, program, exitCode));
  QVERIFY(Registered());
  QCOMPARE(kest::ui::DesktopEntryPath(),
           home.path() + "/applications/kest-update-utility.desktop");
  std::string entry = kest::test::ReadFile(kest::ui::DesktopEntryPath());
  QVERIFY(entry.find("Exec=\"" + program + "\"\n") != std::string::npos);
  QVERIFY(entry.find("Icon=kest-update-utility\n") != std::string::npos);

  // false means the program ends. exitCode carries its status.
  QVERIFY(!kest::ui::HandleAutomationSwitch(AutomationSwitch::Unregister, program, exitCode));
  QCOMPARE(exitCode, 0);
  QVERIFY(NothingRegistered());
  // Unregistering twice is no failure.
  QVERIFY(!kest::ui::HandleAutomationSwitch(AutomationSwitch::Unregister, program, exitCode));
  QCOMPARE(exitCode, 0);

  QVERIFY(!kest::ui::HandleAutomationSwitch(AutomationSwitch::Register, program, exitCode));
  QCOMPARE(exitCode, 0);
  QVERIFY(Registered());

  // Installed by the package manager: a plain start leaves the registration to the package,
  // an explicit request still registers.
  QVERIFY(!kest::ui::HandleAutomationSwitch(AutomationSwitch::Unregister, program, exitCode));
  // The read-only program folder stands for an installation by the package manager. The test is
  // skipped, with the helper's reason, when the folder cannot be locked.
  kest::test::ReadOnlyFolder locked(folder.path());
  if (!locked.ok()) QSKIP(locked.reason().c_str());
  QVERIFY(kest::ui::HandleAutomationSwitch(AutomationSwitch::None, program, exitCode));
  QVERIFY(NothingRegistered());
  QVERIFY(!kest::ui::HandleAutomationSwitch(AutomationSwitch::Register, program, exitCode));
  QVERIFY(Registered());
}

// The whole path is wrapped in double quotes; for example, "/opt/KEST update utility" gains one
// quote at each end and nothing else.
void StartupSequenceTest::ExecLineQuotesThePath() {
  QCOMPARE(kest::ui::QuoteExecArgument("/opt/KEST update utility"),
           std::string("\"/opt/KEST update utility\""));
  // '$', '"' and '`' take one backslash, which the string rules double; '\' becomes four.
  QCOMPARE(kest::ui::QuoteExecArgument("/a$b\"c`d\\e"),
           std::string("\"/a\\\\$b\\\\\"c\\\\`d\\\\\\\\e\""));
  // A '%' takes no backslash but is doubled.
  QCOMPARE(kest::ui::QuoteExecArgument("/100%/x"), std::string("\"/100%%/x\""));
}

// The built program runs as a child process with its own XDG_DATA_HOME, so the registration it
// writes lands in the test's folder.
void StartupSequenceTest::ProgramUnregistersAndRegistersWithoutAWindow() {
  ScopedDataHome home;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_DATA_HOME", QString::fromStdString(home.path()));
  // No display: a program that tried to open a window here would fail to start.
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  // With xcb forced and both display variables removed, the platform has no server to reach, so a
  // window attempt fails instead of running unseen.
  environment.insert("QT_QPA_PLATFORM", "xcb");

  // The lambda returns the child's exit code, -1 when it has not finished within 120 s, and -2
  // when it crashed.
  auto run = [&](const QString& argument) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(KEST_UPDATE_UTILITY, {argument});
    if (!program.waitForFinished(120000)) return -1;
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
  };
  QCOMPARE(run("-RegServer"), 0);
  QVERIFY(Registered());
  std::string entry = kest::test::ReadFile(kest::ui::DesktopEntryPath());
  QVERIFY(entry.find("KEST update utility\"") != std::string::npos);
  QCOMPARE(run("/Unregister"), 0);
  QVERIFY(NothingRegistered());
}

// This guard takes the instance first, so Acquire reports Running for it. RunMainWindow then meets
// an instance already held.
void StartupSequenceTest::SecondStartShowsTheMessageAndEnds() {
  kest::test::UiTestEnvironment env;
  kest::test::ModalAnswerer answers;
  kest::SingleInstanceGuard running;
  QCOMPARE(int(running.Acquire()), int(kest::SingleInstanceGuard::Outcome::Running));

  // The second start returns 0 after one message box, which the answerer presses, and leaves no
  // main window open.
  QCOMPARE(kest::ui::RunMainWindow(kest::ui::StandardPages()), 0);
  QCOMPARE(answers.texts(), QStringList{"The program has started."});
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    QVERIFY(!qobject_cast<kest::ui::CKestHelperDlg*>(widget));
  }
  // The first instance keeps its mutex.
  QVERIFY(running.Held());
  // A guard made while the first one is held reports AnotherInstance.
  kest::SingleInstanceGuard third;
  QCOMPARE(int(third.Acquire()), int(kest::SingleInstanceGuard::Outcome::AnotherInstance));
}

// RunMainWindow blocks in its own event loop, so the 20 ms timer drives the test from inside it.
// sawWindow makes the first visible window the only one handled. The probe guard must see
// AnotherInstance while the window runs. Yes is queued for the quit question, and the click is
// queued so that this timeout handler returns before the modal question opens.
void StartupSequenceTest::NormalQuitReleasesTheInstance() {
  kest::test::UiTestEnvironment env;
  kest::test::ModalAnswerer answers;
  bool sawWindow = false;
  bool heldWhileOpen = false;
  // Once the window runs, check the mutex from outside and quit through the Quit tab.
  QTimer quit;
  quit.setInterval(20);
  QObject::connect(&quit, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<kest::ui::CKestHelperDlg*>(widget);
      if (!window || !window->isVisible() || sawWindow) continue;
      sawWindow = true;
      kest::SingleInstanceGuard probe;
      heldWhileOpen = probe.Acquire() == kest::SingleInstanceGuard::Outcome::AnotherInstance;
      answers.Queue(QMessageBox::Yes);
      QMetaObject::invokeMethod(window, [window] {
        window->TabButton(kest::ui::CKestHelperDlg::kQuitTab)->click();
      }, Qt::QueuedConnection);
    }
  });
  quit.start();
  QCOMPARE(kest::ui::RunMainWindow(kest::ui::StandardPages()), 0);
  QVERIFY(sawWindow);
  QVERIFY(heldWhileOpen);
  QCOMPARE(answers.texts(), QStringList{"Do you want to quit?"});
  // A fresh guard reports Running only if the instance was released when the window quit.
  kest::SingleInstanceGuard after;
  QCOMPARE(int(after.Acquire()), int(kest::SingleInstanceGuard::Outcome::Running));
}

QTEST_MAIN(StartupSequenceTest)
#include "startup_sequence_test.moc"
