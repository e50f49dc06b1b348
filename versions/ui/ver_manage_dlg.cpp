#include "versions/ui/ver_manage_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>

#include "ui-kit/kest_select.h"
#include "ui-kit/language_box.h"
#include "ui-kit/message_box.h"
#include "ui-kit/package_grid.h"
#include "ui-kit/package_page.h"
#include "ui-kit/page_key_filter.h"
#include "ui-kit/proportional_layout.h"
#include "ui-kit/run_on_thread.h"
#include "ui-kit/status_line.h"
#include "ui-kit/text_fit.h"
#include "ui-kit/ui_style.h"
#include "ui-kit/ui_text.h"
#include "card/card_folder.h"
#include "platform/job_control.h"
#include "platform/text.h"
#include "settings/language_table.h"
#include "server/package_languages.h"
#include "versions/version_delete_thread.h"
#include "versions/version_folder.h"
#include "versions/version_list_thread.h"
#include "versions/version_rows.h"

namespace kest::ui {

namespace {

// The grid is as wide as the Update page's: its text columns give room to the column of the
// room a version takes.
const QList<int> kColumnWidths = {125, 216, 216, 216, 150, 216};

}  // namespace

// ---- The workers' reports, each handled on the page's thread while the worker waits ----

class CVerManageDlg::ListReports final : public ListingReporter {
 public:
  ListReports(CVerManageDlg* page, std::string card) : page_(page), card_(std::move(card)) {}

  void WorkStarted() override {
    OnPage([this] { page_->main_window_.WorkStarted(); });
  }
  void WorkFinished() override {
    OnPage([this] { page_->main_window_.WorkFinished(); });
  }
  void WorkerEnded() override {
    OnPage([this] { page_->ListingEndedEarly(); });
  }
  void StatusText(const std::string& text) override {
    OnPage([this, &text] { page_->SetStatusLine(Q(text)); });
  }
  void Progress(int percent) override {
    OnPage([this, percent] { page_->ShowProgress(percent); });
  }
  void CarFound(const CKestCar& car) override {
    // Measured here, on the worker.
    std::vector<uint64_t> rooms = VersionRooms(card_, car);
    OnPage([this, &car, &rooms] {
      page_->cars_.push_back(car);
      page_->rooms_.push_back(std::move(rooms));
    });
  }
  void FillGrid() override {
    OnPage([this] { page_->FillVersionGrid(); });
  }
  void ShowMessage(const std::string& text) override {
    OnPage([this, &text] { ShowInformation(page_, Q(text)); });
  }

 private:
  void OnPage(const std::function<void()>& fn) { page_->worker_.Report(fn); }

  CVerManageDlg* page_;
  std::string card_;
};

class CVerManageDlg::DeleteReports final : public DeleteReporter {
 public:
  DeleteReports(CVerManageDlg* page, std::string card) : page_(page), card_(std::move(card)) {}

  void WorkStarted() override {
    OnPage([this] { page_->main_window_.WorkStarted(); });
  }
  void WorkFinished() override {
    OnPage([this] { page_->main_window_.WorkFinished(); });
  }
  void WorkerEnded() override {
    OnPage([this] { page_->DeletionEnded(); });
  }
  void StatusText(const std::string& text) override {
    OnPage([this, &text] { page_->SetStatusLine(Q(text)); });
  }
  void Progress(int percent) override {
    OnPage([this, percent] { page_->ShowProgress(percent); });
  }
  void RowStateChanged(int row, DeleteState state) override {
    OnPage([this, row, state] { page_->ShowRowState(row, state); });
  }
  void RowsDone(int index, int rows) override {
    if (index >= rows && thread_ && thread_->CardRefused()) {
      OnPage([this, why = thread_->Refusal()] { page_->DeletionRefused(why); });
      return;
    }
    if (index < rows || !thread_) {
      OnPage([this, index, rows] { page_->ShowRowsDone(index, rows); });
      return;
    }
    // The deletion is over: how it went, and what the card has free now, read on the worker.
    Outcome outcome{thread_->RoomFreed(), GetCardFreeSpace(card_), thread_->FailedVersions()};
    OnPage([this, index, rows, &outcome] { page_->ShowRowsDone(index, rows, &outcome); });
  }

