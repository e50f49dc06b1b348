#pragma once
// CPageWorker: the worker thread of a page that runs long work (the Update page's search and
// run, the Ver. Management page's listing and deletion), one piece of work at a time. The work
// reports to the page through Report, which runs a call on the page's thread and waits until
// it has run there (RunOnThreadAndWait).
//
// A page destroyed while its worker runs stops the work's job first and then closes the
// worker: from then on its reports touch nothing, and the page waits for the thread to end
// while serving the reports it sends, so that a worker blocked in a report can go on.

#include <functional>
#include <memory>

class QObject;
class QThread;

namespace kest::ui {

class CPageWorker final {
 public:
  explicit CPageWorker(QObject* page);
  ~CPageWorker();  // closes the worker
  CPageWorker(const CPageWorker&) = delete;
  CPageWorker& operator=(const CPageWorker&) = delete;

  // Runs `work` on a new thread. The last work has ended or is about to (it has sent the
  // report that ended the page's busy state): its last reports are served while the page
  // waits for its thread to end. Call it on the page's thread, never from inside a report.
  void Start(std::function<void()> work);

  // From Start until the work has returned, as the page's thread sees it.
  bool Running() const { return running_; }

  // A report of the work, from the worker's thread: runs `fn` on the page's thread and returns
  // after it ran there. Once the worker is closed, `fn` does not run.
  void Report(const std::function<void()>& fn);

  // Reports touch nothing from now on; returns when the thread has ended.
  void Close();
  bool closed() const { return closed_; }

 private:
  QObject* page_;
  std::unique_ptr<QThread> thread_;
  bool running_ = false;
  bool closed_ = false;
};

}  // namespace kest::ui
