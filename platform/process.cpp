#include "platform/process.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kest::platform {
namespace {

std::vector<char*> MakeArgv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// How a program starts: standard input from /dev/null (and output and error too when quiet),
// no descriptor of ours above the standard three, no blocked signals, SIGPIPE at its default
// (an ignored SIGPIPE would survive the exec: libcurl users ignore it, and the started tool
// expects the default, which ends it quietly when its reader goes away), and optionally a
// session of its own so that nothing sent to our terminal's process group reaches it.
class SpawnSetup final {
 public:
  SpawnSetup(bool quiet, bool own_session) {
    ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    if (!ok_) return;
    has_actions_ = true;
    ok_ = ::posix_spawnattr_init(&attributes_) == 0;
    if (!ok_) return;
    has_attributes_ = true;
    ok_ = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0;
    if (ok_ && quiet) {
      ok_ = ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0 &&
            ::posix_spawn_file_actions_adddup2(&actions_, 1, 2) == 0;
    }
    ok_ = ok_ && ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_session) flags |= POSIX_SPAWN_SETSID;
    ok_ = ok_ && ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
          ::posix_spawnattr_setsigdefault(&attributes_, &pipe) == 0 &&
          ::posix_spawnattr_setflags(&attributes_, flags) == 0;
  }
  ~SpawnSetup() {
    if (has_actions_) ::posix_spawn_file_actions_destroy(&actions_);
    if (has_attributes_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The started process, or the error (errno value) of starting it. glibc reports a program
  // that cannot be executed here, not through a child that exits.
  Expected<pid_t> Spawn(const std::vector<std::string>& argv) {
    if (!ok_) return Error{ENOMEM, "cannot prepare the start of " + argv[0]};
    std::vector<char*> args = MakeArgv(argv);
    pid_t pid = 0;
    int error = ::posix_spawnp(&pid, args[0], &actions_, &attributes_, args.data(), environ);
    if (error != 0) return Error{error, "cannot start " + argv[0] + ": " + std::strerror(error)};
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool has_actions_ = false;
  bool has_attributes_ = false;
  bool ok_ = false;
};

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

Status StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return Error{EINVAL, "no program to start"};
  SpawnSetup setup(/*quiet=*/true, /*own_session=*/true);
  Expected<pid_t> started = setup.Spawn(argv);
  if (!started) return started.error();
  // Reaped when it ends, so that no zombie stays behind; the program outlives us when we end
  // first (it is then reparented and keeps its own session).
  const pid_t pid = *started;
  std::thread([pid] { WaitFor(pid); }).detach();
  return Ok();
}

Expected<int> RunAndWait(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty() || argv[0].empty()) return Error{EINVAL, "no program to run"};
  SpawnSetup setup(options.quiet, /*own_session=*/false);
  Expected<pid_t> started = setup.Spawn(argv);
  if (!started) return started.error();
  int status = WaitFor(*started);
  if (status < 0) return ErrnoError("waitpid");
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

std::string ProgramPath() {
  char buffer[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  // The kernel appends " (deleted)" once the file has been replaced or removed under the
  // running program; the path it names is still the program's place.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted) && ::access(path.c_str(), F_OK)) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

std::string ProgramFolder() {
  std::string path = ProgramPath();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace kest::platform
