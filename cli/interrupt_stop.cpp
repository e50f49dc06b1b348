#include "cli/interrupt_stop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kest::cli {
namespace {

// Made before the handler is installed: the handler itself may only write what is ready.
char g_message[192];
size_t g_message_size = 0;
std::atomic<int> g_pipe_write{-1};

constexpr char kInterrupted = 'i';
constexpr char kDone = 'q';
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int) {
  const int saved = errno;
  // The first of the signals stops the job; any second one ends the program.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (int signal : kSignals) ::sigaction(signal, &fallback, nullptr);
  const int fd = g_pipe_write.load();
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, &kInterrupted, 1);
  }
  [[maybe_unused]] ssize_t m = ::write(STDERR_FILENO, g_message, g_message_size);
  errno = saved;
}

}  // namespace

StopOnInterrupt::StopOnInterrupt(const char* command, const char* item, JobControl& job) {
  int n = std::snprintf(g_message, sizeof g_message,
                        "\nkest %s: stopping after the current %s (Ctrl-C again to quit at "
                        "once)\n",
                        command, item);
  g_message_size = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof g_message - 1);
  if (::pipe2(pipe_, O_CLOEXEC) != 0) return;  // Ctrl-C keeps ending the program at once
  watcher_ = std::thread([read_end = pipe_[0], &job] {
    char byte = 0;
    for (;;) {
      ssize_t got = ::read(read_end, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1 || byte == kDone) return;
      job.Stop();
    }
  });
  g_pipe_write.store(pipe_[1]);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

StopOnInterrupt::~StopOnInterrupt() {
  for (int signal : kSignals) std::signal(signal, SIG_DFL);
  g_pipe_write.store(-1);
  if (watcher_.joinable()) {
    [[maybe_unused]] ssize_t n = ::write(pipe_[1], &kDone, 1);
    watcher_.join();
  }
  for (int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace kest::cli
