#include "install/folder_tree.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "install/file_copy.h"
#include "platform/folder_walk.h"
#include "platform/free_space.h"
#include "platform/unique_fd.h"

namespace kest {
namespace {

std::atomic<uint64_t> g_folder_size_total{0};

UniqueFd OpenOrMakeFolderAt(int parent_fd, const char* name) {
  UniqueFd folder = OpenFolderAt(parent_fd, name, false);
  if (!folder.valid() && errno == ENOENT) {
    if (::mkdirat(parent_fd, name, 0777) != 0 && errno != EEXIST) return UniqueFd();
    folder = OpenFolderAt(parent_fd, name, false);
  }
  return folder;
}

UniqueFd CreateDestinationFile(int folder_fd, const char* name, mode_t mode) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(folder_fd, name, flags, mode);
  if (fd < 0 && errno == EACCES) {
    // A read-only file of that name (an earlier copy of a read-only file): give the owner
    // write permission back and replace its content.
    struct stat st {};
    if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        ::fchmodat(folder_fd, name, (st.st_mode & 07777) | S_IWUSR, 0) == 0) {
      fd = ::openat(folder_fd, name, flags, mode);
    }
  } else if (fd < 0 && errno == ELOOP) {
    // A link of that name: replace the link itself, never write through it.
    if (::unlinkat(folder_fd, name, 0) == 0) fd = ::openat(folder_fd, name, flags, mode);
  }
  return UniqueFd(fd);
}

// Copies the file `name` (a link to a file: that file, with `follow_link`) into the folder
// `dest_folder` as `dest_name`: a new file there (`fresh`) or one that replaces what has that
// name. The first failure's errno goes to `*error`; a copy that failed is removed.
// With `log`, the bytes are hashed on their way and the file is listed there as `logged_as`.
bool CopyOneFile(int source_folder, const char* name, bool follow_link, int dest_folder,
                 const char* dest_name, bool fresh, JobControl& job, int* error,
                 CopyLog* log = nullptr, std::string logged_as = {}) {
  job.WaitWhilePaused();
  auto fail = [error] {
    if (*error == 0) *error = errno != 0 ? errno : EIO;
    return false;
  };
  int in_flags = O_RDONLY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  UniqueFd in(::openat(source_folder, name, in_flags));
  struct stat st {};
  if (!in.valid() || ::fstat(in.get(), &st) != 0) return fail();
  if (S_ISDIR(st.st_mode)) return true;  // a link to a folder: not entered
  if (!S_ISREG(st.st_mode)) return true;  // devices, pipes, sockets: nothing to copy
  mode_t mode = (st.st_mode & 0777) | S_IWUSR;
  UniqueFd out = fresh ? UniqueFd(::openat(dest_folder, dest_name,
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                           mode))
                       : CreateDestinationFile(dest_folder, dest_name, mode);
  if (!out.valid()) return fail();
  errno = 0;
  std::optional<ContentHash> hash;
  if (log) hash.emplace();
  // A file hashed on its way is one of ours that nothing changes meanwhile: its size says
  // where it ends, without a read that finds the end.
  bool ok = CopyFileBytes(in.get(), 0, log ? static_cast<uint64_t>(st.st_size) : kCopyToEnd,
                          out.get(), job, log ? &*hash : nullptr);
  if (!ok) fail();
  if (ok) {
    struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::futimens(out.get(), times);
    if ((st.st_mode & S_IWUSR) == 0) ::fchmod(out.get(), st.st_mode & 07777);
  }
  // A file system may report a write it could not keep only when the file is closed.
  if (int closed = out.Close(); closed != 0) {
    ok = false;
    if (*error == 0) *error = closed;
  }
  if (!ok) ::unlinkat(dest_folder, dest_name, 0);
  if (ok && log) log->push_back({std::move(logged_as), hash->size(), hash->value()});
  return ok;
}

// Copies the walked tree into the destination; the stack holds the destination folder of
// every source folder the walk is in.
class TreeCopy final : public TreeVisitor {
 public:
  TreeCopy(UniqueFd destination, JobControl& job, CopyLog* log = nullptr)
      : job_(job), log_(log) {
    destinations_.push_back(std::move(destination));
  }
  bool ok() const { return ok_; }
  int error() const { return error_; }

  bool EnterFolder(int, const FolderEntry& folder) override {
    UniqueFd to = OpenOrMakeFolderAt(current(), folder.name.c_str());
    if (!to.valid()) {
      Failed(errno);
      return false;
    }
    destinations_.push_back(std::move(to));
    if (log_) names_.push_back(names_.empty() ? folder.name : names_.back() + "/" + folder.name);
    return true;
  }
  void LeaveFolder(int, const FolderEntry&) override {
    destinations_.pop_back();
    if (log_) names_.pop_back();
  }
  void Visit(int parent_fd, const FolderEntry& entry) override {
    const char* name = entry.name.c_str();
    int error = 0;
    const std::string logged_as =
        !log_ ? std::string() : names_.empty() ? entry.name : names_.back() + "/" + entry.name;
    if (entry.IsFile()) {
      if (!CopyOneFile(parent_fd, name, false, current(), name, false, job_, &error, log_,
                       logged_as)) {
        Failed(error);
      }
    } else if (entry.IsLink()) {
      if (!CopyOneFile(parent_fd, name, true, current(), name, false, job_, &error, log_,
                       logged_as)) {
        // A dangling link has nothing to copy; anything else is a failed copy.
        struct stat st {};
        if (::fstatat(parent_fd, name, &st, 0) == 0) Failed(error);
      }
    }
  }
  void Unreadable(int, const FolderEntry*) override { Failed(errno); }

