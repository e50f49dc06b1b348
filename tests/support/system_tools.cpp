/*
 * Finds a tool in PATH or the usual system folders, starts it as a child with its standard streams
 * redirected, and runs it to its end while collecting its output. RunSystemTool builds on
 * StartSystemTool: it gives the child a pipe as output, reads until the pipe closes, then reaps
 * the child.
 */
#include "tests/support/system_tools.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kest::test {

std::string FindSystemTool(const std::string& name) {
  std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
  // The fallback folders come after PATH, so a copy in PATH wins; empty segments, such as the one
  // an unset PATH leaves, are skipped by the end > start test below.
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

pid_t StartSystemTool(const std::vector<std::string>& argv, int out_fd, bool die_with_test) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (die_with_test) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(out_fd >= 0 ? out_fd : null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

bool RunSystemTool(const std::vector<std::string>& argv, std::string* out) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both ends out of the exec'd tool, but dup2 onto fd 1 makes a copy without the
  // flag, so once the parent closes its write end the read loop ends when the tool's output
  // closes.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = StartSystemTool(argv, pipe_fds[1]);
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (out) *out = text;
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kest::test
