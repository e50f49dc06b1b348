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

// A part of a job (a download ahead of the run) is held while the whole is paused and goes on
// when it resumes; the whole's stop ends it, including its wait; its own stop ends only the
// part, even while the whole is paused.
TEST(JobControl, APartFollowsItsWholeAndStopsAlone) {
  enum class End { kWholeResumes, kWholeStops, kPartStops };
  for (End end : {End::kWholeResumes, End::kWholeStops, End::kPartStops}) {
    SCOPED_TRACE(static_cast<int>(end));
    JobControl whole;
    JobControl part(whole);
    EXPECT_FALSE(part.IsPaused());
    ASSERT_TRUE(whole.Pause());
    EXPECT_TRUE(part.IsPaused());
    std::thread worker([&] { part.WaitWhilePaused(); });
    switch (end) {
      case End::kWholeResumes: whole.Resume(); break;
      case End::kWholeStops: whole.Stop(); break;
      case End::kPartStops: part.Stop(); break;
    }
    worker.join();  // a wait that missed its wake would hang here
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
