#pragma once
// Whether the card a job started on is still there. A card that is pulled out, unmounted or
// whose folder is removed under a running job does not always make the job's writes fail: a
// lazily unmounted card keeps taking writes through the folders the job holds open, and a
// new path lookup then lands in the empty folder it was mounted on. So a job takes the card's
// identity (device and folder number) when it starts and compares it before every step that
// matters and after every failure.

#include <optional>
#include <string>
#include <sys/types.h>

namespace kest {

struct CardIdentity {
  dev_t device = 0;
  ino_t folder = 0;
};

// The identity of the folder `card` now; none when it is no readable folder.
std::optional<CardIdentity> IdentifyCard(const std::string& card);

// True when `card` is still the folder it was (`identity`), answers a free-space query and can
// be listed.
bool CardStillThere(const std::string& card, const CardIdentity& identity);

}  // namespace kest
