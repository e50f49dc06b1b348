#include "update/package_prefetch.h"

#include <unistd.h>

#include <cerrno>
#include <stop_token>

#include "update/staged_file.h"

namespace kest {

void PackagePrefetch::Start(int row, std::string file, Download download, Unpacking unpacking,
                            bool may_unpack, std::shared_ptr<DownloadEnd> after) {
  Cancel();
  row_ = row;
  after_ = std::move(after);
  download_end_ = std::make_shared<DownloadEnd>();
  file_ = std::move(file);
  unpacking_ = std::move(unpacking);
  arrived_ = Error{0, "not fetched yet"};
  unpacked_.reset();
  lines_ = std::make_unique<CollectedUnpackOutput>();
  may_unpack_ = may_unpack;
  downloaded_ = false;
  received_ = total_ = heard_ = 0;
  part_ = std::make_unique<JobControl>(run_job_);
  thread_ = std::thread([this, download = std::move(download)] {
    try {
      Work(download);
    } catch (...) {  // out of memory: nothing may leave the thread, and the run must not wait
      arrived_ = Error{ENOMEM, "out of memory"};
      unpacked_.reset();
      DownloadEnded();
    }
  });
}

void PackagePrefetch::DownloadEnded() {
  {
    std::lock_guard lock(download_end_->mutex);
    download_end_->ended = true;
  }
  download_end_->ended_changed.notify_all();
  {
    std::lock_guard lock(mutex_);
    downloaded_ = true;
  }
  changed_.notify_all();
}

void PackagePrefetch::Work(const Download& download) {
  const TransferObserver heard = [this](uint64_t received, uint64_t total) {
    {
      std::lock_guard lock(mutex_);
      received_ = received;
      total_ = total;
      ++heard_;
    }
    changed_.notify_all();
  };
  const std::stop_token stop = part_->Token();
  if (after_) {
    std::unique_lock lock(after_->mutex);
    after_->ended_changed.wait(lock, stop, [this] { return after_->ended; });
  }
  arrived_ = stop.stop_requested() ? Error{0, "stopped"} : download(file_, part_.get(), &heard);
  if (arrived_ && part_->StopRequested()) arrived_ = Error{0, "stopped"};
  DownloadEnded();
  if (!arrived_ || !unpacking_.unpack) return;
  {
    // Until the tree two rows before has gone (or the run no longer wants this one).
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [this] { return may_unpack_; });
    if (stop.stop_requested()) return;
  }
  unpacked_ = unpacking_.unpack(file_, *part_, *lines_);
  // Unpacked, the package is no longer needed: gone now, before it would be written out.
  if (unpacked_) ::unlink(file_.c_str());
}

void PackagePrefetch::AllowUnpack() {
  {
    std::lock_guard lock(mutex_);
    may_unpack_ = true;
  }
  changed_.notify_all();
}

void PackagePrefetch::Join() {
  if (thread_.joinable()) thread_.join();
  part_.reset();
}

Expected<PackagePrefetch::Fetched> PackagePrefetch::Take(int row,
                                                         const TransferObserver& observer) {
  const Error not_fetched{0, "not fetched ahead"};
  if (row_ == 0 || row_ > row) return not_fetched;  // none, or for a later row
  if (row_ < row) {  // a row the run has passed
    Cancel();
    return not_fetched;
  }
  // The rows before it have ended and their trees gone.
  AllowUnpack();
  // From here the row is the front end's current one: it hears the rest arrive, here, with
  // no lock held (a reporter call waits for the front end).
  uint64_t told = 0;
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return downloaded_ || heard_ != told; });
    const bool ended = downloaded_;
    const bool news = heard_ != told && total_ > 0;
    const uint64_t received = received_, total = total_;
    told = heard_;
    lock.unlock();
    if (news) observer(received, total);
    if (ended) break;
  }
  Join();
  row_ = 0;
  if (!arrived_) {
    ::unlink(file_.c_str());
    return arrived_.error().is_final ? arrived_.error() : not_fetched;
  }
  Fetched fetched;
  fetched.unpacked = std::move(unpacked_);
  if (!fetched.unpacked) fetched.file = std::move(file_);
  fetched.lines = lines_->text();
  return fetched;
}

void PackagePrefetch::Cancel() {
  if (part_) part_->Stop();
  Join();
  if (row_ != 0) {
    ::unlink(file_.c_str());
    if (!unpacking_.folder.empty()) DeleteStagedTree(unpacking_.folder);
  }
  row_ = 0;
}

}  // namespace kest
