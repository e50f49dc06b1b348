#include "update/package_prefetch.h"

#include <unistd.h>

namespace kest {

void PackagePrefetch::Start(int row, std::string file, Download download) {
  Cancel();
  row_ = row;
  file_ = std::move(file);
  arrived_ = Error{0, "not fetched yet"};
  bytes_ = 0;
  observer_ = nullptr;
  received_ = total_ = 0;
  part_ = std::make_unique<JobControl>(run_job_);
  thread_ = std::thread([this, download = std::move(download)] {
    const TransferObserver heard = [this](uint64_t received, uint64_t total) {
      std::lock_guard lock(observer_mutex_);
      received_ = received;
      total_ = total;
      if (observer_) (*observer_)(received, total);
    };
    arrived_ = download(file_, part_.get(), &heard);
    if (arrived_ && part_->StopRequested()) arrived_ = Error{0, "stopped"};
    std::lock_guard lock(observer_mutex_);
    bytes_ = total_;
  });
}

void PackagePrefetch::Join() {
  if (thread_.joinable()) thread_.join();
  part_.reset();
}

Expected<std::string> PackagePrefetch::Take(int row, const TransferObserver& observer) {
  const Error not_fetched{0, "not fetched ahead"};
  if (row_ == 0 || row_ > row) return not_fetched;  // none, or for a later row
  if (row_ < row) {  // a row the run has passed
    Cancel();
    return not_fetched;
  }
  {
    // From here the row is the front end's current one: it hears the rest arrive.
    std::lock_guard lock(observer_mutex_);
    observer_ = &observer;
    if (total_ > 0) observer(received_, total_);
  }
  Join();
  observer_ = nullptr;
  row_ = 0;
  if (!arrived_) {
    ::unlink(file_.c_str());
    return arrived_.error().is_final ? arrived_.error() : not_fetched;
  }
  return std::move(file_);
}

void PackagePrefetch::Cancel() {
  if (part_) part_->Stop();
  Join();
  if (row_ != 0) ::unlink(file_.c_str());
  row_ = 0;
  observer_ = nullptr;
}

}  // namespace kest
