#pragma once
// CVerManageDlg: the Ver. Management page. It lists the car kinds of which the card holds two
// versions or more, one row per kind: a check box (ticked), the kind's name and folder, a
// drop-down list of its versions on the card (newest first, the oldest chosen), the room the
// chosen version takes on the card, and the row's state. "Delete selected item(s)" deletes the
// chosen version of every ticked row (with none ticked, the status line says so), and the same
// button, reading "Stop" meanwhile, ends the deletion before its next row. Afterwards the card
// is listed again: each row keeps its tick and its version while that version is on the card
// (a version deleted leaves its row unticked, a kind new to the list comes unticked, a version
// that failed keeps its red state), and the status line names the versions that failed and
// says how much room the deletion freed and how much the card has free now.
//
// Modes (button 1001 follows them):
//   0  nothing listed yet   the first showing lists the card (asking for it when none is set)
//   1  ready                1001 "Delete selected item(s)" starts the deletion
//   2  deleting             1001 "Stop" stops it
//
// The listing and the deletion run on the page's worker and report to it (each report waits
// until the page handled it). While a listing runs, the delete and refresh buttons, the
// language box and the grid take no commands; while a deletion runs, the refresh button and
// the language box take none, and the grid stays open: the deletion reads a row's version when
// it reaches the row. The main window keeps the user on the page while either runs.
//
// Row r of the grid (from 1) shows record r - 1 of the car list, which is why the grid does not
// sort. A deletion works on the card that the list was made of.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui-kit/language_box.h"
#include "ui-kit/main_window_link.h"
#include "ui-kit/page_context.h"
#include "ui-kit/page_worker.h"
#include "catalogue/kest_car.h"
#include "report/version_reporter.h"
#include "versions/version_delete_thread.h"
#include "versions/version_rows.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kest::ui {

class CPackageGrid;
class CStatusLine;

class CVerManageDlg final : public QWidget, public CStoppablePage {
  Q_OBJECT

 public:
  enum Mode { kNotListed = 0, kReady = 1, kDeleting = 2 };

  // Grid columns.
  static constexpr int kNameColumn = 1;
  static constexpr int kPathColumn = 2;
  static constexpr int kVersionColumn = 3;
  static constexpr int kRoomColumn = 4;
  static constexpr int kStatusColumn = 5;

  CVerManageDlg(QWidget* parent, CMainWindowLink& mainWindow, PageContext context);

  // Button 1001: by mode, nothing, start the deletion, or stop it.
  void DeleteCommand();
  // Button 1024: the card (asked for when it is not set) listed again.
  void RefreshCommand();
  // CStoppablePage: the program quits; a deletion ends before its next row.
  void StopWork() override;

  // Checks the card folder (the card folder dialog when it is not usable; "sdpathnotset" or
  // "sdpathnotvalid" in the status line when that gives none), builds the empty grid and fills
  // the language box. True when the listing may not start.
  bool PrepareListing();
  // A row of `cells` (versions/version_rows.h), with the room of each version (`rooms`, in
  // the order of the versions), grey; a version that failed before red in the status column.
  void AddVersionRow(const VersionRowCells& cells, const std::vector<uint64_t>& rooms);
  // The rows built again from the car list: as a first listing makes them, or after a
  // deletion from the rows it left.
  void FillVersionGrid();
  void SetStatusLine(const QString& text);

  Mode mode() const { return mode_; }
  bool workerRunning() const { return worker_.Running(); }
  const std::vector<CKestCar>& cars() const { return cars_; }
  // The card the list was made of.
  const std::string& listedCard() const { return listed_card_; }
  const std::string& languageCode() const { return language_.code; }
  const std::string& languageId() const { return language_.id; }

  CStatusLine* statusLine() const { return status_; }             // 1020
  QProgressBar* progressBar() const { return progress_; }         // 1013
  QPushButton* deleteButton() const { return delete_button_; }    // 1001
  QPushButton* refreshButton() const { return refresh_button_; }  // 1024
  QComboBox* languageBox() const { return language_box_; }        // 1089
  CPackageGrid* grid() const { return grid_; }                    // 1071
  QLabel* cardLine() const { return card_line_; }  // the card listed and its free room

  // The text of a row state and its colour in the status column.
  static QString StateText(DeleteState state);
  static QColor StateColour(DeleteState state);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class ListReports;
  class DeleteReports;
  class PageRows;
  struct Deletion;
  // How a deletion went, read on its worker when it ended.
  struct Outcome {
    uint64_t freed = 0;
    uint64_t freeNow = 0;
    std::vector<FailedVersion> failed;
  };
  enum class Work { kNone, kListing, kDeleting };

  void FirstShow();
  // The card listed again (PrepareListing first), keeping what a deletion freed to show.
  void ListAgain();
  void BuildColumns();
  void OnLanguageChosen(int index);
  void StartListing();
  void StartDeletion();
  void StopDeletion();
  void ShowCardLine();
  void ShowRoomOfChoice(int row);

  // The reports, on the page's thread.
  void ShowProgress(int percent);
  void ListingEndedEarly();
  void ShowRowState(int row, DeleteState state);
  // `outcome` with the last one (index == rows) of a deletion that ran.
  void ShowRowsDone(int index, int rows, const Outcome* outcome = nullptr);
  void DeletionRefused(const std::string& why);
  void DeletionEnded();

  CMainWindowLink& main_window_;
  const PageContext context_;
  CStatusLine* status_ = nullptr;
  QLabel* language_label_ = nullptr;
  QComboBox* language_box_ = nullptr;
  CPackageGrid* grid_ = nullptr;
  QLabel* card_line_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QPushButton* delete_button_ = nullptr;
  QProgressBar* progress_ = nullptr;

  Mode mode_ = kNotListed;
  Work work_ = Work::kNone;  // what the worker does now
  bool setting_up_ = false;  // the first showing's listing is on its way
  ChosenLanguage language_;
  // The car list: the records the listing handed over, in order, and the room each of their
  // versions takes on the card.
  std::vector<CKestCar> cars_;
  std::vector<std::vector<uint64_t>> rooms_;
  std::string listed_card_;
  QString freed_text_;  // what the deletion freed, shown when the card is listed again
  // The rows as a deletion left them, for the listing that follows it (CellsForRecord).
  std::optional<std::vector<RowLeft>> rows_left_;
  CPageWorker worker_{this};  // the listing or the deletion
};

}  // namespace kest::ui
