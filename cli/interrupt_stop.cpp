#include "cli/interrupt_stop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace kest::cli {
namespace {

constexpr char kInterrupted = 'i';
constexpr char kDone = 'q';
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How a person sends each of them again.
constexpr const char* kAgain[] = {"Ctrl-C", "SIGTERM", "SIGHUP"};

// Made before the handler is installed, one per signal: the handler itself may only write
// what is ready.
struct Message {
  char text[192];
  size_t size = 0;
};
Message g_messages[std::size(kSignals)];
std::atomic<int> g_pipe_write{-1};

void OnInterrupt(int signal) {
  const int saved = errno;
  // The first of the signals stops the job; any second one ends the program.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (int signal : kSignals) ::sigaction(signal, &fallback, nullptr);
  const int fd = g_pipe_write.load();
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, &kInterrupted, 1);
  }
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] != signal) continue;
    [[maybe_unused]] ssize_t m = ::write(STDERR_FILENO, g_messages[i].text, g_messages[i].size);
  }
  errno = saved;
}

}  // namespace

StopOnInterrupt::StopOnInterrupt(const char* command, const char* item, JobControl& job) {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    Message& message = g_messages[i];
    int n = std::snprintf(message.text, sizeof message.text,
                          "\nkest %s: stopping after the current %s (%s again to quit at "
                          "once)\n",
                          command, item, kAgain[i]);
    message.size = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof message.text - 1);
  }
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
