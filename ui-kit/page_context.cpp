/*
 * Checks the shared card folder against the file system.
 */
#include "ui-kit/page_context.h"

#include <QFileInfo>

#include "ui-kit/ui_text.h"

namespace kest::ui {

std::string PageCard::Usable() const {
  // An unset folder function counts as no card.
  std::string path = folder ? folder() : std::string();
  return IsExistingFolder(path) ? path : std::string();
}

bool IsExistingFolder(const std::string& path) {
  return !path.empty() && QFileInfo(Q(path)).isDir();
}

}  // namespace kest::ui