 private:
  int current() const { return destinations_.back().get(); }
  void Failed(int error) {
    if (ok_) error_ = error != 0 ? error : EIO;
    ok_ = false;
  }

  JobControl& job_;
  CopyLog* log_;
  std::vector<UniqueFd> destinations_;
  std::vector<std::string> names_;  // with a log: each folder's path below the top one
  bool ok_ = true;
  int error_ = 0;
};

class TreeSize final : public TreeVisitor {
 public:
  uint64_t total = 0;
  bool EnterFolder(int, const FolderEntry& folder) override { return folder.name[0] != '.'; }
  void Visit(int, const FolderEntry& entry) override {
    if (entry.IsFile()) total += static_cast<uint64_t>(entry.st.st_size);
  }
};

// The bytes an entry of this name takes in its folder: 32 per 15 characters and two more, as
// on exFAT.
uint64_t EntryBytes(const std::string& name) { return 32 * (2 + (name.size() + 14) / 15); }

class TreeCardRoom final : public TreeVisitor {
 public:
  explicit TreeCardRoom(uint64_t unit) : unit_(unit) { entries_.push_back(0); }
  bool EnterFolder(int, const FolderEntry& folder) override {
    if (folder.name[0] == '.') return false;
    entries_.back() += EntryBytes(folder.name);
    entries_.push_back(0);
    return true;
  }
  void LeaveFolder(int, const FolderEntry&) override { CloseFolder(); }
  void Visit(int, const FolderEntry& entry) override {
    if (!entry.IsFile()) return;
    entries_.back() += EntryBytes(entry.name);
    total_ += platform::RoundUpToUnit(static_cast<uint64_t>(entry.st.st_size), unit_);
  }
  uint64_t Total() {
    while (!entries_.empty()) CloseFolder();  // the walk's own top folder
    return total_;
  }

 private:
  void CloseFolder() {
    total_ += platform::RoundUpToUnit(std::max<uint64_t>(entries_.back(), 1), unit_);
    entries_.pop_back();
  }

  uint64_t unit_;
  uint64_t total_ = 0;
  std::vector<uint64_t> entries_;  // the entries' bytes of each folder open in the walk
};

uint64_t CardRoomBelow(int folder_fd, uint64_t unit) {
  TreeCardRoom room(unit);
  WalkTree(folder_fd, room);
  return room.Total();
}

// MeasureCardRoomKept below the open folders: the entries of `card_fd` that `tree_fd` lacks,
// taken as a copy that keeps them takes them (files and folders, whatever their names), and
// in a folder both hold, what the card's holds beyond the tree's.
uint64_t KeptRoom(int tree_fd, int card_fd, uint64_t unit, int depth) {
  std::vector<FolderEntry> tree, card;
  if (depth > 64 || !ListFolder(tree_fd, tree) || !ListFolder(card_fd, card)) return 0;
  uint64_t entries = 0;  // as TreeCardRoom counts the tree's folder
  for (const FolderEntry& e : tree) {
    if (e.IsFile() || (e.IsFolder() && e.name[0] != '.')) entries += EntryBytes(e.name);
  }
  uint64_t added = 0;
  uint64_t room = 0;
  for (const FolderEntry& e : card) {
    struct stat there {};
    const bool exists = ::fstatat(tree_fd, e.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (e.IsFile() && !exists) {
      added += EntryBytes(e.name);
      room += platform::RoundUpToUnit(static_cast<uint64_t>(e.st.st_size), unit);
      continue;
    }
    if (!e.IsFolder() || (exists && !S_ISDIR(there.st_mode))) continue;
    UniqueFd kept = OpenFolderAt(card_fd, e.name.c_str(), false);
    if (!kept.valid()) continue;
    if (!exists) {
      added += EntryBytes(e.name);
      room += CardRoomBelow(kept.get(), unit);
    } else if (UniqueFd inner = OpenFolderAt(tree_fd, e.name.c_str(), false); inner.valid()) {
      room += KeptRoom(inner.get(), kept.get(), unit, depth + 1);
    }
  }
  if (added > 0) {
    room += platform::RoundUpToUnit(std::max<uint64_t>(entries + added, 1), unit) -
            platform::RoundUpToUnit(std::max<uint64_t>(entries, 1), unit);
  }
  return room;
}

// "a/b/c/" -> parent "a/b", name "c"; "c" -> ".", "c"; "/c" -> "/", "c".
void SplitLast(const std::string& path, std::string* parent, std::string* name) {
  std::string_view view(path);
  while (view.size() > 1 && view.back() == '/') view.remove_suffix(1);
  size_t slash = view.rfind('/');
  std::string_view parent_view = slash == std::string_view::npos ? std::string_view(".")
                                 : slash == 0                    ? view.substr(0, 1)
                                                                 : view.substr(0, slash);
  parent->assign(parent_view.begin(), parent_view.end());
  std::string_view name_view = slash == std::string_view::npos ? view : view.substr(slash + 1);
  name->assign(name_view.begin(), name_view.end());
}

// The outcome of a tree copy: its first failure's errno, after `what`.
Status CopyStatus(const TreeCopy& copy, const std::string& what) {
  if (copy.ok()) return Ok();
  errno = copy.error();
  return ErrnoError(what);
}

}  // namespace

