#include "install/folder_tree.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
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
bool CopyOneFile(int source_folder, const char* name, bool follow_link, int dest_folder,
                 const char* dest_name, bool fresh, JobControl& job, int* error) {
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
  bool ok = CopyFileBytes(in.get(), 0, kCopyToEnd, out.get(), job);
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
  return ok;
}

// Copies the walked tree into the destination; the stack holds the destination folder of
// every source folder the walk is in.
class TreeCopy final : public TreeVisitor {
 public:
  TreeCopy(UniqueFd destination, JobControl& job) : job_(job) {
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
    return true;
  }
  void LeaveFolder(int, const FolderEntry&) override { destinations_.pop_back(); }
  void Visit(int parent_fd, const FolderEntry& entry) override {
    const char* name = entry.name.c_str();
    int error = 0;
    if (entry.IsFile()) {
      if (!CopyOneFile(parent_fd, name, false, current(), name, false, job_, &error)) {
        Failed(error);
      }
    } else if (entry.IsLink()) {
      if (!CopyOneFile(parent_fd, name, true, current(), name, false, job_, &error)) {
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
  std::vector<UniqueFd> destinations_;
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
  static uint64_t EntryBytes(const std::string& name) {
    return 32 * (2 + (name.size() + 14) / 15);
  }
  void CloseFolder() {
    total_ += platform::RoundUpToUnit(std::max<uint64_t>(entries_.back(), 1), unit_);
    entries_.pop_back();
  }

  uint64_t unit_;
  uint64_t total_ = 0;
  std::vector<uint64_t> entries_;  // the entries' bytes of each folder open in the walk
};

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

}  // namespace

bool CopyFolderTree(const std::string& source, const std::string& destination, JobControl& job) {
  if (source.empty() || destination.empty()) return false;
  UniqueFd from = OpenFolderPath(source, false);
  if (!from.valid()) return false;
  UniqueFd to = OpenFolderPath(destination, false);
  if (!to.valid()) {
    std::string parent, name;
    SplitLast(destination, &parent, &name);
    UniqueFd parent_fd = OpenFolderPath(parent, false);
    if (!parent_fd.valid() || name.empty()) return false;
    to = OpenOrMakeFolderAt(parent_fd.get(), name.c_str());
    if (!to.valid()) return false;
  }
  TreeCopy copy(std::move(to), job);
  WalkTree(from.get(), copy);
  return copy.ok();
}

bool CopyFileInto(int source_folder, const char* name, int dest_folder, const char* dest_name,
                  JobControl& job, int* error) {
  *error = 0;
  return CopyOneFile(source_folder, name, /*follow_link=*/true, dest_folder, dest_name,
                     /*fresh=*/true, job, error);
}

bool CopyTreeInto(int source_fd, int dest_fd, JobControl& job, int* error) {
  UniqueFd to(::fcntl(dest_fd, F_DUPFD_CLOEXEC, 0));
  if (!to.valid()) {
    *error = errno;
    return false;
  }
  TreeCopy copy(std::move(to), job);
  WalkTree(source_fd, copy);
  *error = copy.error();
  return copy.ok();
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
  if (!fd.valid()) return 0;
  TreeCardRoom room(unit);
  WalkTree(fd.get(), room);
  return room.Total();
}

uint64_t GetFolderSize(const std::string& folder) {
  const uint64_t size = MeasureFolderTree(folder);
  return g_folder_size_total.fetch_add(size) + size;
}

void SetFolderSizeTotal(uint64_t value) { g_folder_size_total.store(value); }

uint64_t FolderSizeTotal() { return g_folder_size_total.load(); }

bool DeleteFolderTree(const std::string& folder) {
  if (folder.empty()) return false;
  std::string parent, name;
  SplitLast(folder, &parent, &name);
  if (name.empty() || name == "." || name == ".." || name == "/") return false;
  UniqueFd parent_fd = OpenFolderPath(parent, false);
  if (!parent_fd.valid()) return false;
  UniqueFd fd = OpenFolderAt(parent_fd.get(), name.c_str(), false);
  if (!fd.valid()) return false;
  DeleteTreeContent(fd.get(), KeepReadOnlyFiles);
  fd.Reset();
  return ::unlinkat(parent_fd.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

void CreateFolderPath(const std::string& path) { OpenFolderPath(path, true); }

}  // namespace kest
