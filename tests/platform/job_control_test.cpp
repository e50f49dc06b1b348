// The control of one job: pausing, resuming and stopping, and stopping winning over pausing in
// whichever order the two arrive.

#include "platform/job_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/event_wait.h"

namespace kest {
namespace {

TEST(JobControl, AFreshJobRunsAndAStoppedOneNeverWaits) {
  JobControl job;
  EXPECT_FALSE(job.IsPaused());
  EXPECT_FALSE(job.WaitWhilePaused());  // nothing to wait for

  job.Stop();
  job.Stop();  // a second press changes nothing
  EXPECT_TRUE(job.StopRequested());
  EXPECT_TRUE(job.Token().stop_requested());
  EXPECT_FALSE(job.Pause());  // a pause after the stop must not hold the job again
  EXPECT_FALSE(job.IsPaused());
  EXPECT_FALSE(job.WaitWhilePaused());
}

TEST(JobControl, StopAfterPauseLeavesNothingToWaitFor) {
  JobControl job;
  EXPECT_TRUE(job.Pause());
  EXPECT_TRUE(job.IsPaused());
  job.Stop();
  EXPECT_FALSE(job.IsPaused());
  EXPECT_FALSE(job.WaitWhilePaused());
}

// A worker at a checkpoint of `job` (a part of `whole`, when given) on a thread of its own.
// It ends however the test went: the destructor stops and resumes the job and its whole, which
// wake it in different ways, before it joins the thread.
class CheckpointWorker final {
 public:
  explicit CheckpointWorker(JobControl& job, JobControl* whole = nullptr)
      : job_(job), whole_(whole), thread_([this] {
          waited_ = job_.WaitWhilePaused();
          ended_ = true;
        }) {}
  ~CheckpointWorker() {
    job_.Stop();
    job_.Resume();
    if (whole_) whole_->Resume();
    thread_.join();
  }
  // Whether it ended within the guard; a wait that missed its wake never ends by itself.
  bool Ended() { return test::WaitUntil([this] { return ended_.load(); }); }
  bool waited() const { return waited_; }

 private:
  JobControl& job_;
  JobControl* whole_;
  std::atomic<bool> waited_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

// Waits until `n` threads are held at the checkpoints of `job`: a Resume or Stop that follows
// must wake them, however the threads were scheduled.
bool Parked(const JobControl& job, int n) {
  return test::WaitUntil([&] { return job.ParkedWorkers() == n; });
}

// A worker held at its checkpoint goes on after Resume, and ends its wait after Stop; either
// is pressed on another thread once the worker is held.
TEST(JobControl, ResumeOrStopFromAnotherThreadEndsTheWait) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Stop" : "Resume");
    JobControl job;
    ASSERT_TRUE(job.Pause());
    CheckpointWorker worker(job);
    ASSERT_TRUE(Parked(job, 1));
    if (stop) {
      job.Stop();
    } else {
      job.Resume();
    }
    ASSERT_TRUE(worker.Ended()) << "the wake did not reach the held worker";
    EXPECT_TRUE(worker.waited());
    EXPECT_EQ(job.ParkedWorkers(), 0);
    EXPECT_EQ(job.StopRequested(), stop);
    EXPECT_FALSE(job.IsPaused());
  }
}

// The pauses of one job never hold another: each front end holds the control of its own job.
TEST(JobControl, JobsAreIndependent) {
  JobControl run, login;
  ASSERT_TRUE(run.Pause());
  EXPECT_FALSE(login.IsPaused());
  EXPECT_FALSE(login.WaitWhilePaused());
  login.Stop();
  EXPECT_FALSE(run.StopRequested());
  EXPECT_TRUE(run.IsPaused());
  run.Resume();
  EXPECT_FALSE(run.WaitWhilePaused());
}

// Many pauses and a stop racing with a worker that passes its checkpoints: the worker always
// gets to its end (ThreadSanitizer watches the same test for data races).
TEST(JobControl, StopEndsAWorkerThatIsPausedAgainAndAgain) {
  JobControl job;
  std::thread worker([&] {
    while (!job.StopRequested()) job.WaitWhilePaused();
  });
  for (int i = 0; i < 1000; ++i) {
    job.Pause();
    job.Resume();
  }
  job.Pause();
  job.Stop();
  worker.join();
  EXPECT_FALSE(job.Pause());
}

// A part of a job (a download ahead of the run) is held while the whole is paused and goes on
// when it resumes; the whole's stop ends it, including its wait; its own stop ends only the
// part, even while the whole is paused. A held part counts on its whole as well.
TEST(JobControl, APartFollowsItsWholeAndStopsAlone) {
  enum class End { kWholeResumes, kWholeStops, kPartStops };
  for (End end : {End::kWholeResumes, End::kWholeStops, End::kPartStops}) {
    SCOPED_TRACE(static_cast<int>(end));
    JobControl whole;
    JobControl part(whole);
    EXPECT_FALSE(part.IsPaused());
    ASSERT_TRUE(whole.Pause());
    EXPECT_TRUE(part.IsPaused());
    CheckpointWorker worker(part, &whole);
    ASSERT_TRUE(Parked(part, 1));
    EXPECT_EQ(whole.ParkedWorkers(), 1);
    switch (end) {
      case End::kWholeResumes: whole.Resume(); break;
      case End::kWholeStops: whole.Stop(); break;
      case End::kPartStops: part.Stop(); break;
    }
    ASSERT_TRUE(worker.Ended()) << "the wake did not reach the held part";
    EXPECT_TRUE(worker.waited());
    EXPECT_EQ(whole.ParkedWorkers(), 0);
    EXPECT_EQ(part.StopRequested(), end != End::kWholeResumes);
    EXPECT_EQ(whole.StopRequested(), end == End::kWholeStops);
    EXPECT_EQ(whole.IsPaused(), end == End::kPartStops);
    EXPECT_FALSE(part.IsPaused());
    EXPECT_FALSE(part.WaitWhilePaused());
  }
  JobControl stopped;
  stopped.Stop();
  JobControl late_part(stopped);  // a part of a job stopped already is stopped from the start
  EXPECT_TRUE(late_part.StopRequested());
}

}  // namespace
}  // namespace kest
