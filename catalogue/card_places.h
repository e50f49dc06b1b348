#pragma once
// Where the user's card may be now: the removable drives mounted (a scanner's card in a
// reader, a USB stick) and the folders on the desktop that hold a card's content (a card
// copied to the desktop, the demo card). The card folder dialog lists them so that the user
// picks the card with one click; every place it lists passes the dialog's own rule.

#include <cstdint>
#include <string>
#include <vector>

namespace kest {

struct CardPlace {
  std::string path;   // a removable drive's mount point, or the desktop folder's path
  std::string label;  // the drive's label, or the folder's name
  bool removable = false;
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;  // 0 for a desktop folder (its volume is the computer's disk)
};

// True when `folder` holds a card's content: a "CarDB" or "sys" folder at its top (names
// compared ignoring letter case, as on the card).
bool HoldsCardContent(const std::string& folder);

// The removable drives mounted now, then the desktop's folders that hold a card's content
// (sorted by name). Reads the system at every call; the dialog calls it again while it is open.
std::vector<CardPlace> FindCardPlaces();

}  // namespace kest
