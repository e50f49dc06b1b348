#pragma once
// The version deletion: for every ticked row of the version grid, deletes the version of the
// row's car kind that its drop-down list names (DeleteCarVersion), and reports each row's
// state. Nothing protects the newest version: whichever version the row names is deleted.

#include <atomic>
#include <string>
#include <vector>

#include "catalogue/kest_car.h"
#include "report/version_reporter.h"
#include "versions/version_rows.h"

namespace kest {

// Everything the deletion uses besides the rows, taken by the front end when it starts.
struct DeleteInputs {
  JobControl& control;     // the deletion's own: Stop ends it before its next row
  std::string cardFolder;  // the card deleted from (CardFolder())
};

class VersionDeleteThread final {
 public:
  // Copies the car list and the check box of every row (row i + 1 for record i), as pressing
  // the delete button does; call it on the front end's thread before the worker starts. The
  // copy lets the front end rebuild its list (a refresh after a stop) while the last row is
  // still being deleted.
  VersionDeleteThread(std::vector<CKestCar> cars, VersionRows& rows, DeleteReporter& reporter,
                      DeleteInputs inputs);

  // Runs the deletion on the calling thread (the front end's worker), holding the card's write
  // lock (card/card_lock.h; an update run waiting for room lets it go): when another job writes
  // to the card, or the card cannot be locked, nothing is deleted and the run reports only the
  // refusal's text (Refusal()), RowsDone(n, n), WorkerEnded and WorkFinished. Before each
  // record it looks whether its job was stopped and ends the loop then. Per ticked row:
  // RowStateChanged Deleting, the row's chosen version is read, then Deleted or Failed (also
  // when the version's folder is still on the card afterwards), then RowsDone(i, n); unticked
  // rows report nothing. At the end, stopped or not: the "delcomplete" text, RowsDone(n, n),
  // WorkerEnded, WorkFinished.
  void Run();

  // Readable from any thread while the deletion lasts.
  bool AnyRowFailed() const { return failed_.load(); }
  // After Run: another job held the card or it could not be locked, and nothing was deleted.
  bool CardRefused() const { return refused_.load(); }
  // After a refusal: why, in words for the user ("cardinuse", or "cardnotlocked" and why).
  const std::string& Refusal() const { return refusal_; }

 private:
  std::vector<CKestCar> cars_;
  std::vector<bool> selected_;
  VersionRows& rows_;
  DeleteReporter& reporter_;
  DeleteInputs inputs_;
  JobControl& job_;
  std::atomic<bool> failed_{false};
  std::atomic<bool> refused_{false};
  std::string refusal_;  // written before refused_
};

}  // namespace kest
