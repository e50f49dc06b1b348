#pragma once
// One job at a time on a card, through two named mutexes per card:
// - the job lock: an update run holds it from its start to its end, its pauses included, so
//   that a second run on the same card (in the window program or in kest) is refused;
// - the write lock: held by whatever writes to the card at the moment: an update run, but for
//   the time it waits for room, and a version deletion. So the versions deleted to make room
//   for a paused run go, and no deletion touches a card while a run writes to it.
// The names are made from the card's resolved path, so two spellings of one folder (a link,
// "..", a trailing "/") meet at the same mutex, and jobs on two cards never wait for each
// other. Each is a lock of the program's named-mutex protocol: the system drops it when the
// holder ends, however it ends.

#include <string>

#include "platform/named_mutex.h"

namespace kest {

enum class CardLockKind { kJob, kWrite };

// "kestCard-<16 hexadecimal digits>" (the job lock) or "kestCardWrite-<16 hexadecimal
// digits>" (the write lock): a hash of the resolved path of `card` (the path as given when it
// cannot be resolved).
std::string CardMutexName(const std::string& card, CardLockKind kind = CardLockKind::kJob);

class CardLock final {
 public:
  enum class Outcome {
    kHeld,     // this object holds the card until it goes
    kBusy,     // another job holds it: refuse to start
    kNoLock,   // the lock file could not be made, or is not the user's own (no usable
               // runtime folder): the job goes on unguarded, as a lock that cannot be had
               // must not keep the user from the card
  };

  explicit CardLock(const std::string& card, CardLockKind kind = CardLockKind::kJob);
  Outcome outcome() const { return outcome_; }
  bool busy() const { return outcome_ == Outcome::kBusy; }

 private:
  platform::NamedMutex mutex_;
  Outcome outcome_ = Outcome::kNoLock;
};

}  // namespace kest
