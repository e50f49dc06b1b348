#include "platform/job_control.h"

namespace kest {

class JobControl::Parked final {
 public:
  explicit Parked(JobControl& job) : job_(job) { Count(1); }
  ~Parked() { Count(-1); }
  Parked(const Parked&) = delete;
  Parked& operator=(const Parked&) = delete;

 private:
  void Count(int step) {
    for (JobControl* j = &job_; j; j = j->whole_) j->parked_.fetch_add(step);
  }
  JobControl& job_;
};

JobControl::JobControl() : wake_(source_.get_token(), Wake{this}) {}

JobControl::JobControl(JobControl& whole)
    : whole_(&whole), wake_(source_.get_token(), Wake{this}) {
  follow_.emplace(whole.Token(), Follow{this});
}

JobControl::~JobControl() = default;

// Both notify while holding the mutex: a waiter has then either seen the change or is inside
// wait() and gets the notification, and once the waiter has the mutex again the notifier no
// longer touches the object, which the waiter's side may destroy as soon as the job ended.
void JobControl::Wake::operator()() const noexcept {
  std::lock_guard lock(control->mutex_);
  control->changed_.notify_all();
}

bool JobControl::Pause() {
  std::lock_guard lock(mutex_);
  if (source_.stop_requested()) return false;
  paused_ = true;
  return true;
}

void JobControl::Resume() {
  std::lock_guard lock(mutex_);
  paused_ = false;
  changed_.notify_all();
}

void JobControl::Stop() { source_.request_stop(); }

bool JobControl::IsPaused() const {
  if (whole_ && whole_->IsPaused() && !source_.stop_requested()) return true;
  std::lock_guard lock(mutex_);
  return paused_ && !source_.stop_requested();
}

bool JobControl::WaitWhileWholePaused() {
  if (!whole_ || source_.stop_requested() || !whole_->IsPaused()) return false;
  std::stop_callback wake_whole(source_.get_token(), Wake{whole_});
  std::unique_lock lock(whole_->mutex_);
  const Parked parked(*this);
  whole_->changed_.wait(lock, [this] {
    return !whole_->paused_ || whole_->source_.stop_requested() || source_.stop_requested();
  });
  return true;
}

bool JobControl::WaitWhilePaused() {
  bool waited = false;
  for (;;) {
    if (WaitWhileWholePaused()) waited = true;
    {
      std::unique_lock lock(mutex_);
      if (paused_ && !source_.stop_requested()) {
        const Parked parked(*this);
        changed_.wait(lock, [this] { return !paused_ || source_.stop_requested(); });
        waited = true;
        continue;  // the whole may have paused meanwhile
      }
    }
    if (!whole_ || !IsPaused()) return waited;
  }
}

}  // namespace kest
