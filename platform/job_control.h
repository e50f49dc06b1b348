#pragma once
// The control of one job (a search, a run, a listing, a deletion, a login): whether it is
// paused and whether it was stopped, held together so that the two cannot contradict each
// other.
//
// One object per job. The front end that starts a job makes its control, keeps it for as long
// as the job runs and hands the engine a reference in the job's inputs; the engine hands the
// same reference on to what it calls (HttpGetToFile, CopyFolderTree, Install7Z ...). Nothing
// else reaches a job's control: there is no process-wide stop flag or pause gate, so a pause
// of one job never holds another (a window's account request while an update is paused).
//
// Front end (any thread):                 Engine (the job's worker thread):
//   Pause()   hold the job at its next       WaitWhilePaused()  a checkpoint: blocks while
//             checkpoint; nothing once                          paused, returns at once once
//             stopped                                           stopped
//   Resume()  let it go on                   StopRequested()    end the job at the next row
//   Stop()    for good: ends any wait,       IsPaused()         a transfer gives up its
//             a later Pause does nothing                        connection before it waits
//
// A job may have parts (the update run's download of the next package while it installs the
// current one): a part is paused while its whole is, stopped when its whole is, and can also
// be stopped alone (a package no longer wanted) without touching the whole.
//
// Stopping wins over pausing whatever the order: a Stop that arrives just before the engine
// pauses its own job (the update run waiting for room on the card) leaves nothing to wait for,
// and one that arrives while the engine waits wakes it (a std::stop_callback on the job's
// std::stop_token). Linux cannot suspend a thread safely, hence checkpoints: the engines pass
// WaitWhilePaused at every report and inside downloads, extraction and copies.
//
// ParkedWorkers() tells how many threads wait at a checkpoint right now, for tests that must
// know a worker is held before they resume or stop it (a wake-up that went astray then hangs
// the worker every time instead of now and then). Only a wait pays for it: two atomic steps.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace kest {

// The object must outlive the job's worker and every call made on it from other threads (the
// front end keeps it until the worker has ended).
class JobControl final {
 public:
  JobControl();
  // A part of `whole`, which must outlive it.
  explicit JobControl(JobControl& whole);
  ~JobControl();
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

  // Holds the job at its next checkpoint. False, and nothing changes, once the job was
  // stopped.
  bool Pause();
  // Lets a paused job go on.
  void Resume();
  // Asks the job to end; wakes a paused wait. Cannot be undone; a second call does nothing.
  void Stop();

  bool StopRequested() const { return source_.stop_requested(); }
  // Paused (or its whole is) and not stopped: a checkpoint now would wait.
  bool IsPaused() const;
  // Blocks while the job (or its whole) is paused and not stopped. True when it waited, so
  // that the caller knows a pause happened (a download then asks for the rest of its file).
  bool WaitWhilePaused();

  // Threads blocked in WaitWhilePaused on this job or on one of its parts right now. Once it
  // counts a thread, a Resume or Stop that follows reaches that thread's wait.
  int ParkedWorkers() const { return parked_.load(); }

  // For code that waits on something of its own (a child process, a condition) and wants to
  // be woken by Stop: register a std::stop_callback on it.
  std::stop_token Token() const { return source_.get_token(); }

 private:
  struct Wake {
    JobControl* control;
    void operator()() const noexcept;
  };
  struct Follow {  // the whole's stop reaches the part
    JobControl* part;
    void operator()() const noexcept { part->Stop(); }
  };
  // Counts a waiting thread on this job and its wholes, from before the wait until after it,
  // while the caller holds the mutex of the condition it waits on.
  class Parked;
  // Waits while the whole is paused, woken by this part's stop as well.
  bool WaitWhileWholePaused();

  std::stop_source source_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  JobControl* whole_ = nullptr;
  std::atomic<int> parked_{0};
  // Last: registered once everything they touch exists, and removed before it goes.
  std::stop_callback<Wake> wake_;
  std::optional<std::stop_callback<Follow>> follow_;
};

}  // namespace kest
