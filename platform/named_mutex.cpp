/*
 * Holds one named mutex as the open lock-file descriptor that the shared protocol takes; a move
 * hands the descriptor over and leaves the source holding nothing, and Create, Close or
 * destruction releases any held lock.
 */
#include "platform/named_mutex.h"

#include <unistd.h>
#include <utility>

namespace kest::platform {

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), problem_(std::move(other.problem_)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    // Releases this object's own lock before adopting the other's; the self-check above keeps a
    // self-move from closing the descriptor it keeps.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    problem_ = std::move(other.problem_);
  }
  return *this;
}

NamedMutex::Outcome NamedMutex::Create(std::string_view name) {
  // A repeated Create first drops any lock held before and any earlier problem text.
  Close();
  problem_.clear();
  int fd = -1;
  switch (protocol::TakeNamedMutex(name, &fd, &problem_)) {
    case protocol::LockOutcome::kTaken:
      fd_ = fd;
      return Outcome::Created;
    case protocol::LockOutcome::kBusy:
      return Outcome::AlreadyExisted;
    case protocol::LockOutcome::kUnsafe:
      return Outcome::Unsafe;
    case protocol::LockOutcome::kFailed:
      break;
  }
  return Outcome::Failed;
}

void NamedMutex::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the last descriptor of the open file releases the lock
    fd_ = -1;
  }
}

}  // namespace kest::platform
