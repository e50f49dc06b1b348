#pragma once
// The next ticked row's package, downloaded while the update run unpacks and copies the
// current one, so that the run's time is no longer the sum of its downloads and installations.
//
// One package ahead, into a file of its own in the run's folder: with the current row's file
// the folder never holds more than two packages. The download is a part of the run's job
// (JobControl's parts): a pause of the run pauses it, a stop of the run ends it at once, and
// Cancel ends it alone (the run ends early, the card went away). It reports nothing until the
// run reaches its row: then, while the run waits for the rest, the bytes go to the row's
// observer, so the front end sees the row as it would without the prefetch.
//
//   PackagePrefetch prefetch(job);
//   prefetch.Start(next_row, file, [&](const std::string& f, JobControl* j,
//                                      const TransferObserver* o) { return Download(f, j, o); });
//   ... later, at next_row:
//   if (Expected<std::string> file = prefetch.Take(next_row, observer)) use it;
//   else if (file.error().is_final) the row fails for that reason (asking again cannot help);
//   else download as if nothing had been fetched (a package cut short is never used).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/expected.h"
#include "platform/job_control.h"
#include "server/http_get.h"

namespace kest {

class PackagePrefetch final {
 public:
  using Download = std::function<Status(const std::string& file, JobControl* job,
                                        const TransferObserver* observer)>;

  explicit PackagePrefetch(JobControl& run_job) : run_job_(run_job) {}
  ~PackagePrefetch() { Cancel(); }
  PackagePrefetch(const PackagePrefetch&) = delete;
  PackagePrefetch& operator=(const PackagePrefetch&) = delete;

  // Starts downloading `row`'s package into `file` on a thread of its own; a prefetch still
  // under way for another row is cancelled first.
  void Start(int row, std::string file, Download download);

  // The row being fetched for (0: none).
  int row() const { return row_; }

  // For the run reaching `row`: waits until the download ends, passing the bytes to
  // `observer` meanwhile, and hands over the file when the package arrived whole. An error
  // (and its file removed) when it did not: the download's own when trying again cannot
  // change it (a package the server does not have), else one that is not final, as when the
  // prefetch was for another row.
  Expected<std::string> Take(int row, const TransferObserver& observer);

  // Ends the download at once, waits for its thread and removes its file.
  void Cancel();

 private:
  void Join();

  JobControl& run_job_;
  std::unique_ptr<JobControl> part_;
  std::thread thread_;
  int row_ = 0;
  std::string file_;
  Status arrived_ = Ok();  // written by the thread, read after joining it
  uint64_t bytes_ = 0;    // likewise: the package's size

  // The observer of the row once the run waits for it, and the last bytes heard before.
  std::mutex observer_mutex_;
  const TransferObserver* observer_ = nullptr;
  uint64_t received_ = 0, total_ = 0;
};

}  // namespace kest
