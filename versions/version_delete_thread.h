#pragma once
// The version deletion: for every ticked row of the version grid, deletes the version of the
// row's car kind that its drop-down list names (DeleteCarVersion), and reports each row's
// state. Nothing protects the newest version: whichever version the row names is deleted.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/kest_car.h"
#include "report/version_reporter.h"
#include "versions/version_rows.h"

namespace kest {

// A version that a deletion left on the card.
struct FailedVersion {
  int row = 0;          // its grid row (row r stands for record r - 1 of the car list)
  std::string name;     // the car kind's name
  std::string path;     // the car kind's folder below CarDB/
  std::string version;  // the version the row named
};

// The deletion's last word in the status line: "Finished" when every ticked version went,
// else "Failed to delete: Citroën V7.10, Audi V5.10", naming each version left on the card.
std::string DeletionEndText(const std::vector<FailedVersion>& failed);
// The same followed by what the deletion freed and what the card has free now, sizes in the
// front end's own words: "Finished: 1.2 MB freed, 30 MB now free on the SD card", or
// "Failed to delete: Citroën V7.10 — 0 bytes freed, ...". The window's status line and
// kest delete end with it.
std::string DeletionSummary(const std::vector<FailedVersion>& failed, const std::string& freed,
                            const std::string& freeNow);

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
  // rows report nothing. At the end, stopped or not: DeletionEndText ("Finished", or the
  // versions that failed), RowsDone(n, n), WorkerEnded, WorkFinished.
  void Run();

  // Readable from any thread while the deletion lasts.
  bool AnyRowFailed() const { return failed_.load(); }
  // What the deletion freed so far, in bytes: for each version deleted, the room it took on
  // the card just before (VersionRoom) less what is left of it. Exact whatever else writes to
  // the same disk meanwhile, as everything does to a card folder on the desktop.
  uint64_t RoomFreed() const { return freed_.load(); }
  // The versions left on the card so far, in row order. Read it from the thread that runs
  // the deletion (a reporter's call) or after Run.
  const std::vector<FailedVersion>& FailedVersions() const { return failed_versions_; }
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
  std::atomic<uint64_t> freed_{0};
  std::vector<FailedVersion> failed_versions_;
  std::atomic<bool> refused_{false};
  std::string refusal_;  // written before refused_
};

}  // namespace kest
