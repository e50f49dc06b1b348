/*
 * Lets tests wait on events instead of fixed sleeps: WaitUntil polls a predicate every
 * millisecond, and LockTries watches one path with inotify, keeping the longest run of
 * open-then-close pairs on it until WaitFor sees a run long enough.
 */
#include "tests/support/event_wait.h"

#include <algorithm>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace kest::test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard) {
  const auto end = std::chrono::steady_clock::now() + guard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

LockTries::LockTries(const std::string& path) : fd_(::inotify_init1(IN_CLOEXEC)) {
  if (fd_.valid() && ::inotify_add_watch(fd_.get(), path.c_str(), IN_ALL_EVENTS) < 0) {
    fd_.Reset();
  }
}

bool LockTries::WaitFor(size_t n, const std::function<bool()>& give_up,
                        std::chrono::milliseconds guard) {
  const auto end = std::chrono::steady_clock::now() + guard;
  // most_in_a_row_ is never lowered, so a run seen during an earlier call already satisfies a
  // later one.
  while (most_in_a_row_ < n) {
    if (!fd_.valid()) return false;
    if ((give_up && give_up()) || std::chrono::steady_clock::now() >= end) return false;
    Read(10);  // a short look, so that `give_up` is seen soon
  }
  return true;
}

void LockTries::Read(int timeout_ms) {
  pollfd p{fd_.get(), POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return;
  alignas(inotify_event) char buffer[4096];
  const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
  // Each event is a header plus len bytes of name, so the offset advances by both; a failed read
  // gives n of -1 and nothing is walked.
  for (ssize_t at = 0; at < n;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    const bool own = event->len == 0;  // not an entry of a watched folder
    if (own && (event->mask & IN_OPEN) && !open_) {
      open_ = true;
    } else if (own && (event->mask & IN_CLOSE) && open_) {
      open_ = false;
      most_in_a_row_ = std::max(most_in_a_row_, ++in_a_row_);
    } else {
      open_ = false;
      in_a_row_ = 0;
    }
  }
}

}  // namespace kest::test
