/*
 * Maps deletion row states to language-table keys; values outside the enum get an empty string.
 */
#include "report/version_reporter.h"

namespace kest {

const char* DeleteStateKey(DeleteState state) {
  switch (state) {
    case DeleteState::kDeleting:
      return "deleting";
    case DeleteState::kDeleted:
      return "delcomplete";
    case DeleteState::kFailed:
      return "delfail";
  }
  return "";
}

}  // namespace kest
