#pragma once
// The program's pages for the main window: the home page, the Update page and the Password
// Reset page; the Ver. Management page is empty until its page arrives.

#include "app/ui/main_window_pages.h"

namespace kest::ui {

MainWindowPages StandardPages();

}  // namespace kest::ui
