/*
 * Builds the list of places where a card may be. First it adds every removable mount just as the
 * platform reports it. Then it adds each desktop subfolder that has a "CarDB" or "sys" folder at
 * its top, sorted by name. An error while listing the desktop ends that scan quietly and keeps
 * what was found so far.
 */
#include "catalogue/card_places.h"

#include <algorithm>
#include <filesystem>

#include "catalogue/card_path.h"
#include "platform/desktop_folder.h"
#include "platform/free_space.h"
#include "platform/removable_mounts.h"

namespace kest {

namespace fs = std::filesystem;

bool HoldsCardContent(const std::string& folder) {
  // Either folder alone is enough. The optional results turn into bools here, so the name the
  // entry has on disk is not kept.
  return FindEntryIgnoringCase(folder, "CarDB", EntryKind::kFolder) ||
         FindEntryIgnoringCase(folder, "sys", EntryKind::kFolder);
}

std::vector<CardPlace> FindCardPlaces() {
  std::vector<CardPlace> places;
  for (const platform::RemovableMount& mount : platform::ListRemovableMounts()) {
    places.push_back({mount.mountPoint, mount.label, true, mount.freeBytes, mount.totalBytes});
  }
  const std::string desktop = platform::DesktopFolder();
  if (desktop.empty()) return places;
  std::vector<CardPlace> folders;
  std::error_code ec;
  // If the desktop cannot be opened, `ec` is set at once and only the removable places are
  // returned. A later error stops the loop partway through.
  for (fs::directory_iterator it(desktop, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // is_directory follows links, so a link to a card folder is listed. Entries whose kind cannot
    // be read are skipped.
    if (!it->is_directory(kind) || kind) continue;
    const std::string path = it->path().string();
    if (!HoldsCardContent(path)) continue;
    CardPlace place{path, it->path().filename().string(), false, 0, 0};
    // A folder whose free space cannot be read shows 0.
    place.freeBytes = platform::FreeBytesForUser(path).value_or(0);
    folders.push_back(std::move(place));
  }
  // Names in one folder are unique, so the order is fully set. It is a byte comparison, so "Zeta"
  // comes before "alpha".
  std::sort(folders.begin(), folders.end(),
            [](const CardPlace& a, const CardPlace& b) { return a.label < b.label; });
  places.insert(places.end(), folders.begin(), folders.end());
  return places;
}

}  // namespace kest
