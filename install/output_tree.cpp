/*
 * Creates files below one root folder, creating each with O_NOFOLLOW, one path component per call.
 * MakeFolders walks to a file's folder and keeps that chain of folders open. CreateFile reuses the
 * chain, so the descriptor MakeFolders returns stays valid only until the next call.
 */
#include "install/output_tree.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kest {
namespace {

// Retries only on EINTR. O_EXCL makes an existing name fail with EEXIST, which CreateFile takes as
// the signal to unlink and create again.
int CreateExclusive(int folder_fd, const char* name) {
  int fd;
  do {
    fd = ::openat(folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Expected<OutputTree> OutputTree::Open(const std::string& folder) {
  UniqueFd root = OpenFolderPath(folder, true);
  if (!root.valid()) return ErrnoError("cannot open the output folder " + folder);
  return OutputTree(std::move(root));
}

int OutputTree::MakeFolders(const std::vector<std::string>& parts, size_t count) {
  count = std::min(count, parts.size());
  // Keep what the last path shares with this one.
  size_t kept = 0;
  while (kept < count && kept < open_names_.size() && open_names_[kept] == parts[kept]) ++kept;
  // Example: the last path was a/b/c and this call has parts a/b/d with count 2, so kept is 2 and
  // nothing is reopened.
  open_names_.resize(kept);
  open_.resize(kept);
  for (size_t i = kept; i < count; ++i) {
    const int parent = i == 0 ? root_.get() : open_[i - 1].get();
    const char* name = parts[i].c_str();
    UniqueFd next = OpenFolderAt(parent, name, false);
    if (!next.valid() && errno == ENOENT) {
      // EEXIST covers a folder made between the failed open and mkdirat; the second open then
      // decides the outcome.
      if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return -1;
      next = OpenFolderAt(parent, name, false);
    }
    if (!next.valid()) return -1;
    open_names_.push_back(parts[i]);
    open_.push_back(std::move(next));
  }
  return count == 0 ? root_.get() : open_[count - 1].get();
}

OutputTree::FileResult OutputTree::CreateFile(const std::vector<std::string>& parts,
                                              UniqueFd* file) {
  if (parts.empty()) return FileResult::CannotOpen;
  const int folder = MakeFolders(parts, parts.size() - 1);
  if (folder < 0) return FileResult::CannotOpen;
  const char* name = parts.back().c_str();
  int fd = CreateExclusive(folder, name);
  if (fd < 0 && errno == EEXIST) {
    // An earlier item or an earlier package left it: replaced. A folder stays (EISDIR).
    if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) return FileResult::CannotDelete;
    fd = CreateExclusive(folder, name);
  }
  if (fd < 0) return FileResult::CannotOpen;
  *file = UniqueFd(fd);
  return FileResult::Opened;
}

}  // namespace kest
