#pragma once
// CPellPagexpress: the Update page. The user chooses the card's folder, the scanner's serial
// number and the data language, sees what the server offers beside the card's versions as a
// grid with one row per package, ticks rows, picks versions, and starts, pauses and resumes
// the update. The page owns the catalogue; the update search and the update run work on a
// worker thread of the page and report to it (each report waits until the page handled it).
//
// The page's state is its button 1001's (update_button.h); the first show sets the page up and
// starts the first search. Its files, by role: update_page_layout.h places the controls,
// update_button.h is the button's state machine, update_page_reports.h the workers' report
// adapters, transfer_line_view.h the line of the package on its way; this file holds the
// commands and starts the work. It gets what it needs of the program as a PageContext.
//
// Everything the workers say to the main window (work started and finished) goes through the
// page too, so a page that is destroyed while its worker runs stops the worker, serves its
// last reports and lets them touch nothing.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/kest_product.h"
#include "ui-kit/language_box.h"
#include "ui-kit/main_window_link.h"
#include "ui-kit/page_context.h"
#include "ui-kit/page_request.h"
#include "ui-kit/page_worker.h"
#include "update/ui/transfer_line_view.h"
#include "update/ui/update_button.h"
#include "update/ui/update_page_layout.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kest::ui {

class CBusySign;

class CPellPagexpress final : public QWidget, public CStoppablePage {
  Q_OBJECT

 public:
  using State = UpdateButton::State;
  static constexpr State kNotSetUp = UpdateButton::kNotSetUp;
  static constexpr State kReady = UpdateButton::kReady;
  static constexpr State kRunning = UpdateButton::kRunning;
  static constexpr State kPausedByUser = UpdateButton::kPausedByUser;
  static constexpr State kPausedForRoom = UpdateButton::kPausedForRoom;
  // Row codes of the status column: the run's states 1 to 7 and the page's own "stopped".
  static constexpr int kStoppedCode = 8;

  // Grid columns.
  static constexpr int kNameColumn = 1;
  static constexpr int kPathColumn = 2;
  static constexpr int kVersionColumn = 3;
  static constexpr int kStatusColumn = 4;

  CPellPagexpress(QWidget* parent, CMainWindowLink& mainWindow, PageContext context);

  // Button 1001: start, pause, resume, by page state.
  void UpdateCommand();
  // Button 1024: a new search.
  void RefreshCommand();
  // Button 1096 (and Enter in the filter field): the rows whose name holds the filter text.
  void FilterCommand();
  // Button 1098: the folder browser; a usable folder becomes the card and is searched.
  void BrowseCommand();
  // CStoppablePage: the program quits; a running or paused update ends.
  void StopWork() override;

  State state() const { return button_.state(); }
  bool gridReady() const { return grid_ready_; }
  bool workerRunning() const { return worker_.Running(); }
  const CKestProduct& catalogue() const { return catalogue_; }
  // The language code and id of the language box's entry ("EN", "1").
  const std::string& languageCode() const { return language_.code; }
  const std::string& languageId() const { return language_.id; }

  CStatusLine* statusLine() const { return ui_.status; }
  QProgressBar* progressBar() const { return ui_.progress; }
  QLabel* transferLine() const { return ui_.transfer; }
  QPushButton* updateButton() const { return ui_.updateButton; }
  QPushButton* refreshButton() const { return ui_.refreshButton; }
  QComboBox* languageBox() const { return ui_.languageBox; }
  CComboCompletion* serialBox() const { return ui_.serialBox; }
  QLineEdit* filterEdit() const { return ui_.filterEdit; }
  QPushButton* searchButton() const { return ui_.searchButton; }
  QLineEdit* cardEdit() const { return ui_.cardEdit; }
  QPushButton* browseButton() const { return ui_.browseButton; }
  QPushButton* setButton() const { return ui_.setButton; }
  CPackageGrid* grid() const { return ui_.grid; }

  // The status column's text of a row code (1 to 8), and its colour.
  static QString RowCodeText(int code);
  static QColor RowCodeColour(int code);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class SearchReports;
  class RunReports;

  void FirstShow();
  void BuildColumns();
  void FillLanguageBox();
  // The button's state moves, and its text follows.
  void Button(UpdateButton::Event event);
  // What the transfer line calls the package of a grid row ("Audi V5.30").
  std::optional<std::string> PackageOfRow(int row) const;
  void OnLanguageChosen(int index);
  void OnSerialChosen();
  void FillGridFromCatalogue(const QString& filter = {});
  // The folder dialog; true when the card folder was set to the answer (its free space is
  // checked and the path shown when it passes).
  bool AskForCardFolder(bool& roomOk);
  void StartSearch();
  void StartRun();
  void Pause();
  void Resume();
  void ContinueAfterFullCard();

  // The reports, on the page's thread.
  void ShowStatus(const QString& text);
  void ShowProgress(int percent);
  void ShowRowsDone(int done);
  void ShowRowCode(int row, int code);
  void OnCardFull(int row, uint64_t pendingBytes);
  // Why a row failed, or a warning of a row: in the status line until the next row's end.
  void ShowRowNote(const QString& text);
  // "sdspacetooless" with how much room is needed and free now.
  QString FullCardText() const;
  void LeaveBusyState();

  CMainWindowLink& main_window_;
  const PageContext context_;
  const UpdatePageControls ui_;
  CTransferLineView transfer_line_;
  CBusySign* busy_ = nullptr;
  std::unique_ptr<CPageRequest> languages_request_;  // a new scanner's package languages

  CKestProduct catalogue_;
  UpdateButton button_;
  bool grid_ready_ = false;
  ChosenLanguage language_;
  int last_row_code_ = 0;  // the last code 1 or 2 shown: what a resumed row shows again
  int working_row_ = 0;    // the grid row that shows code 1 or 2 now (0: none)
  int paused_row_ = 0;     // the row shown "stopped" while the user pauses
  bool failure_flag_ = false;
  bool starting_ = false;    // a start waits for the folder dialog
  bool setting_up_ = false;  // the first show's set-up is on its way
  uint64_t pending_bytes_ = 0;  // the room of the staged files the run waits to have
  QString row_note_;  // the row's reason or warning, shown with the percentage until the next
  std::string run_card_;  // the card the run works on
  // The search or the run, with its job's control, which the page follows until its 100 %.
  CPageWorker worker_{this};
};

}  // namespace kest::ui
