/*
 * Maps update row states and closing messages to their language-table keys, and computes the
 * progress position of a run.
 */
#include "report/work_reporter.h"

namespace kest {

const char* RowStatusKey(RowStatus status) {
  switch (status) {
    case RowStatus::kDownloading:
      return "downloading";
    case RowStatus::kInstalling:
      return "installing";
    case RowStatus::kCompleted:
      return "upgragecomplete";
    case RowStatus::kDownloadFailed:
      return "downloadfail";
    case RowStatus::kInstallFailed:
      return "installfail";
    case RowStatus::kInstallAborted:
      return "installabort";
    case RowStatus::kDownloadAborted:
      return "downloadabort";
  }
  // A value cast from an integer outside the enum reaches here and gets an empty key.
  return "";
}

const char* ClosingMessageKey(ClosingMessage message) {
  switch (message) {
    case ClosingMessage::kCompleted:
      return "updatetaskcomplete";
    case ClosingMessage::kPleaseRetry:
      return "pleaseretry";
    case ClosingMessage::kCardFolderNotSet:
      return "sdpathnotset";
    case ClosingMessage::kCardInUse:
      return "cardinuse";
    case ClosingMessage::kCardRemoved:
      return "cardremoved";
    case ClosingMessage::kCardNotLocked:
      return "cardnotlocked";
  }
  return "";
}

int RunPercent(int done, int total) {
  // A negative total counts as finished too, so the busy state still ends.
  if (total <= 0) return 100;
  // Widened to 64 bits so done * 100 cannot overflow int; for example 3 of 7 rows gives 300 / 7 =
  // 42.
  return static_cast<int>(static_cast<int64_t>(done) * 100 / total);
}

}  // namespace kest
