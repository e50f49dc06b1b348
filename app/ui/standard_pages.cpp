/*
 * Builds the program's page context from the application's session and server and the process's
 * card folder. It also builds the four factories that make the main window's pages, each from its
 * own copy of one context.
 */
#include "app/ui/standard_pages.h"

#include "account/ui/alter_passwd.h"
#include "account/ui/pell_page_index.h"
#include "app/kest_helper_app.h"
#include "card/card_folder.h"
#include "server/package_cache.h"
#include "update/ui/pell_page_express.h"
#include "versions/ui/ver_manage_dlg.h"

namespace kest::ui {

PageContext ProgramPageContext() {
  // The card folder and package cache entries are functions, so each use reads the folder and
  // cache settings current at that moment, not those of start-up.
  return PageContext{.session = TheApp().session,
                     .card = {.folder = [] { return CardFolder(); },
                              .choose = [](const std::string& path) {
                                return SetCardFolder(path);
                              }},
                     .server = TheApp().server,
                     .packageCache = [] { return UserPackageCacheSettings(""); }};
}

MainWindowPages StandardPages(const PageContext& context) {
  MainWindowPages pages;
  // Each lambda captures the context by value, so the factories stay usable after the caller's
  // context is gone.
  pages.home = [context](QWidget* parent, CMainWindowLink& main) -> QWidget* {
    return new CPellPageindex(parent, main, context);
  };
  pages.expert = [context](QWidget* parent, CMainWindowLink& main) -> QWidget* {
    return new CPellPagexpress(parent, main, context);
  };
  pages.password = [context](QWidget* parent, CMainWindowLink& main) -> QWidget* {
    return new CAlterPasswd(parent, main, context);
  };
  pages.versions = [context](QWidget* parent, CMainWindowLink& main) -> QWidget* {
    return new CVerManageDlg(parent, main, context);
  };
  return pages;
}

}  // namespace kest::ui
