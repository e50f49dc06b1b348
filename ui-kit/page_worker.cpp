#include "ui-kit/page_worker.h"

#include <QThread>

#include "platform/job_control.h"
#include "ui-kit/run_on_thread.h"

namespace kest::ui {

CPageWorker::CPageWorker(QObject* page) : page_(page) {}

CPageWorker::~CPageWorker() { Close(); }

void CPageWorker::Start(const std::function<Work(JobControl& job)>& prepare) {
  if (thread_) WaitServingReports(thread_.get(), page_);
  auto job = std::make_shared<JobControl>();
  job_ = job;
  running_ = true;
  thread_.reset(QThread::create([this, job, work = prepare(*job)] {
    work();
    RunOnThreadAndWait(page_, [this] { running_ = false; });
  }));
  thread_->start();
}

void CPageWorker::ForgetJob() { job_.reset(); }

bool CPageWorker::StopJob() {
  if (!job_) return false;
  job_->Stop();
  job_.reset();
  return true;
}

void CPageWorker::Report(const std::function<void()>& fn) {
  RunOnThreadAndWait(page_, [this, &fn] {
    if (!closed_) fn();
  });
}

void CPageWorker::Close() {
  // A paused job would wait for ever: stopping ends the wait, and the work runs to its end
  // while its last reports are served here and touch nothing.
  StopJob();
  closed_ = true;
  if (thread_) WaitServingReports(thread_.get(), page_);
}

}  // namespace kest::ui