  // The engine these reports come from: it knows whether another job held the card.
  void Watch(const VersionDeleteThread* thread) { thread_ = thread; }

 private:
  void OnPage(const std::function<void()>& fn) { page_->worker_.Report(fn); }

  CVerManageDlg* page_;
  std::string card_;
  const VersionDeleteThread* thread_ = nullptr;
};

// The grid as the deletion reads it: on the page's thread, the grid as the user left it. Also
// while the page is being destroyed, so that the row under way is finished: the grid goes only
// after the worker has ended.
class CVerManageDlg::PageRows final : public VersionRows {
 public:
  explicit PageRows(CVerManageDlg* page) : page_(page) {}

  bool IsTicked(int row) override {
    bool ticked = false;
    RunOnThreadAndWait(page_, [this, row, &ticked] {
      ticked = page_->grid_->model()->IsChecked(row - 1);
    });
    return ticked;
  }
  std::string ChosenVersion(int row) override {
    std::string version;
    RunOnThreadAndWait(page_, [this, row, &version] {
      version = S(page_->grid_->model()->Text(row - 1, kVersionColumn));
    });
    return version;
  }

 private:
  CVerManageDlg* page_;
};

// What a deletion holds while it runs: its reports, the grid, and the engine, which takes the
// ticks of the rows when it is made (on the page's thread).
struct CVerManageDlg::Deletion {
  Deletion(CVerManageDlg* page, const std::vector<CKestCar>& cars, DeleteInputs inputs)
      : reports(page, inputs.cardFolder),
        rows(page),
        thread(cars, rows, reports, std::move(inputs)) {
    reports.Watch(&thread);
  }

  DeleteReports reports;
  PageRows rows;
  VersionDeleteThread thread;
};

// ---- Construction ----

CVerManageDlg::CVerManageDlg(QWidget* parent, CMainWindowLink& mainWindow, PageContext context)
    : QWidget(parent), main_window_(mainWindow), context_(std::move(context)) {
  setObjectName("page104");
  const PackagePageTop top = BuildPackagePageTop(this, "combo1089");
  status_ = top.status;
  language_label_ = top.languageLabel;
  language_box_ = top.languageBox;

  grid_ = new CPackageGrid(this);
  grid_->setObjectName("grid1071");
  grid_->setGeometry(PackageGridRect());
  grid_->SetSortGuard([] { return false; });

  // The card listed, with the commands at the right.
  card_line_ = new QLabel(this);
  card_line_->setObjectName("cardLine");
  card_line_->setGeometry(kPackagePageMargin, kPackagePageCommandTop, 760, 30);
  const PackagePageBottom bottom = BuildPackagePageBottom(this, "delselectedproject");
  delete_button_ = bottom.mainButton;
  refresh_button_ = bottom.refreshButton;
  progress_ = bottom.progress;

  // Both buttons wait for the first listing; the language box is filled by it.
  delete_button_->setEnabled(false);
  refresh_button_->setEnabled(false);
  language_box_->setEnabled(false);
  BuildColumns();

  connect(delete_button_, &QPushButton::clicked, this, &CVerManageDlg::DeleteCommand);
  connect(refresh_button_, &QPushButton::clicked, this, &CVerManageDlg::RefreshCommand);
  connect(language_box_, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &CVerManageDlg::OnLanguageChosen);
  connect(grid_->model(), &CGridModel::rowEdited, this, [this](int row, int column) {
    if (column == kVersionColumn) ShowRoomOfChoice(row);
  });

  InstallPageKeyFilter(this, {}, {});
  InstallProportionalLayout(this);
  KeepTextsFitted(this);
}

// ---- Texts and colours of the status column ----

QString CVerManageDlg::StateText(DeleteState state) { return Tr(DeleteStateKey(state)); }

QColor CVerManageDlg::StateColour(DeleteState state) {
  switch (state) {
    case DeleteState::kDeleting: return kRowWorking;
    case DeleteState::kDeleted: return kRowDone;
    case DeleteState::kFailed: return kRowFailed;
  }
  return kRowBuilt;
}

// ---- Showing the page ----

void CVerManageDlg::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (mode_ == kNotListed) {
    // After the page is on screen: the card folder dialog may open over it.
    if (setting_up_) return;
    setting_up_ = true;
    QTimer::singleShot(0, this, [this] {
      if (mode_ == kNotListed && isVisible() && !worker_.closed()) FirstShow();
      setting_up_ = false;
    });
  } else if (const std::string card = context_.card.Usable();
             work_ == Work::kNone && mode_ == kReady && !card.empty() && card != listed_card_) {
    // The user chose another card on the Update page: this list is of the card before.
    RefreshCommand();
  }
}

