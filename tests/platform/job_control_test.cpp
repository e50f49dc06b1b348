// The control of one job: pausing, resuming and stopping, and stopping winning over pausing in
// whichever order the two arrive.

#include "platform/job_control.h"

#include <gtest/gtest.h>

#include <thread>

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

// A worker held at its checkpoint goes on after Resume, and ends its wait after Stop; either
// is pressed on another thread. A wait that missed the wake would hang the test.
TEST(JobControl, ResumeOrStopFromAnotherThreadEndsTheWait) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Stop" : "Resume");
    JobControl job;
    ASSERT_TRUE(job.Pause());
    bool waited = false;
    std::thread worker([&] { waited = job.WaitWhilePaused(); });
    if (stop) {
      job.Stop();
    } else {
      job.Resume();
    }
    worker.join();
    EXPECT_EQ(job.StopRequested(), stop);
    EXPECT_FALSE(job.IsPaused());
    (void)waited;  // true or false depending on whether the worker got there first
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

}  // namespace
}  // namespace kest
