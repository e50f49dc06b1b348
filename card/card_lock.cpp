#include "card/card_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace kest {
namespace {

// The byte whose read lock marks the job lock.
struct flock JobMark(short type) {
  struct flock mark {};
  mark.l_type = type;
  mark.l_whence = SEEK_SET;
  mark.l_start = 0;
  mark.l_len = 1;
  return mark;
}

}  // namespace

CardLock::CardLock(const std::string& card, CardLockKind kind) {
  outcome_ = Take(card, kind);
  if (outcome_ != Outcome::kHeld) fd_.Reset();
}

CardLock::Outcome CardLock::Take(const std::string& card, CardLockKind kind) {
  auto fail = [&](const char* what) {
    const int error = errno;
    problem_ = "the card folder " + card + " " + what + ": " + std::strerror(error);
    return Outcome::kFailed;
  };
  fd_ = UniqueFd(::open(card.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_.valid()) return fail("cannot be opened");
  int taken;
  while ((taken = ::flock(fd_.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken != 0) return errno == EWOULDBLOCK ? Outcome::kBusy : fail("cannot be locked");
  if (kind == CardLockKind::kWrite) return Outcome::kHeld;
  // The flock on this descriptor keeps every other job out while it looks for a job lock and
  // sets its own.
  struct flock other = JobMark(F_WRLCK);
  if (::fcntl(fd_.get(), F_OFD_GETLK, &other) != 0) return fail("cannot be locked");
  if (other.l_type != F_UNLCK) return Outcome::kBusy;
  struct flock mark = JobMark(F_RDLCK);
  if (::fcntl(fd_.get(), F_OFD_SETLK, &mark) != 0) return fail("cannot be locked");
  ::flock(fd_.get(), LOCK_UN);
  return Outcome::kHeld;
}

}  // namespace kest
