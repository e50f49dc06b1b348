#pragma once
// Reading folders: one reader for the entries of a folder, one walk over a tree, and the
// deletion of a tree's content under a policy of what stays. Every folder of the program
// (the card, the staging folder, the package trees) is read through these.
//
// The walk goes through folder descriptors, one component per call, so paths of any length
// work, and it never follows a symbolic link into another folder. It lists a folder's names
// before it visits them, so a visitor that deletes or renames entries skips nothing, and looks
// at each entry (lstat) just before its visit: an entry that vanished since the listing is
// passed over silently.

#include <cstdint>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/unique_fd.h"

namespace kest {

struct FolderEntry {
  std::string name;
  struct stat st {};  // the entry itself, not what a link points to (lstat)

  bool IsFolder() const { return S_ISDIR(st.st_mode); }
  bool IsFile() const { return S_ISREG(st.st_mode); }
  bool IsLink() const { return S_ISLNK(st.st_mode); }
  bool IsReadOnlyFile() const { return IsFile() && (st.st_mode & S_IWUSR) == 0; }
};

// The entries of one open folder, other than "." and "..", in the order the file system
// gives them. Owns its directory stream and closes it.
class FolderReader final {
 public:
  // Reads through a duplicate of `folder_fd` from its first entry; the caller keeps its own
  // descriptor.
  explicit FolderReader(int folder_fd);
  // Opens the folder at `path`, following links on the way.
  explicit FolderReader(const std::string& path);
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  bool ok() const { return dir_ != nullptr; }
  // The next entry's name and its type as the listing gives it (DT_DIR, DT_REG, DT_LNK,
  // DT_UNKNOWN ...); false at the end, or when the folder could not be read further.
  bool Next(std::string& name, unsigned char& type);
  // After Next returned false: whether the listing reached its end (no read error).
  bool complete() const { return complete_; }
  // The descriptor of the folder being read, for *at() calls on its entries.
  int fd() const;

 private:
  DIR* dir_ = nullptr;
  bool complete_ = false;
};

// Every entry of the open folder with its lstat, listed to the end first. Entries gone before
// their lstat are left out. False when the folder could not be read to its end.
bool ListFolder(int folder_fd, std::vector<FolderEntry>& out);

// What a walk does at each entry. Every call gets the descriptor of the folder that holds the
// entry.
class TreeVisitor {
 public:
  // A folder (never a link to one): true to enter it; its entries are visited, then
  // LeaveFolder is called with the same entry.
  virtual bool EnterFolder(int parent_fd, const FolderEntry& folder) = 0;
  virtual void LeaveFolder(int /*parent_fd*/, const FolderEntry& /*folder*/) {}
  // Everything else: files, links (never followed), devices, pipes.
  virtual void Visit(int parent_fd, const FolderEntry& entry) = 0;
  // A folder that was to be entered could not be opened or read to its end (it did not
  // vanish). `folder` is null for the walk's own top folder.
  virtual void Unreadable(int /*parent_fd*/, const FolderEntry* /*folder*/) {}

 protected:
  ~TreeVisitor() = default;
};

// Walks the tree below the open folder `folder_fd`, depth first.
void WalkTree(int folder_fd, TreeVisitor& visitor);

// What a deletion leaves in place: true for an entry that stays. A folder that stays is not
// entered; a folder that is entered and keeps something stays too, without counting as a
// failure.
using KeepEntry = bool (*)(const FolderEntry& entry);

// The folder routines' policy (DeleteFolderTree): read-only files stay, as a plain delete on
// the card's FAT file system refuses them; everything else goes, links as links.
bool KeepReadOnlyFiles(const FolderEntry& entry);
// Everything goes, read-only files too (removing needs only the folder's permission): for
// the program's own working trees (staging, scratch folders, a copy rolled back).
bool KeepNothing(const FolderEntry& entry);
// The version deletion's policy: only entries with the archive or the normal attribute go
// (platform/file_attributes.h: files the owner may write, and links); read-only files,
// devices and folders whose names begin with "." (with all they hold) stay.
bool KeepWhatPlainDeleteKeeps(const FolderEntry& entry);

// Deletes everything below the open folder `folder_fd` that `keep` does not keep, emptied
// folders included. True when something that should have gone is still there: an entry that
// could not be deleted, or a folder that could not be read. Entries that vanished meanwhile
// count as gone.
bool DeleteTreeContent(int folder_fd, KeepEntry keep);

}  // namespace kest
