#include "platform/run_folder.h"

#include <charconv>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/folder_walk.h"
#include "platform/temp_files.h"

namespace kest::platform {
namespace {

constexpr const char* kLockName = ".lock";

// Deletes the folder `name` of the open folder `parent_fd` with all it holds. A job may have
// staged read-only files or folders: the owner gets write permission on each folder first.
class MakeFoldersWritable final : public TreeVisitor {
 public:
  bool EnterFolder(int parent_fd, const FolderEntry& folder) override {
    if ((folder.st.st_mode & S_IRWXU) != S_IRWXU) {
      ::fchmodat(parent_fd, folder.name.c_str(), (folder.st.st_mode & 07777) | S_IRWXU, 0);
    }
    return true;
  }
  void Visit(int, const FolderEntry&) override {}
};

void DeleteFolder(int parent_fd, const std::string& name) {
  UniqueFd fd = OpenFolderAt(parent_fd, name.c_str(), /*follow_links=*/false);
  if (fd.valid()) {
    ::fchmod(fd.get(), S_IRWXU);
    MakeFoldersWritable writable;
    WalkTree(fd.get(), writable);
    DeleteTreeContent(fd.get(), KeepNothing);
  }
  ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
}

bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// True when the lock file in the open folder exists and somebody holds its lock.
bool LockHeld(int folder_fd) {
  UniqueFd lock(::openat(folder_fd, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!lock.valid()) return false;
  while (::flock(lock.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno != EINTR) return errno == EWOULDBLOCK;
  }
  return false;
}

}  // namespace

pid_t ProcessOfRunFolderName(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix ||
      name[prefix.size()] != '-') {
    return 0;
  }
  std::string_view rest = name.substr(prefix.size() + 1);
  // from_chars takes no blank and no sign, and fails beyond the type's range.
  pid_t pid = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  const size_t digits = static_cast<size_t>(end - rest.data());
  if (error != std::errc() || digits == 0 || pid <= 0) return 0;
  if (digits + 1 >= rest.size() || rest[digits] != '-') return 0;
  return pid;
}

Expected<RunFolder> RunFolder::Make(std::string_view prefix) {
  Expected<std::string> temp = UserTempFolder();
  if (!temp) return temp.error();
  RemoveAbandonedRunFolders(prefix);
  std::string path = temp.value();
  path.append(prefix);
  path += '-';
  path += std::to_string(::getpid());
  path += "-XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) return ErrnoError("cannot make a folder in " + path);
  RunFolder folder;
  folder.path_ = path + "/";
  const std::string lock = folder.path_ + kLockName;
  folder.lock_ = UniqueFd(
      ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!folder.lock_.valid() || ::flock(folder.lock_.get(), LOCK_EX) != 0) {
    Error error = ErrnoError("cannot lock " + lock);
    folder.Remove();
    return error;
  }
  return folder;
}

RunFolder::RunFolder(RunFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

RunFolder& RunFolder::operator=(RunFolder&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
    lock_ = std::move(other.lock_);
  }
  return *this;
}

void RunFolder::Remove() {
  if (path_.empty()) return;
  std::string folder = path_.substr(0, path_.size() - 1);
  const size_t slash = folder.rfind('/');
  UniqueFd parent = OpenFolderPath(slash == 0 ? "/" : folder.substr(0, slash), false);
  if (parent.valid()) DeleteFolder(parent.get(), folder.substr(slash + 1));
  lock_.Reset();  // after the deletion: until then, no other job takes the folder for abandoned
  path_.clear();
}

void RemoveAbandonedRunFolders(std::string_view prefix) {
  const std::string folder = TempFolder();
  if (folder.empty()) return;  // no temporary folder of the user's own: nothing of ours there
  UniqueFd temp = OpenFolderPath(folder, false);
  std::vector<FolderEntry> entries;
  if (!temp.valid()) return;
  ListFolder(temp.get(), entries);
  for (const FolderEntry& entry : entries) {
    const pid_t pid = ProcessOfRunFolderName(entry.name, prefix);
    if (pid == 0 || !entry.IsFolder() || entry.st.st_uid != ::getuid()) continue;
    UniqueFd folder = OpenFolderAt(temp.get(), entry.name.c_str(), /*follow_links=*/false);
    if (!folder.valid() || LockHeld(folder.get()) || ProcessRuns(pid)) continue;
    folder.Reset();
    DeleteFolder(temp.get(), entry.name);
  }
}

}  // namespace kest::platform
