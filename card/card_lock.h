#pragma once
// One job at a time on a card, through two locks that live on the card folder itself, so that
// every process of the machine meets them whatever its environment and its user: no lock
// file, no path taken from $XDG_RUNTIME_DIR, nothing another user could plant or hold open.
// - the job lock: an update run holds it from its start to its end, its pauses included, so
//   that a second run on the same card (in the window program or in kest) is refused;
// - the write lock: held by whatever writes to the card at the moment: an update run, but for
//   the time it waits for room, and a version deletion. So the versions deleted to make room
//   for a paused run go, and no deletion touches a card while a run writes to it.
//
// The write lock is an exclusive flock(2) on a descriptor of the card folder. The job lock is
// an open-file-description read lock (F_OFD_SETLK) on byte 0 of another descriptor of it,
// set only while that descriptor also holds the flock and after F_OFD_GETLK found no other
// job lock there: so there is never more than one. Both belong to an open file description,
// not to a process: two jobs of one process (the window's Update and Ver. Management pages)
// exclude each other as two processes do, and the kernel drops both when the holder ends,
// however it ends. The descriptors are close-on-exec: a program the job starts holds nothing.
//
// A folder is one whatever the path it is reached by (a link, "..", a trailing "/", a bind
// mount), and jobs on two cards never wait for each other. A lock that cannot be taken (a
// card folder that cannot be opened, a file system that refuses locks) is a failure with the
// reason: the job is refused, it never goes on unguarded.

#include <string>

#include "platform/unique_fd.h"

namespace kest {

enum class CardLockKind { kJob, kWrite };

class CardLock final {
 public:
  enum class Outcome {
    kHeld,    // this object holds the card until it goes
    kBusy,    // another job holds it: refuse to start
    kFailed,  // the lock could not be taken (problem() says why): refuse to start
  };

  CardLock(const std::string& card, CardLockKind kind);
  Outcome outcome() const { return outcome_; }
  bool held() const { return outcome_ == Outcome::kHeld; }
  bool busy() const { return outcome_ == Outcome::kBusy; }
  // Why the lock could not be taken ("the card folder /media/card cannot be locked: ...").
  const std::string& problem() const { return problem_; }

 private:
  Outcome Take(const std::string& card, CardLockKind kind);

  UniqueFd fd_;
  Outcome outcome_ = Outcome::kFailed;
  std::string problem_;
};

}  // namespace kest
