#include "app/ui/window_program.h"

#include <QApplication>

#include <cstdio>

#include "app/kest_helper_app.h"
#include "app/program_version.h"
#include "app/startup.h"
#include "app/ui/automation_switches.h"
#include "app/ui/controls/images.h"
#include "app/ui/controls/interface_language.h"
#include "app/ui/controls/message_box.h"
#include "app/ui/controls/ui_style.h"
#include "app/ui/controls/ui_text.h"
#include "app/ui/desktop_registration.h"
#include "app/ui/kest_helper_dlg.h"
#include "platform/process.h"

namespace kest::ui {

int RunMainWindow(const MainWindowPages& pages) {
  PrepareStartUp(TheApp());
  // Qt's own texts and the fonts follow the interface language.
  ApplyInterfaceLanguage();

  SingleInstanceGuard guard;
  if (guard.Acquire() == SingleInstanceGuard::Outcome::AnotherInstance) {
    ShowPlain(nullptr, Tr("EXEHAVESTART"));
    return 0;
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
  QCoreApplication::processEvents();
  return window.grab().save(QString::fromStdString(file), "PNG") ? 0 : 1;
}

int RunWindowProgram(int argc, char** argv, const MainWindowPages& pages) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s %s\n", kMessageBoxTitle, kProgramVersion);
    return 0;
  }
  const bool screenshot = args.size() == 2 && args[0] == "--screenshot";
  int exitCode = 0;
  if (!screenshot &&
      !HandleAutomationSwitch(ParseAutomationSwitch(args), platform::ProgramPath(), exitCode)) {
    return exitCode;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(kMessageBoxTitle);
  QGuiApplication::setDesktopFileName(kDesktopEntryName);
  ApplyProgramStyle();
  QApplication::setWindowIcon(ProgramIcon());
  return screenshot ? SaveMainWindowPicture(pages, args[1]) : RunMainWindow(pages);
}

}  // namespace kest::ui
