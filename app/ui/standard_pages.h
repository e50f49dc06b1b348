#pragma once
// The program's pages for the main window: the home page, the Update page, the Password Reset
// page and the Ver. Management page, each made with what it needs of the program.

#include "app/ui/main_window_pages.h"
#include "ui-kit/page_context.h"

namespace kest::ui {

// The program's own: the application's login session and server access, and the process's card
// folder (card/card_folder.h), which the `kest` command shares.
PageContext ProgramPageContext();

MainWindowPages StandardPages(const PageContext& context = ProgramPageContext());

}  // namespace kest::ui
