#pragma once
// How the engines talk to their front ends (the pages, or the `kest` commands): the reporter
// interfaces of the update engines (here) and of the version engines (version_reporter.h).
// Each call stands for one of the window messages of the product and returns only after the
// front end has handled it: the window program's reporters hop to the page's thread and wait,
// the command handles them on the calling thread. The engines pass their job's checkpoint
// (JobControl::WaitWhilePaused) before every call (Report below), so a front end pauses a
// worker by pausing the job it started.
//
// No call may throw; the engines run on worker threads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/job_control.h"

namespace kest {

// How an engine makes every reporter call: `Report(job_, [&] { reporter_.Progress(5); });`.
// Each report is a checkpoint of the job, so a paused job holds the worker before its next
// report reaches the front end.
template <typename Call>
void Report(JobControl& job, Call&& call) {
  job.WaitWhilePaused();
  call();
}

class CKestCar;
class CKestProItem;

// What every engine reports.
class WorkReporter {
 public:
  virtual ~WorkReporter() = default;
  virtual void WorkStarted() = 0;    // 1234 to the main window: page switching is locked
  virtual void WorkFinished() = 0;   // 1235 to the main window: page switching is allowed
  virtual void WorkerEnded() = 0;    // 1033: the worker has ended
  virtual void StatusText(const std::string& text) = 0;  // 1134 with wParam 0
  // 1136 with wParam 0: the progress bar's position. 100 ends the front end's busy state.
  virtual void Progress(int percent) = 0;
};

// The update search: the records it builds, and the grid fill.
class SearchReporter : public WorkReporter {
 public:
  virtual void ProItemFound(const CKestProItem& item) = 0;  // 1139: append a copy
  // 1135 for each record, a batch at a time: the front end takes the records (it may move
  // them out; the search keeps none it has reported). One blocking call per record made
  // 20,000 kinds 40,000 hops to the page's thread, most of the window's search time.
  virtual void CarsFound(std::span<CKestCar> cars) = 0;
  // No message: the number of car kinds that follow, once the car kind list has arrived
  // whole, so that a front end makes room for them at once. Of 20,000 kinds, a list grown
  // record by record took 870 more fresh pages, and held a copy of the old room and the new
  // one at once at its last growth.
  virtual void CarKindsArriving(size_t count) { static_cast<void>(count); }
  // Direct calls on the page in the product: header clicks are ignored until the grid is
  // filled again, and the grid is filled from the catalogue (product items, then car kinds,
  // each row ticked when NeedsUpdate holds).
  virtual void ClearGridReady() = 0;
  virtual void FillGrid() = 0;
};

// Row states of the update run (1134 with wParam 1..7, the row in lParam).
enum class RowStatus : int {
  kDownloading = 1,
  kInstalling = 2,
  kCompleted = 3,
  kDownloadFailed = 4,
  kInstallFailed = 5,
  kInstallAborted = 6,
  kDownloadAborted = 7,
};
// The language-table key of a row state ("downloading", "installfail", ...).
const char* RowStatusKey(RowStatus status);
// Codes 4 to 7 set the front end's failure flag.
inline bool IsFailure(RowStatus status) { return static_cast<int>(status) >= 4; }

// The message the run shows at its end and waits for the user to close.
enum class ClosingMessage {
  kCompleted,          // "updatetaskcomplete": every ticked row is on the card
  kPleaseRetry,        // "pleaseretry": a row failed, or a stop left ticked rows untried
  kCardFolderNotSet,   // "sdpathnotset": no usable card folder, nothing was done
  kCardInUse,          // "cardinuse": another run holds the card, nothing was done
  kCardRemoved,        // "cardremoved": the card went away; the rows after it were not tried
  kCardNotLocked,      // "cardnotlocked": the card could not be locked, nothing was done
};
const char* ClosingMessageKey(ClosingMessage message);

// The update run.
class RunReporter : public WorkReporter {
 public:
  virtual void RowStatusChanged(int row, RowStatus status) = 0;  // 1134 with a row state
  // 1136 with wParam = rows done: the front end shows done * 100 / total (RunPercent).
  virtual void RowsDone(int done, int total) = 0;
  // 1225: not enough room on the card for the staged files of `row` (`pending_bytes` plus
  // kInstallMarginBytes are needed). The engine has paused its own job before this call
  // (JobControl::Pause, which does nothing when the job was stopped already) and waits at the
  // job's checkpoint afterwards: the front end tells the user, and resumes the job when the
  // card has room (RoomToResume) or stops it. Either may come from any thread, before or
  // after this call returns; a stop is never undone by the pause.
  virtual void CardFull(int row, uint64_t pending_bytes) = 0;
  // Shows the closing message and returns when the user has closed it. `reasons` are the
  // distinct reasons of the rows that failed (RowFailureReason), or why the card could not be
  // locked, in words for the user: the front end shows them with the message.
  virtual void ShowClosingMessage(ClosingMessage message,
                                  const std::vector<std::string>& reasons) = 0;
  // Beyond the product's messages: why `row` failed, in words for the user ("The SD card is
  // write-protected."), right after its failed state (4 or 5) and before its RowsDone. The
  // front end keeps the row's text and shows the reason beside it (kest: under the row; the
  // window: in the status line).
  virtual void RowFailureReason(int row, const std::string& reason) = 0;
  // Beyond the product's messages: something the user must know of `row` although it was
  // installed (a custom file the server named but did not deliver), after its state.
  virtual void RowWarning(int row, const std::string& text) = 0;
  // Beyond the product's messages, and optional: `received` of `total` bytes (0: not known)
  // of the package of `row` are in. A few times a second while a package downloads, and once
  // with the whole package; a download that starts again (another attempt) starts from 0.
  // Not a checkpoint: it comes from inside the transfer, which pauses on its own.
  virtual void TransferProgress(int row, uint64_t received, uint64_t total) {
    (void)row, (void)received, (void)total;
  }
  // Optional, after the package's bytes: they came from the package cache, not the server.
  virtual void TransferFromCache(int row) { (void)row; }
};

// The position of a RowsDone report: done * 100 / total, integer division; 100 when there are
// no rows at all, so that even an empty run ends the busy state.
int RunPercent(int done, int total);

}  // namespace kest
