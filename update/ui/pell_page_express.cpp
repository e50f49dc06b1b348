#include "update/ui/pell_page_express.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "app/kest_helper_app.h"
#include "app/ui/controls/busy_sign.h"
#include "app/ui/controls/center_edit_text.h"
#include "app/ui/controls/combo_completion.h"
#include "app/ui/controls/kest_select.h"
#include "app/ui/controls/language_box.h"
#include "app/ui/controls/message_box.h"
#include "app/ui/controls/package_grid.h"
#include "app/ui/controls/package_page.h"
#include "app/ui/controls/page_key_filter.h"
#include "app/ui/controls/page_request.h"
#include "app/ui/controls/page_worker.h"
#include "app/ui/controls/proportional_layout.h"
#include "app/ui/controls/status_line.h"
#include "app/ui/controls/text_fit.h"
#include "app/ui/controls/ui_style.h"
#include "app/ui/controls/ui_text.h"
#include "card/card_folder.h"
#include "catalogue/card_layout.h"
#include "catalogue/kest_pro_item.h"
#include "platform/job_control.h"
#include "platform/text.h"
#include "settings/language_table.h"
#include "settings/option_file.h"
#include "settings/package_languages.h"
#include "update/grid_rows.h"
#include "server/package_cache.h"
#include "update/transfer_meter.h"
#include "update/update_run.h"
#include "update/update_search.h"