Status CopyFolderTree(const std::string& source, const std::string& destination, JobControl& job) {
  if (source.empty() || destination.empty()) {
    return Error{EINVAL, "no folder to copy from or into"};
  }
  UniqueFd from = OpenFolderPath(source, false);
  if (!from.valid()) return ErrnoError("cannot open " + source);
  UniqueFd to = OpenFolderPath(destination, false);
  if (!to.valid()) {
    std::string parent, name;
    SplitLast(destination, &parent, &name);
    UniqueFd parent_fd = OpenFolderPath(parent, false);
    if (!parent_fd.valid() || name.empty()) return ErrnoError("cannot make " + destination);
    to = OpenOrMakeFolderAt(parent_fd.get(), name.c_str());
    if (!to.valid()) return ErrnoError("cannot make " + destination);
  }
  TreeCopy copy(std::move(to), job);
  WalkTree(from.get(), copy);
  return CopyStatus(copy, "cannot copy " + source + " into " + destination);
}

Status CopyFileInto(int source_folder, const char* name, int dest_folder, const char* dest_name,
                    JobControl& job, CopyLog* log) {
  int error = 0;
  if (CopyOneFile(source_folder, name, /*follow_link=*/true, dest_folder, dest_name,
                  /*fresh=*/true, job, &error, log, dest_name)) {
    return Ok();
  }
  errno = error;
  return ErrnoError(std::string("cannot copy ") + name);
}

Status CopyTreeInto(int source_fd, int dest_fd, JobControl& job, CopyLog* log) {
  UniqueFd to(::fcntl(dest_fd, F_DUPFD_CLOEXEC, 0));
  if (!to.valid()) return ErrnoError("cannot open the folder to copy into");
  TreeCopy copy(std::move(to), job, log);
  WalkTree(source_fd, copy);
  return CopyStatus(copy, "cannot copy a folder");
}

uint64_t MeasureFolderTree(const std::string& folder) {
  UniqueFd fd = OpenFolderPath(folder, false);
  if (!fd.valid()) return 0;
  TreeSize size;
  WalkTree(fd.get(), size);
  return size.total;
}

uint64_t MeasureCardRoom(const std::string& folder, uint64_t unit) {
  UniqueFd fd = OpenFolderPath(folder, false);
  return fd.valid() ? CardRoomBelow(fd.get(), unit) : 0;
}

uint64_t MeasureCardRoomKept(const std::string& folder, const std::string& card, uint64_t unit) {
  UniqueFd tree = OpenFolderPath(folder, false);
  UniqueFd kept = OpenFolderPath(card, false);
  return tree.valid() && kept.valid() ? KeptRoom(tree.get(), kept.get(), unit, 0) : 0;
}

uint64_t GetFolderSize(const std::string& folder) {
  const uint64_t size = MeasureFolderTree(folder);
  return g_folder_size_total.fetch_add(size) + size;
}

void SetFolderSizeTotal(uint64_t value) { g_folder_size_total.store(value); }

uint64_t FolderSizeTotal() { return g_folder_size_total.load(); }

Status DeleteFolderTree(const std::string& folder) {
  std::string parent, name;
  SplitLast(folder, &parent, &name);
  if (name.empty() || name == "." || name == ".." || name == "/") {
    return Error{EINVAL, "cannot delete the folder \"" + folder + "\""};
  }
  UniqueFd parent_fd = OpenFolderPath(parent, false);
  if (!parent_fd.valid()) return ErrnoError("cannot open " + parent);
  UniqueFd fd = OpenFolderAt(parent_fd.get(), name.c_str(), false);
  if (!fd.valid()) return ErrnoError("cannot open " + folder);
  DeleteTreeContent(fd.get(), KeepReadOnlyFiles);
  fd.Reset();
  if (::unlinkat(parent_fd.get(), name.c_str(), AT_REMOVEDIR) != 0) {
    return ErrnoError("cannot delete " + folder);
  }
  return Ok();
}

void CreateFolderPath(const std::string& path) { OpenFolderPath(path, true); }

}  // namespace kest