void CVerManageDlg::FirstShow() {
  if (PrepareListing()) {
    // The user may choose a card and try again.
    refresh_button_->setEnabled(true);
    return;
  }
  cars_.clear();
  rooms_.clear();
  StartListing();
  mode_ = kReady;
  delete_button_->setText(Tr("delselectedproject"));
}

bool CVerManageDlg::PrepareListing() {
  if (context_.card.Usable().empty()) {
    CKestSelect dialog(this);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    if (worker_.closed()) return true;
    const std::string path = chosen ? Trim(S(dialog.path())) : std::string();
    if (path.empty()) {
      SetStatusLine(Tr("sdpathnotset"));
      return true;
    }
    if (!context_.card.choose(path)) {
      SetStatusLine(Tr("sdpathnotvalid"));
      return true;
    }
  }
  BuildColumns();
  // The language listed before, else the interface's, else the first.
  FillLanguageBox(language_box_, ServerLanguages(), {language_.code, CurrentUiLanguage()});
  return !TakeLanguageOfEntry(language_box_, language_box_->currentIndex(), language_);
}

void CVerManageDlg::BuildColumns() {
  grid_->SetColumns({Tr("allselect"), Tr("project"), Tr("path"), Tr("localver"), Tr("verroom"),
                     Tr("status")},
                    kColumnWidths, kVersionColumn);
}

void CVerManageDlg::SetStatusLine(const QString& text) { status_->ShowStatus(text); }

void CVerManageDlg::ShowCardLine() {
  if (listed_card_.empty()) {
    card_line_->clear();
    return;
  }
  card_line_->setText(Tr("sdpath") + QStringLiteral(": ") + Q(listed_card_) +
                      QStringLiteral("  \u2014  ") +
                      Tr("folderfree").arg(SizeText(GetCardFreeSpace(listed_card_))));
}

// ---- The grid ----

void CVerManageDlg::AddVersionRow(const VersionRowCells& cells,
                                  const std::vector<uint64_t>& rooms) {
  CGridModel::Row row;
  row.checked = cells.ticked;
  for (const std::string& version : cells.versions) row.choices << Q(version);
  const auto chosen = std::find(cells.versions.begin(), cells.versions.end(), cells.chosen);
  const size_t index = static_cast<size_t>(chosen - cells.versions.begin());
  const QString room = index < rooms.size() ? SizeText(rooms[index]) : QString();
  row.texts = QStringList{QString(), Q(cells.name), Q(cells.path), Q(cells.chosen), room,
                          cells.failed ? StateText(DeleteState::kFailed) : QString()};
  row.colours.assign(static_cast<size_t>(row.texts.size()), kRowBuilt);
  row.colours[0] = QColor();
  if (cells.failed) row.colours[kStatusColumn] = StateColour(DeleteState::kFailed);
  grid_->model()->AddRow(std::move(row));
}

void CVerManageDlg::FillVersionGrid() {
  const bool wasEnabled = grid_->isEnabled();
  grid_->setEnabled(false);
  grid_->model()->ClearRows();
  for (size_t i = 0; i < cars_.size(); ++i) {
    AddVersionRow(rows_left_ ? CellsForRecord(cars_[i], *rows_left_) : CellsForRecord(cars_[i]),
                  rooms_[i]);
  }
  // The rows as the deletion before left them are for this list only.
  rows_left_.reset();
  // The header's box says whether every row is ticked; its first click clears them.
  bool every = grid_->model()->rows() > 0;
  for (int r = 0; every && r < grid_->model()->rows(); ++r) every = grid_->model()->IsChecked(r);
  grid_->headerCheckBox()->setChecked(every);
  grid_->setEnabled(wasEnabled);
}

