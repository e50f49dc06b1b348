#pragma once
// The Update page's two report adapters: what the update search and the update run report,
// each handled on the page's thread while the worker waits (CPageWorker::Report). Included
// only by the page, whose inner classes they are.

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "report/work_reporter.h"
#include "ui-kit/message_box.h"
#include "ui-kit/ui_text.h"
#include "update/ui/pell_page_express.h"

namespace kest::ui {

class CPellPagexpress::SearchReports final : public SearchReporter {
 public:
  explicit SearchReports(CPellPagexpress* page) : page_(page) {}

  void WorkStarted() override {
    OnPage([this] { page_->main_window_.WorkStarted(); });
  }
  void WorkFinished() override {
    OnPage([this] { page_->main_window_.WorkFinished(); });
  }
  void WorkerEnded() override {}  // 1033: the page does nothing
  void StatusText(const std::string& text) override {
    OnPage([this, &text] { page_->ShowStatus(Q(text)); });
  }
  void Progress(int percent) override {
    OnPage([this, percent] { page_->ShowProgress(percent); });
  }
  void ProItemFound(const CKestProItem& item) override {
    OnPage([this, &item] { page_->catalogue_.proItems.push_back(item); });
  }
  void CarsFound(std::span<CKestCar> cars) override {
    OnPage([this, cars] {
      for (CKestCar& car : cars) page_->catalogue_.cars.push_back(std::move(car));
    });
  }
  void CarKindsArriving(size_t count) override {
    OnPage([this, count] {
      page_->catalogue_.cars.reserve(page_->catalogue_.cars.size() + count);
    });
  }
  void ClearGridReady() override {
    OnPage([this] { page_->grid_ready_ = false; });
  }
  void FillGrid() override {
    OnPage([this] {
      page_->FillGridFromCatalogue();
      page_->grid_ready_ = true;
    });
  }

 private:
  void OnPage(const std::function<void()>& fn) { page_->worker_.Report(fn); }

  CPellPagexpress* page_;
};

class CPellPagexpress::RunReports final : public RunReporter {
 public:
  explicit RunReports(CPellPagexpress* page) : page_(page) {}

  void WorkStarted() override {
    OnPage([this] { page_->main_window_.WorkStarted(); });
  }
  void WorkFinished() override {
    OnPage([this] { page_->main_window_.WorkFinished(); });
  }
  void WorkerEnded() override {}
  void StatusText(const std::string& text) override {
    OnPage([this, &text] { page_->ShowStatus(Q(text)); });
  }
  void Progress(int percent) override {
    OnPage([this, percent] {
      page_->ShowProgress(percent);
      page_->main_window_.WorkProgress(percent);
    });
  }
  void RowStatusChanged(int row, RowStatus status) override {
    OnPage([this, row, status] { page_->ShowRowCode(row, static_cast<int>(status)); });
  }
  void RowsDone(int done, int total) override {
    OnPage([this, done, total] {
      page_->ShowRowsDone(done);
      page_->main_window_.WorkProgress(RunPercent(done, total));
    });
  }
  void CardFull(int row, uint64_t pending_bytes) override {
    OnPage([this, row, pending_bytes] { page_->OnCardFull(row, pending_bytes); });
  }
  void RowFailureReason(int, const std::string& reason) override {
    OnPage([this, &reason] { page_->ShowRowNote(Q(reason)); });
  }
  void RowWarning(int, const std::string& text) override {
    OnPage([this, &text] { page_->ShowRowNote(Q(text)); });
  }
  void TransferProgress(int row, uint64_t received, uint64_t total) override {
    OnPage([this, row, received, total] { page_->transfer_line_.Progress(row, received, total); });
  }
  void TransferFromCache(int row) override {
    OnPage([this, row] { page_->transfer_line_.FromCache(row); });
  }
  void ShowClosingMessage(ClosingMessage message,
                          const std::vector<std::string>& reasons) override {
    OnPage([this, message, &reasons] {
      // The run's own verdict (it also knows of rows a stop left untried, a card another run
      // holds or one that went away); a row the page saw fail is never "completed".
      const char* key = message == ClosingMessage::kCompleted && page_->failure_flag_
                            ? ClosingMessageKey(ClosingMessage::kPleaseRetry)
                            : ClosingMessageKey(message);
      // Then why, so that the user knows what to do about it.
      QString text = Tr(key);
      for (const std::string& reason : reasons) text += QStringLiteral("\n\n") + Q(reason);
      page_->main_window_.WorkOutcome(text.toStdString());
      ShowPlain(page_, text);
    });
  }

 private:
  void OnPage(const std::function<void()>& fn) { page_->worker_.Report(fn); }

  CPellPagexpress* page_;
};

}  // namespace kest::ui
