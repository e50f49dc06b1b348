#pragma once
// A ticked row's package, downloaded and unpacked while the update run copies the row before
// it onto the card, so that the run's time is that of its slowest stage, not the sum of them.
//
// One object per row ahead; the run keeps at most two (the next row, downloading and then
// unpacking, and the one after it, downloading once the next row's download has ended: one
// transfer at a time, as the network gives no more to two), so that the temporary folder never holds
// more than two packages (the package is removed once unpacked) and two staged trees (the row
// ahead unpacks only once it may: when the tree of the row two before it has gone). The work
// is a part of the run's job (JobControl's parts): a pause of the run, its own or for room on
// the card, holds it at its next checkpoint, a stop of the run ends it at once (an unpacking
// too), and Cancel ends it alone (the run ends early, the card went away). Nothing of it
// touches the card. It reports nothing until the run reaches its row: then, while the run
// waits for the rest, the bytes go to the row's observer on the run's own thread, so the front
// end sees the row as it would without it; the unpacking's status lines are kept and handed
// over with the staged tree.
//
//   PackagePrefetch ahead(job);
//   ahead.Start(next_row, file, download, {staged_folder, unpack}, may_unpack,
//               previous ? previous->download_end() : nullptr);
//   ... ahead.AllowUnpack() once the tree before it has gone; later, at next_row:
//   if (Expected<PackagePrefetch::Fetched> got = ahead.Take(next_row, observer)) use it;
//   else if (got.error().is_final) the row fails for that reason (asking again cannot help);
//   else download as if nothing had been fetched (a package cut short is never used).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "install/unpack_output.h"
#include "platform/expected.h"
#include "platform/job_control.h"
#include "server/http_get.h"

namespace kest {

class PackagePrefetch final {
 public:
  using Download = std::function<Status(const std::string& file, JobControl* job,
                                        const TransferObserver* observer)>;
  // Unpacks the package `file` into the staged folder. Nothing when the row should unpack it
  // itself (the package is kept for it: the temporary folder has no room for a second tree
  // now), else the unpacking's outcome.
  using Unpack = std::function<std::optional<Status>(const std::string& file, JobControl& job,
                                                     UnpackOutput& output)>;
  struct Unpacking {
    std::string folder;  // the staged tree, removed by Cancel
    Unpack unpack;       // none: the package is only downloaded
  };
  // Whether a row ahead's download has ended, shared with the one after it, which waits for it.
  struct DownloadEnd {
    std::mutex mutex;
    std::condition_variable_any ended_changed;
    bool ended = false;
  };
  // What the row gets.
  struct Fetched {
    std::string file;                 // the package; empty once unpacked
    std::optional<Status> unpacked;   // the unpacking's outcome, when it was unpacked
    std::string lines;                // its status lines
  };

  explicit PackagePrefetch(JobControl& run_job) : run_job_(run_job) {}
  ~PackagePrefetch() { Cancel(); }
  PackagePrefetch(const PackagePrefetch&) = delete;
  PackagePrefetch& operator=(const PackagePrefetch&) = delete;

  // Starts downloading `row`'s package into `file` on a thread of its own, once the download
  // `after` has ended (none: at once), then unpacking it with `unpacking` once it may (at once
  // with `may_unpack`, else after AllowUnpack). Work still under way for another row is
  // cancelled first.
  void Start(int row, std::string file, Download download, Unpacking unpacking = {},
             bool may_unpack = true, std::shared_ptr<DownloadEnd> after = nullptr);
  // The tree before this one has gone: the package may be unpacked.
  void AllowUnpack();

  // The row being fetched for (0: none), and its staged folder.
  int row() const { return row_; }
  // The end of this row's download, for the row after it.
  const std::shared_ptr<DownloadEnd>& download_end() const { return download_end_; }
  const std::string& folder() const { return unpacking_.folder; }

  // For the run reaching `row`: waits until the work ends, passing the bytes to `observer`
  // meanwhile (on the calling thread), and hands over what it made when the package arrived
  // whole. An error (and its file and tree removed) when it did not: the download's own when
  // trying again cannot change it (a package the server does not have), else one that is not
  // final, as when the prefetch was for another row.
  Expected<Fetched> Take(int row, const TransferObserver& observer);

  // Ends the work at once, waits for its thread and removes its file and staged tree.
  void Cancel();

 private:
  void Work(const Download& download);
  // Tells Take and the row after this one that the transfer has ended, whole or not.
  void DownloadEnded();
  void Join();

  JobControl& run_job_;
  std::unique_ptr<JobControl> part_;
  std::thread thread_;
  int row_ = 0;
  std::string file_;
  Unpacking unpacking_;
  std::shared_ptr<DownloadEnd> after_, download_end_;
  // Written by the thread, read after joining it.
  Status arrived_ = Ok();
  std::optional<Status> unpacked_;
  std::unique_ptr<CollectedUnpackOutput> lines_;

  // Shared with the thread.
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool may_unpack_ = false;
  bool downloaded_ = false;  // the transfer has ended, whole or not
  uint64_t received_ = 0, total_ = 0;
  uint64_t heard_ = 0;  // progress reports so far: the run's wait passes on each new one
};

}  // namespace kest