void CVerManageDlg::ShowRoomOfChoice(int row) {
  const CGridModel* model = grid_->model();
  if (row < 0 || static_cast<size_t>(row) >= rooms_.size()) return;
  const int index = model->RowAt(row).choices.indexOf(model->Text(row, kVersionColumn));
  const std::vector<uint64_t>& rooms = rooms_[static_cast<size_t>(row)];
  if (index < 0 || static_cast<size_t>(index) >= rooms.size()) return;
  grid_->model()->SetText(row, kRoomColumn, SizeText(rooms[static_cast<size_t>(index)]));
}

// ---- Commands ----

void CVerManageDlg::RefreshCommand() {
  freed_text_.clear();
  rows_left_.reset();
  ListAgain();
}

void CVerManageDlg::ListAgain() {
  if (PrepareListing()) {
    freed_text_.clear();
    rows_left_.reset();
    return;
  }
  cars_.clear();
  rooms_.clear();
  StartListing();
  mode_ = kReady;
}

void CVerManageDlg::OnLanguageChosen(int index) {
  if (index < 0) return;
  // A list in another language: no card check, the card listed is the one set now.
  freed_text_.clear();
  rows_left_.reset();
  BuildColumns();
  cars_.clear();
  rooms_.clear();
  if (!TakeLanguageOfEntry(language_box_, index, language_)) return;
  StartListing();
  mode_ = kReady;
  delete_button_->setText(Tr("delselectedproject"));
}

void CVerManageDlg::DeleteCommand() {
  switch (mode_) {
    case kNotListed: return;
    case kReady: StartDeletion(); return;
    case kDeleting: StopDeletion(); return;
  }
}

// ---- Workers ----

void CVerManageDlg::StartListing() {
  listed_card_ = context_.card.folder();
  // Serves the last reports of the work before, then lists.
  worker_.Start([this](JobControl& job) -> CPageWorker::Work {
    ListingInputs inputs{.control = job,
                         .session = TakeJobSession(context_.session),
                         .cardFolder = listed_card_,
                         .server = context_.server,
                         .languageId = language_.id,
                         .languageCode = language_.code};
    return [this, inputs = std::move(inputs)]() mutable {
      ListReports reports(this, inputs.cardFolder);
      VersionListThread(reports, std::move(inputs)).Run();
    };
  });
  work_ = Work::kListing;
  for (QWidget* control : std::initializer_list<QWidget*>{delete_button_, refresh_button_,
                                                          language_box_, grid_}) {
    control->setEnabled(false);
  }
  progress_->setValue(0);
  progress_->show();
}

void CVerManageDlg::StartDeletion() {
  if (cars_.empty()) return;
  bool anyTicked = false;
  for (int r = 0; !anyTicked && r < grid_->model()->rows(); ++r) {
    anyTicked = grid_->model()->IsChecked(r);
  }
  if (!anyTicked) {
    SetStatusLine(Tr("nothingticked"));
    return;
  }
  progress_->setValue(0);
  progress_->show();
  refresh_button_->setEnabled(false);
  language_box_->setEnabled(false);
  // Serves the last reports of the listing before (its end of work), then deletes. The ticks
  // are taken when the deletion is made; each row's version when the deletion reaches it.
  worker_.Start([this](JobControl& job) -> CPageWorker::Work {
    auto deletion = std::make_shared<Deletion>(this, cars_, DeleteInputs{job, listed_card_});
    return [deletion] { deletion->thread.Run(); };
  });
  main_window_.WorkStarted();
  work_ = Work::kDeleting;
  mode_ = kDeleting;
  delete_button_->setText(Tr("end"));
}

void CVerManageDlg::StopWork() {
  if (worker_.StopJob()) main_window_.WorkFinished();
}

