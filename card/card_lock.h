#pragma once
// One job at a time on a card: every job that writes to a card (an update run, a version
// deletion) holds the card's named mutex while it runs, whether it runs in the window program
// or in kest. The name is made from the card's resolved path, so two spellings of one folder
// (a link, "..", a trailing "/") meet at the same mutex, and jobs on two cards never wait for
// each other. The mutex is a lock of the program's named-mutex protocol: the system drops it
// when the holder ends, however it ends.

#include <string>

#include "platform/named_mutex.h"

namespace kest {

// "kestCard-<16 hexadecimal digits>": a hash of the resolved path of `card` (the path as
// given when it cannot be resolved).
std::string CardMutexName(const std::string& card);

class CardLock final {
 public:
  enum class Outcome {
    kHeld,     // this object holds the card until it goes
    kBusy,     // another job holds it: refuse to start
    kNoLock,   // the lock file could not be made, or is not the user's own (no usable
               // runtime folder): the job goes on unguarded, as a lock that cannot be had
               // must not keep the user from the card
  };

  explicit CardLock(const std::string& card);
  Outcome outcome() const { return outcome_; }
  bool busy() const { return outcome_ == Outcome::kBusy; }

 private:
  platform::NamedMutex mutex_;
  Outcome outcome_ = Outcome::kNoLock;
};

}  // namespace kest
