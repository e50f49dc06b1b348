#include "platform/job_control.h"

namespace kest {

JobControl::JobControl() : wake_(source_.get_token(), Wake{this}) {}

JobControl::~JobControl() = default;

void JobControl::Wake::operator()() const noexcept {
  // Taking the mutex orders the wake after a waiter's check of the stop state: a waiter has
  // either seen the stop or is inside wait() and gets the notification.
  { std::lock_guard lock(control->mutex_); }
  control->changed_.notify_all();
}

bool JobControl::Pause() {
  std::lock_guard lock(mutex_);
  if (source_.stop_requested()) return false;
  paused_ = true;
  return true;
}

void JobControl::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

void JobControl::Stop() { source_.request_stop(); }

bool JobControl::IsPaused() const {
  std::lock_guard lock(mutex_);
  return paused_ && !source_.stop_requested();
}

bool JobControl::WaitWhilePaused() {
  std::unique_lock lock(mutex_);
  if (!paused_ || source_.stop_requested()) return false;
  changed_.wait(lock, [this] { return !paused_ || source_.stop_requested(); });
  return true;
}

}  // namespace kest
