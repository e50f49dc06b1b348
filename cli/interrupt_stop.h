#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP while a command changes the card: the first one stops the
// command's job at its next checkpoint (JobControl::Stop), as the window's Stop does, so that
// the command ends its current item whole or not at all, removes its staging folder and ends;
// a second one ends the program at once (the next run on the card tidies up after it).

#include <thread>

#include "platform/job_control.h"

namespace kest::cli {

class StopOnInterrupt final {
 public:
  // From here on, the first of the three signals stops `job` and prints
  // "kest `command`: stopping after the current `item` (Ctrl-C again to quit at once)", or
  // for SIGTERM and SIGHUP "... (SIGTERM again to quit at once)"; the handlers then reset
  // themselves, so a second signal ends the program.
  //
  // A signal handler may not take the job's lock: it writes one byte into a pipe, and a
  // thread of this object reads it and stops the job.
  StopOnInterrupt(const char* command, const char* item, JobControl& job);
  ~StopOnInterrupt();  // the three signals end the program again
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

 private:
  int pipe_[2] = {-1, -1};
  std::thread watcher_;
};

}  // namespace kest::cli