void CVerManageDlg::StopDeletion() {
  StopWork();
  mode_ = kReady;
  progress_->hide();
  SetStatusLine(Tr("taskforceclosed"));
  delete_button_->setText(Tr("delselectedproject"));
  // The row under way is finished first; the card is then listed again, and until then
  // nothing new may start on the rows being rebuilt.
  delete_button_->setEnabled(false);
}

// ---- Reports ----

void CVerManageDlg::ShowProgress(int percent) {
  progress_->setValue(percent);
  if (percent < 100) return;
  progress_->hide();
  progress_->setValue(0);
  for (QWidget* control : std::initializer_list<QWidget*>{delete_button_, refresh_button_,
                                                          language_box_, grid_}) {
    control->setEnabled(true);
  }
  worker_.ForgetJob();
  if (work_ == Work::kListing) {
    ShowCardLine();
    // After a deletion the list ends with what it freed in place of "Ready".
    if (!freed_text_.isEmpty() && status_->status() == Tr("beready")) {
      SetStatusLine(freed_text_);
    }
    freed_text_.clear();
    work_ = Work::kNone;
  }
}

void CVerManageDlg::ListingEndedEarly() {
  // The listing's button waits for the 100 % that follows.
  mode_ = kReady;
  delete_button_->setText(Tr("delselectedproject"));
}

void CVerManageDlg::ShowRowState(int row, DeleteState state) {
  const int r = row - 1;  // row 0 of the grid is its header
  CGridModel* model = grid_->model();
  if (r < 0 || r >= model->rows()) return;
  if (state == DeleteState::kDeleting) {
    for (int column = kNameColumn; column < kStatusColumn; ++column) {
      model->SetColour(r, column, kRowWorking);
    }
  }
  model->SetColour(r, kStatusColumn, StateColour(state));
  model->SetText(r, kStatusColumn, StateText(state));
  grid_->view()->scrollTo(model->index(r, kStatusColumn));
}

void CVerManageDlg::ShowRowsDone(int index, int rows, const Outcome* outcome) {
  const int percent = RunPercent(index, rows);
  main_window_.WorkProgress(percent);
  progress_->setValue(percent);
  SetStatusLine(Tr("finishcout") + QStringLiteral(":%1%").arg(percent));
  if (percent < 100) return;
  if (outcome) {
    freed_text_ = Q(DeletionSummary(outcome->failed, S(SizeText(outcome->freed)),
                                    S(SizeText(outcome->freeNow))));
    main_window_.WorkOutcome(freed_text_.toStdString());
    // The rows as the user left them, for the list that follows.
    std::vector<RowLeft> left;
    const CGridModel* model = grid_->model();
    for (int r = 0; r < model->rows() && static_cast<size_t>(r) < cars_.size(); ++r) {
      left.push_back({cars_[static_cast<size_t>(r)].path, model->IsChecked(r),
                      S(model->Text(r, kVersionColumn)), false});
    }
    for (const FailedVersion& failed : outcome->failed) {
      if (failed.row < 1 || static_cast<size_t>(failed.row) > left.size()) continue;
      RowLeft& row = left[static_cast<size_t>(failed.row) - 1];
      row.chosen = failed.version;
      row.failed = true;
    }
    rows_left_ = std::move(left);
  }
  ShowProgress(100);
  // The card is listed again once the deletion's last reports are in: not from inside this
  // one, which the deletion waits for.
  QTimer::singleShot(0, this, [this] {
    if (!worker_.closed()) ListAgain();
  });
}

void CVerManageDlg::DeletionRefused(const std::string& why) {
  // Another run (the window's Update page or kest) holds the card, or it cannot be locked:
  // nothing was deleted, so the list stands as it is, and the status line keeps saying why.
  freed_text_.clear();
  ShowProgress(100);
  main_window_.WorkOutcome(why);
  ShowInformation(this, Q(why));
}

void CVerManageDlg::DeletionEnded() {
  mode_ = kReady;
  delete_button_->setText(Tr("delselectedproject"));
  if (work_ == Work::kDeleting) work_ = Work::kNone;
}

}  // namespace kest::ui
