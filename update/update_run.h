#pragma once
// The update run: installs, row after row in grid order, the version chosen in every ticked
// row: asks for the package's address, downloads it, unpacks it into the staging folder,
// checks it and copies it onto the card; system programs also get the card's language files,
// the menu configuration, the scanner's custom files and the update log.
//
// Per row the front end sees RowStatusChanged(row, Downloading), then Installing (a car kind
// once per attempt and once after them), then the outcome, then RowsDone(rows before this one)
// - except after a failed download, which ends the row with Download failed (or aborted) and
// no RowsDone. Unticked rows report nothing but count as done.
//
// A car kind is tried up to five times (download, unpack, room check, copy, check); a failed
// download ends the row at once. Before copying, the card must have the staged size plus
// kInstallMarginBytes free; otherwise the run pauses its own job, reports CardFull and waits
// until the front end resumes or stops the job.
//
// Stopping (JobControl::Stop on the run's job): looked at before every row and before every
// further attempt; a stop that arrives while the run waits for room, or just before it pauses
// for room, ends that row as aborted without copying.

#include <atomic>
#include <cstdint>
#include <string>

#include "catalogue/card_layout.h"
#include "update/grid_rows.h"
#include "install/unpack_output.h"
#include "report/work_reporter.h"
#include "server/http_get.h"
#include "server/login_session.h"

namespace kest {

class CKestCar;
class CKestProItem;
class CKestProduct;

inline constexpr int kCarKindAttempts = 5;

// Everything the run uses, taken by the front end when it starts the run.
struct RunInputs {
  JobControl& control;       // the run's own: pause, resume and stop
  JobSession session;        // serial and region sent; packageLanguage makes a version
                             // installed (TakeJobSession after setting packageLanguage)
  std::string cardFolder;    // the card (CardFolder())
  int32_t productInfoID = 0;  // sent with the menu configuration (lastProductInfoID)
  std::string languageCode;  // the front end's data language code ("EN"); sys/lang.dat gets
                             // it in upper case, the menu configuration request in lower case
  // The unpacking's status lines (none: dropped).
  UnpackOutput* unpackOutput = nullptr;
};

class UpdateRun final {
 public:
  // The catalogue and the rows belong to the front end, which keeps both unchanged while the
  // run lasts; the run writes only the versions' installedMark.
  UpdateRun(CKestProduct& catalogue, GridRows& rows, RunReporter& reporter, RunInputs inputs);

  // Runs the whole update on the calling thread (the front end's worker). Reads nothing of the
  // process's state but the server's address and the temporary folder: the card, the session's
  // values and the product item id come with its inputs.
  //
  // A card folder of two characters or fewer (none chosen) does nothing: the run shows
  // "SD path not set", reports RowsDone(total, total), WorkerEnded and WorkFinished.
  void Run();

  // For the front end, readable from any thread while the run lasts.
  int CurrentRow() const { return current_row_.load(); }
  uint64_t PendingInstallSize() const { return pending_bytes_.load(); }
  bool AnyRowFailed() const { return failed_.load(); }

 private:
  void HandleRow(int row, const GridRow& cells, int done);
  void RunCarRow(int row, CKestCar& car, const std::string& label, int done);
  bool InstallCarAttempt(int row, CKestCar& car, const std::string& label,
                         const std::string& archive);
  void RunItemRow(int row, CKestProItem& item, const std::string& label, int done);
  bool CompleteItem(CKestProItem& item, const std::string& label);
  CKestCar* FindCar(const GridRow& cells);
  CKestProItem* FindItem(const GridRow& cells);
  void SetStatus(int row, RowStatus status);
  // What tells the front end of the bytes of `row`'s package as they arrive.
  TransferObserver Observer(int row);
  void EndRow(int row, RowStatus outcome, int done, const std::string& archive);

  CKestProduct& catalogue_;
  GridRows& rows_;
  RunReporter& reporter_;
  RunInputs inputs_;
  JobControl& job_;
  CardContext card_;
  UnpackOutput& unpack_output_;
  int total_ = 0;

  std::atomic<int> current_row_{0};
  std::atomic<uint64_t> pending_bytes_{0};
  std::atomic<bool> failed_{false};
};

}  // namespace kest
