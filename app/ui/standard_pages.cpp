#include "app/ui/standard_pages.h"

#include "account/ui/alter_passwd.h"
#include "account/ui/pell_page_index.h"
#include "update/ui/pell_page_express.h"
#include "versions/ui/ver_manage_dlg.h"

namespace kest::ui {

MainWindowPages StandardPages() {
  MainWindowPages pages;
  pages.home = [](QWidget* parent, CMainWindowLink& main) -> QWidget* {
    return new CPellPageindex(parent, main);
  };
  pages.expert = [](QWidget* parent, CMainWindowLink& main) -> QWidget* {
    return new CPellPagexpress(parent, main);
  };
  pages.password = [](QWidget* parent, CMainWindowLink& main) -> QWidget* {
    return new CAlterPasswd(parent, main);
  };
  pages.versions = [](QWidget* parent, CMainWindowLink& main) -> QWidget* {
    return new CVerManageDlg(parent, main);
  };
  return pages;
}

}  // namespace kest::ui
