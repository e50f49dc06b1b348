#include "card/card_lock.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kest {

std::string CardMutexName(const std::string& card, CardLockKind kind) {
  std::string path = card;
  if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(card.c_str(), nullptr),
                                                       &std::free);
      real) {
    path = real.get();
  }
  // FNV-1a, 64 bits: a name of fixed length whatever the path, the same in every process.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[40];
  std::snprintf(name, sizeof name, "%s-%016llx",
                kind == CardLockKind::kJob ? "kestCard" : "kestCardWrite",
                static_cast<unsigned long long>(hash));
  return name;
}

CardLock::CardLock(const std::string& card, CardLockKind kind) {
  switch (mutex_.Create(CardMutexName(card, kind))) {
    case platform::NamedMutex::Outcome::Created:
      outcome_ = Outcome::kHeld;
      break;
    case platform::NamedMutex::Outcome::AlreadyExisted:
      outcome_ = Outcome::kBusy;
      break;
    case platform::NamedMutex::Outcome::Failed:
    case platform::NamedMutex::Outcome::Unsafe:
      // Another user's lock file, or none at all, guards nothing: the run goes on unguarded
      // rather than be kept from the card by a file it cannot trust.
      outcome_ = Outcome::kNoLock;
      break;
  }
}

}  // namespace kest
