#include "ui-kit/page_request.h"

#include <QThread>
#include <QWidget>

#include "ui-kit/main_window_link.h"
#include "ui-kit/run_on_thread.h"

namespace kest::ui {

CPageRequest::CPageRequest(QWidget* page, CMainWindowLink* mainWindow)
    : page_(page), main_window_(mainWindow) {}

CPageRequest::~CPageRequest() {
  closing_ = true;
  if (worker_) WaitServingReports(worker_.get(), page_);
}

bool CPageRequest::Start(std::function<int32_t()> request,
                         std::function<void(int32_t)> answered) {
  if (running_) return false;
  if (worker_) worker_->wait();  // the last worker has handed over its answer and is ending
  running_ = true;
  if (main_window_) main_window_->WorkStarted();
  worker_.reset(QThread::create([this, request = std::move(request),
                                 answered = std::move(answered)] {
    const int32_t result = request();
    RunOnThreadAndWait(page_, [this, result, &answered] {
      if (!closing_) {
        if (main_window_) main_window_->WorkFinished();
        answered(result);
      }
      // Only now: a command given while the answer's box is open must not start a request
      // (the next Start waits for this worker, which waits for this call to return).
      running_ = false;
    });
  }));
  worker_->start();
  return true;
}

}  // namespace kest::ui
