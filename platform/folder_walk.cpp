/*
 * Walks folder trees through descriptors without following links, and deletes a tree's content by
 * a keep policy. FolderReader wraps a directory stream opened from a descriptor or a path, and
 * tells whether the listing ended without a read error. WalkAt lists a folder completely, then
 * stats each entry and either visits it or descends into it when the visitor agrees, reporting
 * folders it cannot list or open. Deletion is a visitor that removes files during the walk and
 * tries to remove each folder as it leaves it.
 */
#include "platform/folder_walk.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/file_attributes.h"

namespace kest {
namespace {

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool Vanished(int error) { return error == ENOENT || error == ENOTDIR; }

void WalkAt(int folder_fd, TreeVisitor& visitor, const FolderEntry* self, int parent_fd) {
  // Names are gathered and the reader is closed before any visit, so removals made by visits never
  // disturb a running readdir and no stream stays open while recursion goes deeper.
  std::vector<std::string> names;
  {
    FolderReader reader(folder_fd);
    std::string name;
    unsigned char type = DT_UNKNOWN;
    while (reader.Next(name, type)) names.push_back(name);
    // For the top folder, the parent descriptor is -1 and the entry is null.
    if (!reader.ok() || !reader.complete()) visitor.Unreadable(parent_fd, self);
  }
  FolderEntry entry;
  for (std::string& name : names) {
    // Looked at just before its visit: one that an earlier visit (or anyone else) removed
    // since the listing is passed over.
    entry.name = std::move(name);
    if (::fstatat(folder_fd, entry.name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!entry.IsFolder()) {
      visitor.Visit(folder_fd, entry);
      continue;
    }
    // A folder the visitor declines is neither opened nor left.
    if (!visitor.EnterFolder(folder_fd, entry)) continue;
    UniqueFd sub = OpenFolderAt(folder_fd, entry.name.c_str(), /*follow_links=*/false);
    if (sub.valid()) {
      WalkAt(sub.get(), visitor, &entry, folder_fd);
    } else if (!Vanished(errno)) {
      visitor.Unreadable(folder_fd, &entry);
    }
    // The descriptor is closed before LeaveFolder, so the visitor acts on a folder no longer held
    // open.
    sub.Reset();
    visitor.LeaveFolder(folder_fd, entry);
  }
}

class Deletion final : public TreeVisitor {
 public:
  explicit Deletion(KeepEntry keep) : keep_(keep) {}
  bool failed() const { return failed_; }

  // A kept folder is not entered, so everything below it stays.
  bool EnterFolder(int, const FolderEntry& folder) override { return !keep_(folder); }
  void LeaveFolder(int parent_fd, const FolderEntry& folder) override {
    // What stayed inside keeps the folder; that is the policy, not a failure.
    ::unlinkat(parent_fd, folder.name.c_str(), AT_REMOVEDIR);
  }
  void Visit(int parent_fd, const FolderEntry& entry) override {
    if (keep_(entry)) return;
    // An entry that is already gone counts as removed.
    if (::unlinkat(parent_fd, entry.name.c_str(), 0) != 0 && !Vanished(errno)) failed_ = true;
  }
  void Unreadable(int, const FolderEntry*) override { failed_ = true; }

 private:
  KeepEntry keep_;
  bool failed_ = false;
};

}  // namespace

FolderReader::FolderReader(int folder_fd) {
  // The descriptor is duplicated so that closedir in the destructor closes the copy and leaves the
  // caller's descriptor open.
  int fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  dir_ = ::fdopendir(fd);
  if (!dir_) {
    ::close(fd);
    return;
  }
  ::rewinddir(dir_);  // the duplicate shares the original's position
}

FolderReader::FolderReader(const std::string& path) {
  UniqueFd fd = OpenFolderPath(path, /*create=*/false);
  if (!fd.valid()) return;
  dir_ = ::fdopendir(fd.get());
  // On success the stream owns the descriptor; otherwise UniqueFd closes it.
  if (dir_) fd.release();
}

FolderReader::~FolderReader() {
  if (dir_) ::closedir(dir_);
}

int FolderReader::fd() const { return dir_ ? ::dirfd(dir_) : -1; }

bool FolderReader::Next(std::string& name, unsigned char& type) {
  while (dir_) {
    // Reset so that the end of the listing (null with errno still 0) can be told apart from a read
    // error.
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (!entry) {
      complete_ = errno == 0;
      return false;
    }
    if (IsDotOrDotDot(entry->d_name)) continue;
    name.assign(entry->d_name);
    type = entry->d_type;
    return true;
  }
  return false;
}

bool ListFolder(int folder_fd, std::vector<FolderEntry>& out) {
  FolderReader reader(folder_fd);
  if (!reader.ok()) return false;
  std::string name;
  unsigned char type = DT_UNKNOWN;
  while (reader.Next(name, type)) {
    FolderEntry entry;
    entry.name = name;
    if (::fstatat(folder_fd, name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back(std::move(entry));
  }
  // Entries that vanish between listing and fstatat are left out; the result is false after a read
  // error even though `out` already holds entries.
  return reader.complete();
}

void WalkTree(int folder_fd, TreeVisitor& visitor) {
  WalkAt(folder_fd, visitor, nullptr, -1);
}

bool KeepReadOnlyFiles(const FolderEntry& entry) { return entry.IsReadOnlyFile(); }

bool KeepNothing(const FolderEntry&) { return false; }

bool KeepWhatPlainDeleteKeeps(const FolderEntry& entry) {
  namespace attr = platform::attr;
  const uint32_t attributes = platform::AttributesFromMode(entry.st.st_mode, entry.name);
  // A folder is kept only when its name starts with a dot; any other entry is kept unless it has
  // the Archive or Normal attribute.
  if (attributes & attr::Directory) return entry.name[0] == '.';
  return (attributes & (attr::Archive | attr::Normal)) == 0;
}

bool DeleteTreeContent(int folder_fd, KeepEntry keep) {
  Deletion deletion(keep);
  WalkTree(folder_fd, deletion);
  // True when some entry could not be removed or some folder could not be read.
  return deletion.failed();
}

}  // namespace kest
