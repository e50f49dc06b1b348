/*
 * Reads a car kind's versions and installed data from the card, decides whether a path may be the
 * card's root, and compares free space against the minimum and the install margin.
 */
#include "catalogue/card_layout.h"

#include <sys/stat.h>

#include "catalogue/card_path.h"
#include "catalogue/kest_car.h"
#include "platform/desktop_folder.h"
#include "platform/folder_walk.h"
#include "platform/removable_drive.h"
#include "platform/text.h"

namespace kest {

bool ScanLocalVersions(CKestCar& car, const std::string& card) {
  car.localVersions.clear();
  std::optional<std::string> folder = FindCarKindFolder(card, car.path);
  if (!folder) return false;
  FolderReader reader(*folder);
  std::string name;
  unsigned char type = DT_UNKNOWN;
  while (reader.Next(name, type)) {
    // Names beginning with "." never count as versions.
    if (name[0] == '.') continue;
    bool is_folder = type == DT_DIR;
    // Links and entries of unreported type are stat'ed through the folder's descriptor, following
    // links, so a link to a folder counts as a version.
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st {};
      is_folder = ::fstatat(reader.fd(), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_folder) car.localVersions.emplace_back(name);
  }
  SortNewestFirst(car.localVersions);
  return !car.localVersions.empty();
}

bool IsVersionOnCard(const CardContext& card, const CKestCar& car, std::string_view label) {
  std::optional<std::string> version = FindVersionFolder(card.folder, car.path, label);
  if (!version) return false;
  std::string data = "data." + card.packageLanguage;
  return FindEntryIgnoringCase(*version, data, EntryKind::kFile).has_value();
}

bool CardRootAcceptable(const std::string& path, DriveTest test) {
  return CardRootAcceptable(path, test, platform::ThisSystemsDrives());
}

bool CardRootAcceptable(const std::string& path, DriveTest test,
                        const platform::DriveFacts& drives) {
  bool removable = test == DriveTest::kWholeText ? platform::IsRemovableDriveRoot(path, drives)
                                                 : platform::IsOnRemovableDrive(path, drives);
  if (removable) return true;
  std::string desktop = platform::DesktopFolder();
  // Without a known desktop folder every path passes, removable or not.
  if (desktop.empty()) return true;
  return Contains(path, desktop + "/");
}

bool CardHasMinimumSpace(uint64_t free_bytes) { return free_bytes >= kCardMinimumFreeBytes; }

bool RoomToInstall(uint64_t free_bytes, uint64_t pending_bytes) {
  return free_bytes >= pending_bytes + kInstallMarginBytes;
}

// With 100 MiB pending and the 10 MiB margin, installing goes ahead at 110 MiB free, but a paused
// run resumes only from 110 MiB plus one byte.
bool RoomToResume(uint64_t free_bytes, uint64_t pending_bytes) {
  return free_bytes > pending_bytes + kInstallMarginBytes;
}

}  // namespace kest
