#pragma once
// The start-up sequence of the window program "KEST update utility":
//
//   1. the automation switches (automation_switches.h): register or unregister and end, or
//      refresh the registration and go on; no window and no display are needed up to here;
//   2. the application object of Qt, its style (ApplyProgramStyle) and the program icon;
//   3. the package language, the embedded files and the interface language (app/startup.h),
//      then Qt's own translations and the fonts for that language (ApplyInterfaceLanguage);
//   4. the single-instance test: a second start shows "The program has started." and ends;
//   5. the main window, run until it closes; then "kestHelperMutex" is released.
//
// Three switches of our own come before all of that: "--help" prints the switches and ends
// (the manual page is made from it); "--version" prints the program's version and ends;
// "--screenshot FILE" goes through steps 2, 3 and 5 but, instead of running the window,
// saves a picture of it as it opens (PNG) and ends: 0 when the picture was written.
// It neither refreshes the desktop registration nor takes part in the single-instance rule,
// so it runs beside an open window, and needs no display on the offscreen platform (a
// picture for the documentation, a check of an installed copy).

#include <string>

#include "app/ui/main_window_pages.h"

namespace kest::ui {

// The whole program; the exit code of main().
int RunWindowProgram(int argc, char** argv, const MainWindowPages& pages);

// Steps 3 to 5, for a running QApplication. 0 in every case, as the program ends normally
// also after the second-start message.
int RunMainWindow(const MainWindowPages& pages);

// Steps 3 and 5 for "--screenshot FILE": the window's picture instead of its run.
int SaveMainWindowPicture(const MainWindowPages& pages, const std::string& file);

}  // namespace kest::ui
