#pragma once
// CPellPagexpress: the Update page. The user chooses the card's folder, the scanner's serial
// number and the data language, sees what the server offers beside the card's versions as a
// grid with one row per package, ticks rows, picks versions, and starts, pauses and resumes
// the update. The page owns the catalogue; the update search and the update run work on a
// worker thread of the page and report to it (each report waits until the page handled it).
//
// Page states (button 1001 follows them):
//   0  not set up yet           the first show sets it up and starts the first search
//   1  ready                    1001 "Update selected item(s)" starts the run
//   2  update running           1001 "Stop" pauses it
//   3  paused by the user       1001 "Continue" resumes it
//   4  paused for lack of room  1001 "Continue" resumes it once the card has room
// The progress reaching 100 % brings any state back to 1.
//
// Everything the workers say to the main window (work started and finished) goes through the
// page too, so a page that is destroyed while its worker runs stops the worker, serves its
// last reports and lets them touch nothing.

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "app/ui/controls/main_window_link.h"
#include "app/ui/controls/page_worker.h"
#include "catalogue/kest_product.h"
#include "update/transfer_meter.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kest {
class JobControl;
}

namespace kest::ui {

class CBusySign;
class CComboCompletion;
class CPackageGrid;
class CPageRequest;
class CStatusLine;

class CPellPagexpress final : public QWidget, public CStoppablePage {
  Q_OBJECT

 public:
  enum State { kNotSetUp = 0, kReady = 1, kRunning = 2, kPausedByUser = 3, kPausedForRoom = 4 };
  // Row codes of the status column: the run's states 1 to 7 and the page's own "stopped".
  static constexpr int kStoppedCode = 8;

  // Grid columns.
  static constexpr int kNameColumn = 1;
  static constexpr int kPathColumn = 2;
  static constexpr int kVersionColumn = 3;
  static constexpr int kStatusColumn = 4;

  CPellPagexpress(QWidget* parent, CMainWindowLink& mainWindow);
  ~CPellPagexpress() override;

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

  State state() const { return state_; }
  bool gridReady() const { return grid_ready_; }
  bool workerRunning() const { return worker_.Running(); }
  const CKestProduct& catalogue() const { return catalogue_; }
  // The language code and id of the language box's entry ("EN", "1").
  const std::string& languageCode() const { return language_code_; }
  const std::string& languageId() const { return language_id_; }

  CStatusLine* statusLine() const { return status_; }             // 1020
  QProgressBar* progressBar() const { return progress_; }         // 1013
  QLabel* transferLine() const { return transfer_; }              // the moving bytes
  QPushButton* updateButton() const { return update_button_; }    // 1001
  QPushButton* refreshButton() const { return refresh_button_; }  // 1024
  QComboBox* languageBox() const { return language_box_; }        // 1029
  CComboCompletion* serialBox() const { return serial_box_; }     // 1104
  QLineEdit* filterEdit() const { return filter_edit_; }          // 1095
  QPushButton* searchButton() const { return search_button_; }    // 1096
  QLineEdit* cardEdit() const { return card_edit_; }              // 1097
  QPushButton* browseButton() const { return browse_button_; }    // 1098
  QPushButton* setButton() const { return set_button_; }          // 1100
  CPackageGrid* grid() const { return grid_; }                    // 1071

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
  void TakeLanguageOfEntry(int index);
  void OnLanguageChosen(int index);
  void OnSerialChosen();
  void FillGridFromCatalogue(const QString& filter = {});
  bool CardFolderUsable() const;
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
  void ShowTransferProgress(int row, uint64_t received, uint64_t total);
  void ShowTransferLine();
  void ShowTransferFromCache(int row);  // the line ends "· from cache"
  void ShowTransfer(const QString& text);

  CMainWindowLink& main_window_;
  CStatusLine* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* transfer_ = nullptr;
  QPushButton* update_button_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QLabel* language_label_ = nullptr;
  QComboBox* language_box_ = nullptr;
  QLabel* serial_label_ = nullptr;
  CComboCompletion* serial_box_ = nullptr;
  QLabel* filter_label_ = nullptr;
  QLineEdit* filter_edit_ = nullptr;
  QPushButton* search_button_ = nullptr;
  QLabel* card_label_ = nullptr;
  QLineEdit* card_edit_ = nullptr;
  QPushButton* browse_button_ = nullptr;
  QPushButton* set_button_ = nullptr;
  CPackageGrid* grid_ = nullptr;
  CBusySign* busy_ = nullptr;
  std::unique_ptr<CPageRequest> languages_request_;  // a new scanner's package languages

  CKestProduct catalogue_;
  State state_ = kNotSetUp;
  bool grid_ready_ = false;
  std::string language_code_;
  std::string language_id_;
  int last_row_code_ = 0;  // the last code 1 or 2 shown: what a resumed row shows again
  int working_row_ = 0;    // the grid row that shows code 1 or 2 now (0: none)
  int paused_row_ = 0;     // the row shown "stopped" while the user pauses
  bool failure_flag_ = false;
  bool starting_ = false;    // a start waits for the folder dialog
  bool setting_up_ = false;  // the first show's set-up is on its way
  uint64_t pending_bytes_ = 0;  // the room of the staged files the run waits to have
  QString row_note_;  // the row's reason or warning, shown with the percentage until the next
  TransferMeter meter_;         // the speed of the package on its way
  int transfer_row_ = 0;        // the row whose package the transfer line shows (0: none)
  uint64_t transfer_received_ = 0;
  uint64_t transfer_total_ = 0;
  int cached_row_ = 0;  // the row whose package came from the package cache (0: none)
  QElapsedTimer clock_;

  // The control of the job on the worker while the page records one (until its 100 %); the
  // worker holds it too, until it has ended.
  std::shared_ptr<JobControl> job_;
  std::string run_card_;         // the card the run works on
  CPageWorker worker_{this};  // the search or the run
};

}  // namespace kest::ui
