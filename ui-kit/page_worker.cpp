#include "ui-kit/page_worker.h"

#include <QThread>

#include "ui-kit/run_on_thread.h"

namespace kest::ui {

CPageWorker::CPageWorker(QObject* page) : page_(page) {}

CPageWorker::~CPageWorker() { Close(); }

void CPageWorker::Start(std::function<void()> work) {
  if (thread_) WaitServingReports(thread_.get(), page_);
  running_ = true;
  thread_.reset(QThread::create([this, work = std::move(work)] {
    work();
    RunOnThreadAndWait(page_, [this] { running_ = false; });
  }));
  thread_->start();
}

void CPageWorker::Report(const std::function<void()>& fn) {
  RunOnThreadAndWait(page_, [this, &fn] {
    if (!closed_) fn();
  });
}

void CPageWorker::Close() {
  closed_ = true;
  if (thread_) WaitServingReports(thread_.get(), page_);
}

}  // namespace kest::ui