namespace kest::ui {

namespace {

constexpr int kMargin = kPackagePageMargin;
const QList<int> kColumnWidths = {125, 256, 256, 256, 256};

QString PercentText(int percent) {
  return Tr("finishcout") + QStringLiteral(":%1%").arg(percent);
}

bool IsExistingFolder(const std::string& path) {
  return !path.empty() && QFileInfo(Q(path)).isDir();
}

}  // namespace

// ---- The workers' reports, each handled on the page's thread while the worker waits ----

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
  void CarFound(const CKestCar& car) override {
    OnPage([this, &car] { page_->catalogue_.cars.push_back(car); });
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
    OnPage([this, row, received, total] { page_->ShowTransferProgress(row, received, total); });
  }
  void TransferFromCache(int row) override {
    OnPage([this, row] { page_->ShowTransferFromCache(row); });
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

// ---- Construction ----

CPellPagexpress::CPellPagexpress(QWidget* parent, CMainWindowLink& mainWindow)
    : QWidget(parent), main_window_(mainWindow) {
  setObjectName("page134");
  const int right = kPackagePageWidth - kMargin;

  // The scanner and its data language on the left, the filter on the right.
  const PackagePageTop top = BuildPackagePageTop(this, "combo1029");
  status_ = top.status;
  language_label_ = top.languageLabel;
  language_box_ = top.languageBox;
  serial_label_ = new QLabel(QStringLiteral("SN"), this);
  serial_label_->setGeometry(kMargin + 264, 54, 30, 28);
  serial_box_ = new CComboCompletion(this);
  serial_box_->setObjectName("combo1104");
  serial_box_->setGeometry(kMargin + 296, 54, 170, 28);
  serial_label_->setBuddy(serial_box_);
  search_button_ = new QPushButton(Tr("searchbtn"), this);
  search_button_->setObjectName("button1096");
  search_button_->setGeometry(right - 100, 54, 100, 28);
  filter_edit_ = new QLineEdit(this);
  filter_edit_->setObjectName("edit1095");
  filter_edit_->setGeometry(right - 100 - 8 - 230, 54, 230, 28);
  filter_label_ = new QLabel(Tr("project"), this);
  filter_label_->setGeometry(right - 100 - 8 - 230 - 8 - 150, 54, 150, 28);
  filter_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  filter_label_->setBuddy(filter_edit_);

  grid_ = new CPackageGrid(this);
  grid_->setObjectName("grid1071");
  grid_->setGeometry(PackageGridRect());
  grid_->SetSortGuard([this] { return grid_ready_ && state_ != kRunning; });

  // The card below the grid, with the commands at the right.
  card_label_ = new QLabel(Tr("sdpath"), this);
  card_label_->setGeometry(kMargin, kPackagePageCommandTop, 164, 30);
  card_edit_ = new QLineEdit(this);
  card_edit_->setObjectName("edit1097");
  card_edit_->setGeometry(kMargin + 168, kPackagePageCommandTop, 396, 30);
  card_label_->setBuddy(card_edit_);
  browse_button_ = new QPushButton(Tr("choose"), this);
  browse_button_->setObjectName("button1098");
  browse_button_->setGeometry(kMargin + 572, kPackagePageCommandTop, 100, 30);
  set_button_ = new QPushButton(Tr("updatesetsd"), this);
  set_button_->setObjectName("button1100");
  set_button_->setGeometry(kMargin + 680, kPackagePageCommandTop, 80, 30);
  const PackagePageBottom bottom = BuildPackagePageBottom(this, "updatingselectedproject");
  update_button_ = bottom.mainButton;
  refresh_button_ = bottom.refreshButton;
  progress_ = bottom.progress;
  transfer_ = new QLabel(this);
  transfer_->setObjectName("transferLine");
  clock_.start();
  transfer_->setGeometry(kMargin, 487, kPackagePageWidth - 2 * kMargin, 20);

  // Every command waits for the first search; the grid and the status line are there at once.
  for (QWidget* control :
       std::initializer_list<QWidget*>{language_box_, serial_box_, filter_edit_, search_button_,
                                       card_edit_, browse_button_, set_button_, update_button_,
                                       refresh_button_}) {
    control->setEnabled(false);
  }
  transfer_->hide();
  set_button_->hide();
  CenterEditText(filter_edit_);
  CenterEditText(card_edit_);

  connect(update_button_, &QPushButton::clicked, this, &CPellPagexpress::UpdateCommand);
  connect(refresh_button_, &QPushButton::clicked, this, &CPellPagexpress::RefreshCommand);
  connect(search_button_, &QPushButton::clicked, this, &CPellPagexpress::FilterCommand);
  connect(browse_button_, &QPushButton::clicked, this, &CPellPagexpress::BrowseCommand);
  connect(language_box_, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &CPellPagexpress::OnLanguageChosen);
  connect(serial_box_, qOverload<int>(&QComboBox::activated), this,
          [this](int) { OnSerialChosen(); });
  connect(serial_box_, &CComboCompletion::selectionEnded, this,
          &CPellPagexpress::OnSerialChosen);
  busy_ = new CBusySign(this);
  languages_request_ = std::make_unique<CPageRequest>(this, &main_window_);

  InstallPageKeyFilter(this, {filter_edit_}, [this] { FilterCommand(); });
  InstallProportionalLayout(this);
  KeepTextsFitted(this);
}

CPellPagexpress::~CPellPagexpress() {
  // A paused run would wait for ever: stopping ends the wait, and the worker runs to its end
  // while its last reports are served here and touch nothing.
  if (job_) job_->Stop();
  worker_.Close();
}

// ---- Texts and colours of the status column ----

QString CPellPagexpress::RowCodeText(int code) {
  if (code == kStoppedCode) return Tr("stopin");
  if (code >= 1 && code <= 7) return Tr(RowStatusKey(static_cast<RowStatus>(code)));
  return {};
}

QColor CPellPagexpress::RowCodeColour(int code) {
  if (code == 3) return kRowDone;
  if (code >= 4) return kRowFailed;
  if (code >= 1) return kRowWorking;
  return kRowBuilt;
}

// ---- Showing the page ----

bool CPellPagexpress::CardFolderUsable() const { return IsExistingFolder(CardFolder()); }

void CPellPagexpress::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (CardFolderUsable()) card_edit_->setText(Q(CardFolder()));
  // After the page is on screen: the folder dialog may open over it.
  if (state_ == kNotSetUp && !setting_up_) {
    setting_up_ = true;
    QTimer::singleShot(0, this, [this] {
      if (state_ == kNotSetUp && isVisible() && !worker_.closed()) FirstShow();
      setting_up_ = false;
    });
  }
}

bool CPellPagexpress::AskForCardFolder(bool& roomOk) {
  roomOk = false;
  CKestSelect dialog(this);
  if (dialog.exec() != QDialog::Accepted) return false;
  const std::string path = Trim(S(dialog.path()));
  if (path.empty()) {
    ShowInformation(this, Tr("updatesetsdempth"));
    return false;
  }
  if (!IsExistingFolder(path) || !SetCardFolder(path)) {
    ShowInformation(this, Tr("sdpathnotvalid"));
    return false;
  }
  roomOk = CardHasMinimumSpace(GetCardFreeSpace());
  if (!roomOk) {
    ShowInformation(this, Tr("spacenotenough"));
  } else {
    card_edit_->setText(Q(CardFolder()));
  }
  return true;
}

void CPellPagexpress::FirstShow() {
  if (CardFolderUsable()) {
    if (!CardHasMinimumSpace(GetCardFreeSpace())) ShowInformation(this, Tr("spacenotenough"));
  } else {
    bool roomOk = false;
    if (!AskForCardFolder(roomOk)) {
      card_edit_->setEnabled(false);
      browse_button_->setEnabled(true);
      set_button_->setEnabled(true);
    }
  }
  if (worker_.closed()) return;

  BuildColumns();
  {
    const QSignalBlocker quiet(serial_box_);
    serial_box_->clear();
    for (const std::string& serial : TheApp().session.serialNumbers) {
      serial_box_->addItem(Q(serial));
    }
    if (serial_box_->count() > 0) serial_box_->setCurrentIndex(0);
  }
  FillLanguageBox();
  TakeLanguageOfEntry(language_box_->currentIndex());

  catalogue_.Clear();
  if (!CardFolderUsable()) return;  // the browse button stays the way to a card
  progress_->show();
  TheApp().session.currentSerial = S(serial_box_->currentText());
  grid_->setEnabled(false);
  StartSearch();
  state_ = kReady;
  update_button_->setText(Tr("updatingselectedproject"));
}

void CPellPagexpress::BuildColumns() {
  grid_->SetColumns({Tr("allselect"), Tr("project"), Tr("path"), Tr("updatever"), Tr("status")},
                    kColumnWidths, kVersionColumn);
}

void CPellPagexpress::FillLanguageBox() {
  // The entry of the interface's language, or the first.
  kest::ui::FillLanguageBox(language_box_, ServerLanguages(), {CurrentUiLanguage()});
}

void CPellPagexpress::TakeLanguageOfEntry(int index) {
  if (std::optional<CLanObject::MyLan> language =
          LanguageOfEntry(language_box_, index, ServerLanguages())) {
    language_code_ = language->name;
    language_id_ = language->langID;
  }
}

// ---- Commands ----

void CPellPagexpress::RefreshCommand() {
  for (QWidget* control :
       std::initializer_list<QWidget*>{filter_edit_, search_button_, card_edit_, browse_button_,
                                       set_button_, update_button_, refresh_button_,
                                       language_box_, serial_box_}) {
    control->setEnabled(false);
  }
  progress_->show();
  TheApp().session.currentSerial = S(serial_box_->currentText());
  grid_->setEnabled(false);
  BuildColumns();
  catalogue_.Clear();
  StartSearch();
  state_ = kReady;
}

void CPellPagexpress::OnLanguageChosen(int index) {
  if (index < 0) return;
  progress_->show();
  BuildColumns();
  catalogue_.Clear();
  TakeLanguageOfEntry(index);
  TheApp().session.packageLanguage = language_code_;
  language_box_->setEnabled(false);
  serial_box_->setEnabled(false);
  state_ = kReady;
  update_button_->setText(Tr("updatingselectedproject"));
  RefreshCommand();
}

void CPellPagexpress::OnSerialChosen() {
  if (!serial_box_->isEnabled() || languages_request_->Running()) return;
  const QString serial = serial_box_->currentText();
  if (serial_box_->findText(serial, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) return;
  LoginSession& session = TheApp().session;
  session.currentSerial = S(serial);
  // The scanner's languages come on a worker while the busy sign turns; nothing else may
  // start meanwhile.
  for (QWidget* control :
       std::initializer_list<QWidget*>{serial_box_, language_box_, update_button_,
                                       refresh_button_, search_button_, browse_button_}) {
    control->setEnabled(false);
  }
  busy_->Start(serial_box_);
  languages_request_->Start([session, server = TheApp().server] {
                              return FetchServerLanguages(session, server);
                            },
                            [this](int32_t) {
                              busy_->Stop();
                              FillLanguageBox();
                              TakeLanguageOfEntry(language_box_->currentIndex());
                              TheApp().session.packageLanguage = language_code_;
                              RefreshCommand();
                            });
}

void CPellPagexpress::FilterCommand() {
  if (!search_button_->isEnabled()) return;
  BuildColumns();
  FillGridFromCatalogue(filter_edit_->text().toLower());
}

void CPellPagexpress::FillGridFromCatalogue(const QString& filter) {
  CGridModel* model = grid_->model();
  const bool wasEnabled = grid_->isEnabled();
  grid_->setEnabled(false);
  model->ClearRows();
  auto add = [&](const auto& record, const std::string& name, const std::string& path) {
    if (!filter.isEmpty() && !Q(name).toLower().contains(filter)) return;
    std::vector<std::string> texts;
    record.ListVersionTexts(texts);
    CGridModel::Row row;
    row.checked = record.NeedsUpdate();
    for (const std::string& text : texts) row.choices << Q(text);
    row.texts = QStringList{QString(), Q(name), Q(path), row.choices.value(0), QString()};
    row.colours.assign(5, kRowBuilt);
    row.colours[0] = QColor();
    model->AddRow(std::move(row));
  };
  for (const CKestProItem& item : catalogue_.proItems) add(item, item.name, item.pathText);
  for (const CKestCar& car : catalogue_.cars) add(car, car.carKindName, car.path);
  grid_->setEnabled(wasEnabled);
}

void CPellPagexpress::BrowseCommand() {
  const QString start = CardFolderUsable() ? Q(CardFolder()) : QString();
  const QString chosen = BrowseForCardFolder(this, start);
  if (chosen.isEmpty()) return;
  const std::string path = Trim(S(chosen));
  if (!CardRootAcceptable(path, DriveTest::kDrivePart)) {
    ShowInformation(this, Tr("patherror"));
    return;
  }
  if (path.empty()) {
    ShowInformation(this, Tr("updatesetsdempth"));
    return;
  }
  if (!IsExistingFolder(path) || !SetCardFolder(path)) {
    ShowInformation(this, Tr("sdpathnotvalid"));
    return;
  }
  if (!CardHasMinimumSpace(GetCardFreeSpace())) {
    ShowInformation(this, Tr("spacenotenough"));
    return;
  }
  refresh_button_->setEnabled(true);
  card_edit_->setText(Q(CardFolder()));
  RefreshCommand();
}

void CPellPagexpress::UpdateCommand() {
  switch (state_) {
    case kReady: {
      if (starting_) return;
      starting_ = true;
      bool start = false;
      if (CardFolderUsable()) {
        start = CardHasMinimumSpace(GetCardFreeSpace());
        if (!start) ShowInformation(this, Tr("spacenotenough"));
      } else {
        bool roomOk = false;
        start = AskForCardFolder(roomOk) && roomOk;
      }
      if (start && !worker_.closed()) StartRun();
      starting_ = false;
      return;
    }
    case kRunning: Pause(); return;
    case kPausedByUser: Resume(); return;
    case kPausedForRoom: ContinueAfterFullCard(); return;
    case kNotSetUp: return;
  }
}

void CPellPagexpress::StopWork() {
  if (!job_) return;
  job_->Stop();
  job_.reset();
  main_window_.WorkFinished();
}

// ---- Workers ----

void CPellPagexpress::StartSearch() {
  // The worker keeps its job's control until it has ended; the page forgets it when the
  // search reaches 100 %.
  auto job = std::make_shared<JobControl>();
  job_ = job;
  SearchInputs inputs{.control = *job,
                      .session = TakeJobSession(TheApp().session),
                      .cardFolder = CardFolder(),
                      .server = TheApp().server,
                      .languageId = language_id_,
                      .languageCode = language_code_};
  worker_.Start([this, job, inputs = std::move(inputs)]() mutable {
    SearchReports reports(this);
    UpdateSearch(reports, std::move(inputs)).Run();
  });
}

void CPellPagexpress::StartRun() {
  progress_->show();
  failure_flag_ = false;
  last_row_code_ = 0;
  working_row_ = 0;
  paused_row_ = 0;
  pending_bytes_ = 0;
  row_note_.clear();
  auto job = std::make_shared<JobControl>();
  job_ = job;
  for (QWidget* control :
       std::initializer_list<QWidget*>{grid_, search_button_, set_button_, card_edit_,
                                       browse_button_, refresh_button_}) {
    control->setEnabled(false);
  }
  TakeLanguageOfEntry(language_box_->currentIndex());
  TheApp().session.packageLanguage = language_code_;

  // The run reads the rows as the grid shows them now; the grid stays disabled meanwhile.
  std::vector<GridRow> rows;
  const CGridModel* model = grid_->model();
  for (int r = 0; r < model->rows(); ++r) {
    rows.push_back(GridRow{S(model->Text(r, kNameColumn)), S(model->Text(r, kPathColumn)),
                           S(model->Text(r, kVersionColumn)), model->RowAt(r).hasCheckBox,
                           model->IsChecked(r)});
  }
  run_card_ = CardFolder();
  RunInputs inputs{.control = *job,
                   .session = TakeJobSession(TheApp().session),
                   .cardFolder = run_card_,
                   .server = TheApp().server,
                   .productInfoID = lastProductInfoID.load(),
                   .languageCode = language_code_};
  inputs.readBack = VerifyCardWrites();
  // Without a usable cache folder the packages still come from the server.
  Expected<PackageCacheSettings> cache_settings = UserPackageCacheSettings("");
  std::optional<PackageCache> cache;
  if (cache_settings) cache.emplace(std::move(cache_settings).value());
  worker_.Start([this, job, inputs = std::move(inputs), rows = std::move(rows),
                 cache = std::move(cache)]() mutable {
    inputs.cache = cache ? &*cache : nullptr;
    ListedRows listed(std::move(rows));
    RunReports reports(this);
    UpdateRun(catalogue_, listed, reports, std::move(inputs)).Run();
  });
  update_button_->setText(Tr("end"));
  language_box_->setEnabled(false);
  serial_box_->setEnabled(false);
  state_ = kRunning;
}

void CPellPagexpress::Pause() {
  if (!job_ || !job_->Pause()) return;
  state_ = kPausedByUser;
  update_button_->setText(Tr("continue"));
  main_window_.WorkFinished();
  paused_row_ = working_row_;
  ShowRowCode(paused_row_, kStoppedCode);
  // Nothing moves while paused: the line keeps the amount and drops the speed; the pause will
  // not count as a slow transfer either.
  meter_.Restart();
  if (transfer_row_ > 0) ShowTransferLine();
}

void CPellPagexpress::Resume() {
  if (!job_) return;
  state_ = kRunning;
  update_button_->setText(Tr("end"));
  main_window_.WorkStarted();
  const int row = paused_row_;
  paused_row_ = 0;
  if (row > 0) ShowRowCode(row, last_row_code_);
  meter_.Restart();
  job_->Resume();
}

void CPellPagexpress::ContinueAfterFullCard() {
  if (!job_) return;
  if (!RoomToResume(GetCardFreeSpace(run_card_), pending_bytes_)) {
    ShowInformation(this, FullCardText());
    return;
  }
  state_ = kRunning;
  update_button_->setText(Tr("end"));
  main_window_.WorkStarted();
  job_->Resume();
}

// ---- Reports ----

void CPellPagexpress::ShowStatus(const QString& text) { status_->ShowStatus(text); }

void CPellPagexpress::ShowProgress(int percent) {
  progress_->setValue(percent);
  if (percent >= 100) {
    LeaveBusyState();
  } else if (percent == 0) {
    ShowStatus(PercentText(percent));
  }
}

void CPellPagexpress::ShowRowsDone(int done) {
  const int total = static_cast<int>(catalogue_.cars.size() + catalogue_.proItems.size());
  const int percent = RunPercent(done, total);
  progress_->setValue(percent);
  // The end of a run says 100 % too: the status line would otherwise keep the share of the
  // last row but one. The last row's reason stays beside it until the next row starts.
  const QString dash = QStringLiteral("  \u2014  ");
  ShowStatus(row_note_.isEmpty() ? PercentText(percent) : PercentText(percent) + dash + row_note_);
  if (percent >= 100) LeaveBusyState();
}

void CPellPagexpress::LeaveBusyState() {
  progress_->hide();
  progress_->setValue(0);
  transfer_->hide();
  transfer_->clear();
  for (QWidget* control :
       std::initializer_list<QWidget*>{filter_edit_, search_button_, browse_button_,
                                       update_button_, refresh_button_, language_box_, grid_}) {
    control->setEnabled(true);
  }
  card_edit_->setEnabled(false);
  serial_box_->setEnabled(TheApp().session.IsDealer());
  job_.reset();
  update_button_->setText(Tr("updatingselectedproject"));
  state_ = kReady;
  main_window_.WorkFinished();
}

void CPellPagexpress::ShowRowCode(int row, int code) {
  const int r = row - 1;  // row 0 of the grid is its header
  CGridModel* model = grid_->model();
  if (r < 0 || r >= model->rows()) return;
  if (code == 1 && row != paused_row_) row_note_.clear();  // a new row: the last one's note goes
  if (code == 1 || code == 2) {
    last_row_code_ = code;
    working_row_ = row;
    // A report that was on its way when the user paused: the row stays "stopped" until the
    // run goes on, and then shows this state.
    if (row == paused_row_) return;
  } else if (code >= 3 && code <= 7) {
    if (row == working_row_) working_row_ = 0;
    if (row == paused_row_) paused_row_ = 0;
  }
  if (code >= 4 && code <= 7) failure_flag_ = true;
  // The download is over: the line under the bar has nothing to say about this row now.
  // A package from the cache keeps its line while the row installs: it says where it came from.
  if (row == transfer_row_ && code != 1 && code != kStoppedCode &&
      !(code == 2 && row == cached_row_)) {
    ShowTransfer({});
  }
  model->SetText(r, kStatusColumn, RowCodeText(code));
  model->SetColour(r, kStatusColumn, RowCodeColour(code));
  if (code == 1) {
    for (int column : {kNameColumn, kPathColumn, kVersionColumn}) {
      model->SetColour(r, column, kRowWorking);
    }
  }
  grid_->view()->scrollTo(model->index(r, kStatusColumn));
}

void CPellPagexpress::OnCardFull(int row, uint64_t pendingBytes) {
  // The run has paused its job itself and waits until the page resumes or stops it.
  if (!job_) return;
  pending_bytes_ = pendingBytes;
  state_ = kPausedForRoom;
  update_button_->setText(Tr("continue"));
  main_window_.WorkFinished();
  ShowRowCode(row, kStoppedCode);
  ShowInformation(this, FullCardText());
}

QString CPellPagexpress::FullCardText() const {
  return Tr("sdspacetooless") + QStringLiteral("\n\n") +
         Q(CardRoomText(pending_bytes_ + kInstallMarginBytes, GetCardFreeSpace(run_card_)));
}

void CPellPagexpress::ShowRowNote(const QString& text) {
  row_note_ = text;
  ShowStatus(text);
}

void CPellPagexpress::ShowTransferProgress(int row, uint64_t received, uint64_t total) {
  const CGridModel* model = grid_->model();
  const int r = row - 1;
  if (r < 0 || r >= model->rows()) return;
  if (row != transfer_row_) {
    meter_.Restart();
    transfer_row_ = row;
    cached_row_ = 0;
  }
  meter_.Add(static_cast<double>(clock_.elapsed()) / 1000.0, received);
  transfer_received_ = received;
  transfer_total_ = total;
  ShowTransferLine();
}

void CPellPagexpress::ShowTransferLine() {
  const CGridModel* model = grid_->model();
  const int r = transfer_row_ - 1;
  if (r < 0 || r >= model->rows()) return;
  std::string what = S(model->Text(r, kNameColumn));
  const std::string label = ChosenVersionLabel(S(model->Text(r, kVersionColumn)));
  if (!label.empty()) what += " " + label;
  const TransferWords words{S(Tr("bytesof")), S(Tr("timeleft"))};
  ShowTransfer(Q(TransferLine(what, transfer_received_, transfer_total_, meter_, words)));
}

void CPellPagexpress::ShowTransferFromCache(int row) {
  if (row != transfer_row_) return;
  ShowTransferLine();
  cached_row_ = row;
  ShowTransfer(transfer_->text() + QStringLiteral(" · ") + Tr("fromcache"));
}

void CPellPagexpress::ShowTransfer(const QString& text) {
  transfer_->setText(text);
  transfer_->setVisible(!text.isEmpty());
  if (text.isEmpty()) transfer_row_ = cached_row_ = 0;
}

}  // namespace kest::ui
