#pragma once
// CPageWorker: the worker thread of a page that runs long work (the Update page's search and
// run, the Ver. Management page's listing and deletion), one job at a time, and the control of
// that job. The work reports to the page through Report, which runs a call on the page's
// thread and waits until it has run there (RunOnThreadAndWait).
//
// Every job has a control of its own (platform/job_control.h), made here when the job starts:
// the worker keeps it until the work has returned, the page reaches it through job() until it
// forgets it (ForgetJob, once the work reported its end) or stops it (StopJob).
//
// A page destroyed while its worker runs has its job stopped and the worker closed by this
// object: from then on the reports touch nothing, and the page waits for the thread to end
// while serving the reports it sends, so that a worker blocked in a report can go on.

#include <functional>
#include <memory>

class QObject;
class QThread;

namespace kest {
class JobControl;
}

namespace kest::ui {

class CPageWorker final {
 public:
  explicit CPageWorker(QObject* page);
  ~CPageWorker();  // closes the worker
  CPageWorker(const CPageWorker&) = delete;
  CPageWorker& operator=(const CPageWorker&) = delete;

  // The work of a job, run on the worker's thread.
  using Work = std::function<void()>;

  // Makes the control of a new job, which `prepare` hands in the job's inputs on the page's
  // thread, and runs the work it returns on a new thread. The last work has ended or is about
  // to (it has sent the report that ended the page's busy state): its last reports are served
  // while the page waits for its thread to end. Call it on the page's thread, never from
  // inside a report.
  void Start(const std::function<Work(JobControl& job)>& prepare);

  // The control of the job the page still follows; null when none.
  JobControl* job() const { return job_.get(); }
  // The page is done with the job (its work reported its end); the worker still holds it.
  void ForgetJob();
  // Stops the job the page follows and forgets it; false when it followed none.
  bool StopJob();

  // From Start until the work has returned, as the page's thread sees it.
  bool Running() const { return running_; }

  // A report of the work, from the worker's thread: runs `fn` on the page's thread and returns
  // after it ran there. Once the worker is closed, `fn` does not run.
  void Report(const std::function<void()>& fn);

  // Stops the job, and reports touch nothing from now on; returns when the thread has ended.
  void Close();
  bool closed() const { return closed_; }

 private:
  QObject* page_;
  std::shared_ptr<JobControl> job_;
  std::unique_ptr<QThread> thread_;
  bool running_ = false;
  bool closed_ = false;
};

}  // namespace kest::ui
