#pragma once
// The program's pages for the main window: the home page, the Update page, the Password Reset
// page and the Ver. Management page.

#include "app/ui/main_window_pages.h"

namespace kest::ui {

MainWindowPages StandardPages();

}  // namespace kest::ui
