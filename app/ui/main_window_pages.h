#pragma once
// The seam between the main window and its pages. The main window creates its four pages once,
// through these factories, as children of itself; a factory that is not set gives an empty
// page. app/ui/standard_pages.cpp fills them with the program's pages; the Update and
// Ver. Management pages plug in there.
//
// What every page does:
//   - it lays its controls out in template coordinates and installs the proportional layout
//     (ui-kit/proportional_layout.h) at the end of its initialisation;
//   - it keeps every text whole in every interface language (ui-kit/text_fit.h): once its
//     controls exist it calls KeepTextsFitted(this), and KeepLabelColumnFitted(...) for the
//     labels of each form column (right-aligned labels beside their fields), so that a long
//     German or Russian caption shrinks or its column grows instead of being cut;
//   - it installs the keyboard rule (ui-kit/page_key_filter.h);
//   - it shows the busy sign (ui-kit/busy_sign.h) beside the button that started work on
//     the server, and runs a request that the user waits for on a worker (a CPageRequest of
//     ui-kit/page_request.h, or a worker of its own), so that the window stays drawn.
//
// What a page with a worker does:
//   - it keeps the CMainWindowLink it was created with and calls WorkStarted() / WorkFinished()
//     (1234 / 1235) around its work; the calls may come from the worker thread;
//   - it runs its jobs on a CPageWorker (ui-kit/page_worker.h), which makes one
//     kest::JobControl for every job and keeps it until that work has ended; the page hands it
//     in the job's inputs with everything else the job needs (from its PageContext: the card
//     folder, TakeJobSession, the server access; lastProductInfoID), and pauses, resumes and
//     stops that job through it alone;
//   - its worker reports to the page with RunOnThreadAndWait(page, ...), never by posting;
//   - the Update and Ver. Management pages implement CStoppablePage: the main window calls
//     StopWork() when the program quits while that page is current, and the page stops its
//     job's control;
//   - when it goes, its worker ends: a CPageWorker member stops its job and closes it by
//     itself; a thread of the page's own ends with WaitServingReports(thread, page) and a flag
//     that makes late reports touch nothing (see account/ui/user_login.cpp).

#include <QWidget>

#include <functional>

#include "ui-kit/main_window_link.h"

namespace kest::ui {

using PageFactory = std::function<QWidget*(QWidget* parent, CMainWindowLink& mainWindow)>;

struct MainWindowPages {
  PageFactory home;      // dialog 131, tab 1000: login and member details
  PageFactory expert;    // dialog 134, tab 1005: update; may implement CStoppablePage
  PageFactory password;  // dialog 168, tab 1004
  PageFactory versions;  // dialog 104, tab 1008; may implement CStoppablePage
};

// A page with nothing on it yet.
class CEmptyPage final : public QWidget {
 public:
  explicit CEmptyPage(QWidget* parent = nullptr) : QWidget(parent) {}
};

}  // namespace kest::ui
