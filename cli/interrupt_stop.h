#pragma once
// Ctrl-C while a command changes the card: the first one stops the command's job at its next
// checkpoint (JobControl::Stop), so that no item is left half-written; a second one ends the
// program at once.

#include <thread>

#include "platform/job_control.h"

namespace kest::cli {

class StopOnInterrupt final {
 public:
  // From here on, the first Ctrl-C stops `job` and prints
  // "kest `command`: stopping after the current `item` (Ctrl-C again to quit at once)"; the
  // handler then resets itself, so the second one ends the program.
  //
  // A signal handler may not take the job's lock: it writes one byte into a pipe, and a
  // thread of this object reads it and stops the job.
  StopOnInterrupt(const char* command, const char* item, JobControl& job);
  ~StopOnInterrupt();  // Ctrl-C ends the program again
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

 private:
  int pipe_[2] = {-1, -1};
  std::thread watcher_;
};

}  // namespace kest::cli
