#pragma once
// CPageRequest: a request that a page sends to the server at the user's command (a change of
// the member's details or of a password), run on a thread of its own so that the window stays
// drawn and its busy sign turns while the answer is on its way.
//
// The page sees the same order of effects as with a request on its own thread: it checks the
// input, starts the request, and handles the answer on its thread. Meanwhile page switching is
// locked (WorkStarted / WorkFinished of the main window, unlocked again before the answer is
// handled), and the page refuses a second command while Running(). A page destroyed while its
// request runs waits for it; the answer then reaches nobody.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QThread;
class QWidget;

namespace kest::ui {

class CMainWindowLink;

class CPageRequest final {
 public:
  // `mainWindow` may be null (a page outside the main window locks nothing).
  CPageRequest(QWidget* page, CMainWindowLink* mainWindow);
  ~CPageRequest();
  CPageRequest(const CPageRequest&) = delete;
  CPageRequest& operator=(const CPageRequest&) = delete;

  bool Running() const { return running_; }

  // Runs `request` on a worker thread; then `answered` with its result on the page's thread.
  // False, and nothing runs, while another request of this page runs.
  bool Start(std::function<int32_t()> request, std::function<void(int32_t)> answered);

 private:
  QWidget* page_;
  CMainWindowLink* main_window_;
  bool running_ = false;
  bool closing_ = false;  // the page is being destroyed: the answer touches nothing
  std::unique_ptr<QThread> worker_;
};

}  // namespace kest::ui
