#pragma once
// Waiting for an event of the thing under test: a condition of its own that comes true, or a
// file that a program opens and closes. A test that must show that something did NOT happen
// waits for an event that proves the moment has passed; the limit only ends a test whose
// event never comes.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/unique_fd.h"

namespace kest::test {

// Far beyond any event's time, on a loaded machine and under the sanitizers.
inline constexpr std::chrono::milliseconds kEventGuard{30000};

// Looks at `condition` every millisecond until it holds; false when `guard` passed first.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds guard = kEventGuard);

// Counts the tries to lock a file, or a folder itself, in a row, through inotify. A try opens it
// and closes it again with nothing between; anything else done to it (a read, a listing, a
// change of an entry of the folder) starts the count again. A program that waits for a lock
// tries it again and again and does nothing else, so tries in a row show that it found the
// lock held and waited: one more than the bare opens a program that went on after its first
// try would make before it does something else to the file.
class LockTries final {
 public:
  explicit LockTries(const std::string& path);

  // Waits until `n` tries in a row have ended since this object was made; false when
  // `give_up` (looked at between events) came true first, or `guard` passed, or `path` could
  // not be watched.
  [[nodiscard]] bool WaitFor(size_t n, const std::function<bool()>& give_up = {},
                             std::chrono::milliseconds guard = kEventGuard);

 private:
  void Read(int timeout_ms);

  UniqueFd fd_;
  size_t in_a_row_ = 0;
  size_t most_in_a_row_ = 0;
  bool open_ = false;  // opened, and nothing else happened since
};

}  // namespace kest::test
