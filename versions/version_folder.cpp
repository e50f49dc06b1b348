#include "versions/version_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/card_path.h"
#include "catalogue/kest_car.h"
#include "platform/folder_walk.h"

namespace kest {
namespace {

bool Vanished(int error) { return error == ENOENT || error == ENOTDIR; }

// A version label that names one folder: not empty (that would be the car kind's own folder
// with all its versions), no separator, not "." or "..".
bool IsPlainLabel(std::string_view label) {
  return !label.empty() && label != "." && label != ".." &&
         label.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Adds up the blocks of every entry of a tree (what `du` counts), links not followed.
class TreeRoom final : public TreeVisitor {
 public:
  uint64_t bytes = 0;

  bool EnterFolder(int, const FolderEntry& folder) override {
    Add(folder);
    return true;
  }
  void Visit(int, const FolderEntry& entry) override { Add(entry); }

 private:
  // st_blocks counts 512-byte units whatever the file system's block size.
  void Add(const FolderEntry& entry) {
    bytes += static_cast<uint64_t>(entry.st.st_blocks) * 512;
  }
};

}  // namespace

uint64_t VersionRoom(const std::string& card, const CKestCar& record,
                     std::string_view versionText) {
  if (card.empty() || !IsPlainLabel(versionText)) return 0;
  const std::optional<std::string> folder = FindVersionFolder(card, record.path, versionText);
  struct stat st {};
  if (!folder || ::lstat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  UniqueFd fd = OpenFolderPath(*folder, /*create=*/false);
  if (!fd.valid()) return 0;
  TreeRoom room;
  room.bytes = static_cast<uint64_t>(st.st_blocks) * 512;
  WalkTree(fd.get(), room);
  return room.bytes;
}

std::vector<uint64_t> VersionRooms(const std::string& card, const CKestCar& record) {
  std::vector<uint64_t> rooms;
  rooms.reserve(record.localVersions.size());
  for (const CKestVer& version : record.localVersions) {
    rooms.push_back(VersionRoom(card, record, version.version));
  }
  return rooms;
}

int DeleteVersionFolder(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return 0;
  const size_t slash = folder.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : folder.substr(0, slash);
  const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return 1;  // "/" or a folder of no name

  UniqueFd parent_fd = OpenFolderPath(parent, /*create=*/false);
  if (!parent_fd.valid()) return Vanished(errno) ? 0 : 1;
  struct stat st {};
  if (::fstatat(parent_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Vanished(errno) ? 0 : 1;
  }
  if (S_ISLNK(st.st_mode)) {
    // A link standing in for the version folder: the link goes, what it points to stays.
    struct stat target {};
    if (::fstatat(parent_fd.get(), name.c_str(), &target, 0) != 0 || !S_ISDIR(target.st_mode)) {
      return 0;
    }
    return ::unlinkat(parent_fd.get(), name.c_str(), 0) == 0 ? 0 : 1;
  }
  if (!S_ISDIR(st.st_mode)) return 0;

  UniqueFd fd = OpenFolderAt(parent_fd.get(), name.c_str(), /*follow_links=*/false);
  if (!fd.valid()) return Vanished(errno) ? 0 : 1;
  const bool failed = DeleteTreeContent(fd.get(), KeepWhatPlainDeleteKeeps);
  fd.Reset();
  ::unlinkat(parent_fd.get(), name.c_str(), AT_REMOVEDIR);  // outcome not considered
  return failed ? 1 : 0;
}

int DeleteCarVersion(const std::string& card, const CKestCar& record,
                     std::string_view versionText) {
  if (record.languageCode.empty() || record.carKindName.empty() || record.path.empty()) {
    return 1;
  }
  if (!IsPlainLabel(versionText) || !SplitServerPath(record.path)) return 1;
  // Without a card there is nothing to delete from; a vanished card must not read as
  // "Finished" for every row.
  struct stat st {};
  if (card.empty() || ::stat(card.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 1;

  std::optional<std::string> folder = FindVersionFolder(card, record.path, versionText);
  if (!folder) return 0;  // not on the card (any more)
  const int failed = DeleteVersionFolder(*folder);
  // What a plain delete keeps (a read-only file, a dot-named folder) keeps the version: a
  // version still on the card was not deleted, whatever the single deletions said.
  if (FindVersionFolder(card, record.path, versionText)) return 1;
  return failed;
}

}  // namespace kest
