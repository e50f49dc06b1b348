/*
 * Runs the window program: command-line switches first, then the Qt application, then either the
 * main window or a saved picture of it. RunWindowProgram answers --version, --help and the
 * automation switches before any QApplication exists, so those need no display. RunMainWindow
 * checks start-up conditions, applies language, options and proxy, takes the single-instance guard
 * and runs the dialog modally. It releases the guard only once the window is gone.
 * SaveMainWindowPicture skips the start-up check and the guard.
 */
#include "app/ui/window_program.h"

#include <QApplication>

#include <cstdio>

#include "app/kest_helper_app.h"
#include "app/program_version.h"
#include "app/startup.h"
#include "app/ui/automation_switches.h"
#include "ui-kit/images.h"
#include "ui-kit/interface_language.h"
#include "ui-kit/message_box.h"
#include "ui-kit/ui_style.h"
#include "ui-kit/ui_text.h"
#include "app/ui/desktop_registration.h"
#include "app/ui/kest_helper_dlg.h"
#include "platform/process.h"
#include "server/http_proxy.h"
#include "settings/option_file.h"

namespace kest::ui {

int RunMainWindow(const MainWindowPages& pages) {
  // Nothing may be written or loaded from a temporary folder that another user controls.
  if (Status problem = StartUpProblem(); !problem) {
    std::fprintf(stderr, "%s: %s\n", kMessageBoxTitle, problem.error().message.c_str());
    ShowPlain(nullptr, QString::fromStdString(problem.error().message));
    return 1;
  }
  PrepareStartUp(TheApp());
  // Qt's own texts and the fonts follow the interface language.
  ApplyInterfaceLanguage();
  // A problem with the option files is only printed; start-up goes on.
  if (Status options = CheckOptionFiles(); !options) {
    std::fprintf(stderr, "%s: %s\n", kMessageBoxTitle, options.error().message.c_str());
  }
  SetProxyOverride(ProxyOption());

  SingleInstanceGuard guard;
  // A second start ends with 0 after its message; Running and Unguarded both go on to the window.
  switch (guard.Acquire()) {
    case SingleInstanceGuard::Outcome::AnotherInstance:
      ShowPlain(nullptr, Tr("EXEHAVESTART"));
      return 0;
    case SingleInstanceGuard::Outcome::Unsafe:
      // Without its guard a second instance, or the companion, would act on the first one's
      // files: fail closed.
      std::fprintf(stderr, "%s: %s\n", kMessageBoxTitle, guard.problem().c_str());
      ShowPlain(nullptr, QString::fromStdString("The program cannot start safely: " +
                                                guard.problem()));
      return 1;
    case SingleInstanceGuard::Outcome::Running:
    case SingleInstanceGuard::Outcome::Unguarded:
      break;
  }
  {
    CKestHelperDlg window(pages);
    window.exec();
  }
  guard.Release();
  return 0;
}

int SaveMainWindowPicture(const MainWindowPages& pages, const std::string& file) {
  PrepareStartUp(TheApp());
  ApplyInterfaceLanguage();
  CKestHelperDlg window(pages);
  window.show();
  // One pass of the event loop lets the shown window lay itself out and paint before grab() takes
  // its picture.
  QCoreApplication::processEvents();
  return window.grab().save(QString::fromStdString(file), "PNG") ? 0 : 1;
}

namespace {

// In the layout of kest's help, from which the manual page is made as well.
constexpr const char kHelp[] =
    "The window program that keeps a KEST scanner's storage card up to date from the update "
    "server.\n"
    "usage: kest-update-utility [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -h,--help                   this text\n"
    "  --version                   the program's version\n"
    "  --screenshot FILE           save a picture (PNG) of the window as it opens, and end\n"
    "  -Register                   add the program to the desktop's menus, and end\n"
    "  -Unregister                 remove it from the desktop's menus, and end\n"
    "  -Embedding,-Automation      start as a plain start does, without refreshing the menu "
    "entry\n"
    "\n"
    "After the login on the home view, the Update tab shows what the update server offers "
    "for\n"
    "the scanner beside the versions on the card and updates the ticked rows; Ver. "
    "Management\n"
    "deletes older versions to make room; the account tabs change the member's details and\n"
    "password. A plain start refreshes the program's entry in the desktop's menus, unless "
    "the\n"
    "package manager installed the program. The switches -Register and -Unregister may also "
    "be\n"
    "written with \"/\" and in any letter case, and -RegServer and -UnregServer mean the "
    "same.\n";

}  // namespace

int RunWindowProgram(int argc, char** argv, const MainWindowPages& pages) {
  // args leaves out the program name; with argc 0 it stays empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // --version and --help act only when given as the sole argument.
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s %s\n", kMessageBoxTitle, kProgramVersion);
    return 0;
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const bool screenshot = args.size() == 2 && args[0] == "--screenshot";
  int exitCode = 0;
  // A false answer means the program ends with the code left in exitCode. The screenshot run skips
  // this step, so it never touches the desktop registration.
  if (!screenshot &&
      !HandleAutomationSwitch(ParseAutomationSwitch(args), platform::ProgramPath(), exitCode)) {
    return exitCode;
  }

  // The QApplication is made only here, after every path that ends without a window.
  QApplication app(argc, argv);
  QApplication::setApplicationName(kMessageBoxTitle);
  QGuiApplication::setDesktopFileName(kDesktopEntryName);
  ApplyProgramStyle();
  QApplication::setWindowIcon(ProgramIcon());
  return screenshot ? SaveMainWindowPicture(pages, args[1]) : RunMainWindow(pages);
}

}  // namespace kest::ui
