/*
 * Runs the update page: its buttons and boxes set the card folder, serial number and language,
 * then start a search or a run on the page's one worker, whose reports return through the Show
 * methods. FillGridFromCatalogue turns catalogue_ into grid rows, and StartRun copies those rows
 * and passes them with catalogue_ to UpdateRun. The button_ state machine changes only through
 * Button(); it decides what the update button does and whether the grid may sort. Work start
 * disables the controls, and LeaveBusyState enables them again once a progress report reaches 100,
 * dropping the worker's job too.
 */
#include "update/ui/pell_page_express.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "card/card_folder.h"
#include "catalogue/card_layout.h"
#include "catalogue/kest_pro_item.h"
#include "catalogue/version_order.h"
#include "platform/job_control.h"
#include "platform/text.h"
#include "server/package_cache.h"
#include "server/package_languages.h"
#include "settings/language_table.h"
#include "settings/option_file.h"
#include "ui-kit/busy_sign.h"
#include "ui-kit/combo_completion.h"
#include "ui-kit/kest_select.h"
#include "ui-kit/message_box.h"
#include "ui-kit/package_grid.h"
#include "ui-kit/page_key_filter.h"
#include "ui-kit/page_request.h"
#include "ui-kit/proportional_layout.h"
#include "ui-kit/status_line.h"
#include "ui-kit/text_fit.h"
#include "ui-kit/ui_style.h"
#include "ui-kit/ui_text.h"
#include "update/grid_rows.h"
#include "update/ui/update_page_reports.h"
#include "update/update_run.h"
#include "update/update_search.h"

namespace kest::ui {

namespace {

// One width per header of BuildColumns, in the same order, starting with the check column.
const QList<int> kColumnWidths = {125, 256, 256, 256, 256};

// The translated key, then ':' and the number: 40 gives the key's text followed by ":40%".
QString PercentText(int percent) {
  return Tr("finishcout") + QStringLiteral(":%1%").arg(percent);
}

// The versions column in version order ("V5.30" before "V10.1"; 7.9 after 7.10).
int CompareVersionTexts(const QString& a, const QString& b) {
  // The numbers decide first; CompareNatural on the raw texts is used only when VersionNumber
  // gives both the same value.
  const float x = VersionNumber(S(a));
  const float y = VersionNumber(S(b));
  return x < y ? -1 : x > y ? 1 : CompareNatural(a, b);
}

}  // namespace

// ---- Construction ----

CPellPagexpress::CPellPagexpress(QWidget* parent, CMainWindowLink& mainWindow,
                                 PageContext context)
    : QWidget(parent),
      main_window_(mainWindow),
      context_(std::move(context)),
      ui_(BuildUpdatePageControls(this)),
      transfer_line_(ui_.transfer, [this](int row) { return PackageOfRow(row); }) {
  // Sorting is refused during a run because ShowRowCode finds rows by index, so reordering them
  // would put codes on the wrong packages.
  ui_.grid->SetSortGuard([this] { return grid_ready_ && button_.state() != kRunning; });
  // Without this order the version column would sort as plain text.
  ui_.grid->model()->SetColumnOrder(kVersionColumn, CompareVersionTexts);

  connect(ui_.updateButton, &QPushButton::clicked, this, &CPellPagexpress::UpdateCommand);
  connect(ui_.refreshButton, &QPushButton::clicked, this, &CPellPagexpress::RefreshCommand);
  connect(ui_.searchButton, &QPushButton::clicked, this, &CPellPagexpress::FilterCommand);
  connect(ui_.browseButton, &QPushButton::clicked, this, &CPellPagexpress::BrowseCommand);
  connect(ui_.languageBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &CPellPagexpress::OnLanguageChosen);
  // Both signals end in OnSerialChosen, which ignores text that is not an entry of the list.
  connect(ui_.serialBox, qOverload<int>(&QComboBox::activated), this,
          [this](int) { OnSerialChosen(); });
  connect(ui_.serialBox, &CComboCompletion::selectionEnded, this,
          &CPellPagexpress::OnSerialChosen);
  // Parented to the page, so Qt deletes it with the page.
  busy_ = new CBusySign(this);
  languages_request_ = std::make_unique<CPageRequest>(this, &main_window_);

  QWidget::setTabOrder(ui_.filterEdit, ui_.searchButton);  // left to right

  // Enter in the filter field runs the same filter as the search button.
  InstallPageKeyFilter(this, {ui_.filterEdit}, [this] { FilterCommand(); });
  InstallProportionalLayout(this);
  KeepTextsFitted(this);
  KeepTextsFittedAlike({ui_.searchButton, ui_.browseButton, ui_.refreshButton, ui_.updateButton});
}

// ---- Texts and colours of the status column ----

QString CPellPagexpress::RowCodeText(int code) {
  // Code 8 is tested first because only 1 to 7 map through RowStatusKey; 0 or any other code gives
  // an empty text, which blanks the cell.
  if (code == kStoppedCode) return Tr("stopin");
  if (code >= 1 && code <= 7) return Tr(RowStatusKey(static_cast<RowStatus>(code)));
  return {};
}

// Code 3 gets kRowDone; 4 to 8 get kRowFailed, so kStoppedCode shares the failure colour; 1 and 2
// get kRowWorking; 0 and below get kRowBuilt.
QColor CPellPagexpress::RowCodeColour(int code) {
  if (code == 3) return kRowDone;
  if (code >= 4) return kRowFailed;
  if (code >= 1) return kRowWorking;
  return kRowBuilt;
}

// ---- Showing the page ----

void CPellPagexpress::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The card's text is refreshed on every show, not only the first.
  if (const std::string card = context_.card.Usable(); !card.empty()) {
    ui_.cardEdit->setText(Q(card));
  }
  // After the page is on screen: the folder dialog may open over it.
  if (state() == kNotSetUp && !setting_up_) {
    // setting_up_ keeps a second show from queuing another set-up before the first timer fires.
    setting_up_ = true;
    QTimer::singleShot(0, this, [this] {
      // State, visibility and the worker are checked again, since any of them may have changed
      // before the timer ran.
      if (state() == kNotSetUp && isVisible() && !worker_.closed()) FirstShow();
      setting_up_ = false;
    });
  }
}

// Cancelling gives an empty path and no message. An accepted answer of blanks trims to empty and
// gets "updatesetsdempth", and a path that choose() refuses gets "sdpathnotvalid"; both return
// false.
bool CPellPagexpress::AskForCardFolder(bool& roomOk) {
  roomOk = false;
  CKestSelect dialog(this);
  const bool chosen = dialog.exec() == QDialog::Accepted;
  const std::string path = chosen ? Trim(S(dialog.path())) : std::string();
  if (chosen && path.empty()) ShowInformation(this, Tr("updatesetsdempth"));
  const bool set = !path.empty() && context_.card.choose(path);
  if (!path.empty() && !set) ShowInformation(this, Tr("sdpathnotvalid"));
  if (!set) {
    // Nothing searches: the status line says why, in place of the search it announced.
    if (context_.card.Usable().empty()) ShowStatus(Tr("sdpathnotset"));
    return false;
  }
  // True is returned even when room is short, because the folder was set; callers that need room
  // read roomOk.
  roomOk = CardHasMinimumSpace(GetCardFreeSpace(path));
  if (!roomOk) {
    ShowInformation(this, Tr("spacenotenough"));
  } else {
    ui_.cardEdit->setText(Q(path));
  }
  return true;
}

void CPellPagexpress::FirstShow() {
  // The card is checked once: the one set when it is usable, else the one the user chooses.
  std::string card = context_.card.Usable();
  if (!card.empty()) {
    // Too little room on a usable card only warns; the search still starts.
    if (!CardHasMinimumSpace(GetCardFreeSpace(card))) ShowInformation(this, Tr("spacenotenough"));
  } else {
    bool roomOk = false;
    if (AskForCardFolder(roomOk)) {
      card = context_.card.folder();
    } else {
      // The browse and set buttons stay enabled as the way to pick a card later.
      ui_.cardEdit->setEnabled(false);
      ui_.browseButton->setEnabled(true);
      ui_.setButton->setEnabled(true);
    }
  }
  // The folder dialog's own event loop lets the page be stopped meanwhile; nothing more is set up
  // then.
  if (worker_.closed()) return;

  BuildColumns();
  {
    // No serial signal fires while the list is rebuilt, so filling it starts no language fetch.
    const QSignalBlocker quiet(ui_.serialBox);
    ui_.serialBox->clear();
    for (const std::string& serial : context_.session.serialNumbers) {
      ui_.serialBox->addItem(Q(serial));
    }
    if (ui_.serialBox->count() > 0) ui_.serialBox->setCurrentIndex(0);
  }
  FillLanguageBox();
  // language_ takes the entry FillLanguageBox picked before the search reads its id and code.
  TakeLanguageOfEntry(ui_.languageBox, ui_.languageBox->currentIndex(), language_);

  catalogue_.Clear();
  if (card.empty()) return;  // the browse button stays the way to a card
  ui_.progress->show();
  // The search reads the serial from the session, so it is copied from the box first.
  context_.session.currentSerial = S(ui_.serialBox->currentText());
  ui_.grid->setEnabled(false);
  StartSearch();
  Button(UpdateButton::Event::kReady);
}

void CPellPagexpress::BuildColumns() {
  ui_.grid->SetColumns(
      {Tr("allselect"), Tr("project"), Tr("path"), Tr("updatever"), Tr("status")},
      kColumnWidths, kVersionColumn);
}

void CPellPagexpress::FillLanguageBox() {
  // The entry of the interface's language, or the first.
  kest::ui::FillLanguageBox(ui_.languageBox, ServerLanguages(), {CurrentUiLanguage()});
}

// Grid row 1 is model row 0: with name "Audi" and version label "V5.30" the text is "Audi V5.30",
// with an empty label just "Audi". A row out of range gives nullopt, which makes the transfer line
// ignore it.
std::optional<std::string> CPellPagexpress::PackageOfRow(int row) const {
  const CGridModel* model = ui_.grid->model();
  const int r = row - 1;  // row 0 of the grid is its header
  if (r < 0 || r >= model->rows()) return std::nullopt;
  std::string what = S(model->Text(r, kNameColumn));
  const std::string label = ChosenVersionLabel(S(model->Text(r, kVersionColumn)));
  if (!label.empty()) what += " " + label;
  return what;
}

// Every state change goes through here so the button's text never lags its state.
void CPellPagexpress::Button(UpdateButton::Event event) {
  button_.On(event);
  ui_.updateButton->setText(Tr(button_.TextKey()));
}

// ---- Commands ----

void CPellPagexpress::RefreshCommand() {
  // LeaveBusyState enables most of these again at 100 %, but not the set button; the card field
  // stays disabled and the serial box is enabled only for dealers.
  for (QWidget* control :
       std::initializer_list<QWidget*>{ui_.filterEdit, ui_.searchButton, ui_.cardEdit,
                                       ui_.browseButton, ui_.setButton, ui_.updateButton,
                                       ui_.refreshButton, ui_.languageBox, ui_.serialBox}) {
    control->setEnabled(false);
  }
  ui_.progress->show();
  context_.session.currentSerial = S(ui_.serialBox->currentText());
  ui_.grid->setEnabled(false);
  BuildColumns();
  catalogue_.Clear();
  StartSearch();
  Button(UpdateButton::Event::kReady);
}

void CPellPagexpress::OnLanguageChosen(int index) {
  // A cleared box reports index -1, which starts nothing.
  if (index < 0) return;
  ui_.progress->show();
  BuildColumns();
  catalogue_.Clear();
  TakeLanguageOfEntry(ui_.languageBox, index, language_);
  // The session carries the language code to the search that RefreshCommand starts.
  context_.session.packageLanguage = language_.code;
  ui_.languageBox->setEnabled(false);
  ui_.serialBox->setEnabled(false);
  Button(UpdateButton::Event::kReady);
  RefreshCommand();
}

void CPellPagexpress::OnSerialChosen() {
  // While a fetch is running, another choice is ignored so two requests never overlap.
  if (!ui_.serialBox->isEnabled() || languages_request_->Running()) return;
  const QString serial = ui_.serialBox->currentText();
  // Only an exact, case-sensitive entry of the list counts; typed text that matches none does
  // nothing.
  if (ui_.serialBox->findText(serial, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) return;
  LoginSession& session = context_.session;
  session.currentSerial = S(serial);
  // The scanner's languages come on a worker while the busy sign turns; nothing else may
  // start meanwhile.
  for (QWidget* control :
       std::initializer_list<QWidget*>{ui_.serialBox, ui_.languageBox, ui_.updateButton,
                                       ui_.refreshButton, ui_.searchButton, ui_.browseButton}) {
    control->setEnabled(false);
  }
  busy_->Start(ui_.serialBox);
  // The session and server are captured by copy, so the fetch uses their values at this moment
  // rather than the page's live context.
  languages_request_->Start([session, server = context_.server] {
                              return FetchServerLanguages(session, server).value_or(-1);
                            },
                            [this](int32_t) {
                              // The fetched count is not read; the box is refilled from
                              // ServerLanguages and a new search starts.
                              busy_->Stop();
                              FillLanguageBox();
                              TakeLanguageOfEntry(ui_.languageBox,
                                                  ui_.languageBox->currentIndex(), language_);
                              context_.session.packageLanguage = language_.code;
                              RefreshCommand();
                            });
}

void CPellPagexpress::FilterCommand() {
  // While work has the search button disabled, Enter in the filter field does nothing.
  if (!ui_.searchButton->isEnabled()) return;
  BuildColumns();
  // The filter is lowercased here and each name in FillGridFromCatalogue, so "Au" matches "AUDI".
  FillGridFromCatalogue(ui_.filterEdit->text().toLower());
}

void CPellPagexpress::FillGridFromCatalogue(const QString& filter) {
  CGridModel* model = ui_.grid->model();
  // The grid's earlier enabled state comes back afterwards, so a grid disabled for work stays
  // disabled.
  const bool wasEnabled = ui_.grid->isEnabled();
  ui_.grid->setEnabled(false);
  std::vector<CGridModel::Row> rows;
  rows.reserve(catalogue_.proItems.size() + catalogue_.cars.size());
  // One generic lambda serves both record types; it needs ListVersionTexts and NeedsUpdate on
  // each.
  auto add = [&](const auto& record, const std::string& name, const std::string& path) {
    if (!filter.isEmpty() && !Q(name).toLower().contains(filter)) return;
    std::vector<std::string> texts;
    record.ListVersionTexts(texts);
    CGridModel::Row row;
    // A row starts ticked when its record needs an update; the version cell shows the first
    // choice, or is empty when there are none.
    row.checked = record.NeedsUpdate();
    for (const std::string& text : texts) row.choices << Q(text);
    row.texts = QStringList{QString(), Q(name), Q(path), row.choices.value(0), QString()};
    // All five cells get kRowBuilt, then the check column goes back to the default colour.
    row.colours.assign(5, kRowBuilt);
    row.colours[0] = QColor();
    rows.push_back(std::move(row));
  };
  // Pro items are listed before cars, and the grid keeps that order until sorted.
  for (const CKestProItem& item : catalogue_.proItems) add(item, item.name, item.pathText);
  for (const CKestCar& car : catalogue_.cars) add(car, car.carKindName, car.path);
  model->SetRows(std::move(rows));
  ui_.grid->setEnabled(wasEnabled);
}

void CPellPagexpress::BrowseCommand() {
  const QString chosen = BrowseForCardFolder(this, Q(context_.card.Usable()));
  if (chosen.isEmpty()) return;
  const std::string path = Trim(S(chosen));
  // The drive test runs on the trimmed path before the emptiness check.
  if (!CardRootAcceptable(path, DriveTest::kDrivePart)) {
    ShowInformation(this, Tr("patherror"));
    return;
  }
  if (path.empty()) {
    ShowInformation(this, Tr("updatesetsdempth"));
    return;
  }
  if (!context_.card.choose(path)) {
    ShowInformation(this, Tr("sdpathnotvalid"));
    return;
  }
  if (!CardHasMinimumSpace(GetCardFreeSpace(path))) {
    ShowInformation(this, Tr("spacenotenough"));
    return;
  }
  ui_.refreshButton->setEnabled(true);
  ui_.cardEdit->setText(Q(path));
  RefreshCommand();
}

void CPellPagexpress::UpdateCommand() {
  // Press() turns the current state into an action; only a start needs more than one call.
  switch (button_.Press()) {
    case UpdateButton::Action::kStartRun: {
      // starting_ blocks re-entry, since the folder dialog's event loop can deliver another click.
      if (starting_) return;
      starting_ = true;
      bool start = false;
      if (const std::string card = context_.card.Usable(); !card.empty()) {
        start = CardHasMinimumSpace(GetCardFreeSpace(card));
        if (!start) ShowInformation(this, Tr("spacenotenough"));
      } else {
        bool roomOk = false;
        // A run needs both a folder that was set and enough room on it.
        start = AskForCardFolder(roomOk) && roomOk;
      }
      if (start && !worker_.closed()) StartRun();
      starting_ = false;
      return;
    }
    case UpdateButton::Action::kPause: Pause(); return;
    case UpdateButton::Action::kResume: Resume(); return;
    case UpdateButton::Action::kResumeWhenRoom: ContinueAfterFullCard(); return;
    case UpdateButton::Action::kNothing: return;
  }
}

void CPellPagexpress::StopWork() {
  // The main window hears of it only when a job was actually stopped.
  if (worker_.StopJob()) main_window_.WorkFinished();
}

// ---- Workers ----

void CPellPagexpress::StartSearch() {
  // The page forgets the search's job when the search reaches 100 %.
  worker_.Start([this](JobControl& job) -> CPageWorker::Work {
    // The inputs are built when Start calls this factory; the returned work gets them by move.
    SearchInputs inputs{.control = job,
                        .session = TakeJobSession(context_.session),
                        .cardFolder = context_.card.folder(),
                        .server = context_.server,
                        .languageId = language_.id,
                        .languageCode = language_.code};
    return [this, inputs = std::move(inputs)]() mutable {
      SearchReports reports(this);
      UpdateSearch(reports, std::move(inputs)).Run();
    };
  });
}

void CPellPagexpress::StartRun() {
  ui_.progress->show();
  // Per-run bookkeeping is reset so codes, rows, bytes and notes of the last run do not carry
  // over.
  failure_flag_ = false;
  last_row_code_ = 0;
  working_row_ = 0;
  paused_row_ = 0;
  pending_bytes_ = 0;
  row_note_.clear();
  for (QWidget* control :
       std::initializer_list<QWidget*>{ui_.grid, ui_.searchButton, ui_.setButton, ui_.cardEdit,
                                       ui_.browseButton, ui_.refreshButton}) {
    control->setEnabled(false);
  }
  // The run uses the language box's entry as it is now.
  TakeLanguageOfEntry(ui_.languageBox, ui_.languageBox->currentIndex(), language_);
  context_.session.packageLanguage = language_.code;

  // The run reads the rows as the grid shows them now; the grid stays disabled meanwhile.
  std::vector<GridRow> rows;
  const CGridModel* model = ui_.grid->model();
  // Model rows count from 0 here, while reported rows count from 1.
  for (int r = 0; r < model->rows(); ++r) {
    rows.push_back(GridRow{S(model->Text(r, kNameColumn)), S(model->Text(r, kPathColumn)),
                           S(model->Text(r, kVersionColumn)), model->RowAt(r).hasCheckBox,
                           model->IsChecked(r)});
  }
  // The run's card is kept apart so FullCardText and ContinueAfterFullCard measure the card this
  // run writes to.
  run_card_ = context_.card.folder();
  // Without a usable cache folder the packages still come from the server.
  std::optional<PackageCache> cache;
  if (context_.packageCache) {
    // A missing packageCache callback or a failed settings read leaves cache empty, and the run
    // gets a null cache.
    if (Expected<PackageCacheSettings> settings = context_.packageCache(); settings) {
      cache.emplace(std::move(settings).value());
    }
  }
  // rows and cache are captured by reference and moved into the work, so the factory must run
  // inside Start, while these locals still exist.
  worker_.Start([this, &rows, &cache](JobControl& job) -> CPageWorker::Work {
    RunInputs inputs{.control = job,
                     .session = TakeJobSession(context_.session),
                     .cardFolder = run_card_,
                     .server = context_.server,
                     .productInfoID = lastProductInfoID.load(),
                     .languageCode = language_.code};
    inputs.readBack = VerifyCardWrites();
    return [this, inputs = std::move(inputs), rows = std::move(rows),
            cache = std::move(cache)]() mutable {
      // The pointer is taken after the move so it points at the work's own cache, not the emptied
      // local.
      inputs.cache = cache ? &*cache : nullptr;
      ListedRows listed(std::move(rows));
      RunReports reports(this);
      UpdateRun(catalogue_, listed, reports, std::move(inputs)).Run();
    };
  });
  // LeaveBusyState enables these again, the serial box only for dealers.
  ui_.languageBox->setEnabled(false);
  ui_.serialBox->setEnabled(false);
  Button(UpdateButton::Event::kRunStarted);
}

void CPellPagexpress::Pause() {
  JobControl* job = worker_.job();
  // When there is no job or it refuses to pause, nothing on the page changes.
  if (!job || !job->Pause()) return;
  Button(UpdateButton::Event::kPaused);
  main_window_.WorkFinished();
  // paused_row_ is 0 when no row was working at the pause.
  paused_row_ = working_row_;
  ShowRowCode(paused_row_, kStoppedCode);
  transfer_line_.Paused();
}

void CPellPagexpress::Resume() {
  JobControl* job = worker_.job();
  if (!job) return;
  Button(UpdateButton::Event::kResumed);
  main_window_.WorkStarted();
  const int row = paused_row_;
  // paused_row_ is cleared before ShowRowCode, whose paused-row check would otherwise swallow the
  // restored code.
  paused_row_ = 0;
  if (row > 0) ShowRowCode(row, last_row_code_);
  transfer_line_.Resumed();
  // The row and transfer line are restored before the job resumes, so new reports land on a
  // current view.
  job->Resume();
}

void CPellPagexpress::ContinueAfterFullCard() {
  JobControl* job = worker_.job();
  if (!job) return;
  // Without room for the pending bytes the page explains again and stays paused.
  if (!RoomToResume(GetCardFreeSpace(run_card_), pending_bytes_)) {
    ShowInformation(this, FullCardText());
    return;
  }
  Button(UpdateButton::Event::kResumed);
  main_window_.WorkStarted();
  job->Resume();
}

// ---- Reports ----

void CPellPagexpress::ShowStatus(const QString& text) { ui_.status->ShowStatus(text); }

void CPellPagexpress::ShowProgress(int percent) {
  ui_.progress->setValue(percent);
  // 100 ends the work, 0 writes "0%" to the status line, and values in between only move the bar.
  if (percent >= 100) {
    LeaveBusyState();
  } else if (percent == 0) {
    ShowStatus(PercentText(percent));
  }
}

void CPellPagexpress::ShowRowsDone(int done) {
  // The total counts every catalogue entry, cars and pro items, not only the rows the grid shows.
  const int total = static_cast<int>(catalogue_.cars.size() + catalogue_.proItems.size());
  const int percent = RunPercent(done, total);
  ui_.progress->setValue(percent);
  // The end of a run says 100 % too: the status line would otherwise keep the share of the
  // last row but one. The last row's reason stays beside it until the next row starts.
  const QString dash = QStringLiteral("  \u2014  ");
  // With percent 40 and a note, the status reads the key's text, ":40%", the dash, then the note.
  ShowStatus(row_note_.isEmpty() ? PercentText(percent) : PercentText(percent) + dash + row_note_);
  if (percent >= 100) LeaveBusyState();
}

void CPellPagexpress::LeaveBusyState() {
  ui_.progress->hide();
  // The bar is reset so the next work starts from 0.
  ui_.progress->setValue(0);
  transfer_line_.Clear();
  for (QWidget* control :
       std::initializer_list<QWidget*>{ui_.filterEdit, ui_.searchButton, ui_.browseButton,
                                       ui_.updateButton, ui_.refreshButton, ui_.languageBox,
                                       ui_.grid}) {
    control->setEnabled(true);
  }
  ui_.cardEdit->setEnabled(false);
  ui_.serialBox->setEnabled(context_.session.IsDealer());
  // After this, worker_.job() is null, so Pause, Resume and OnCardFull do nothing.
  worker_.ForgetJob();
  Button(UpdateButton::Event::kReady);
  main_window_.WorkFinished();
}

void CPellPagexpress::ShowRowCode(int row, int code) {
  // Reported rows count from 1; row 0 or rows past the model are ignored.
  const int r = row - 1;  // row 0 of the grid is its header
  CGridModel* model = ui_.grid->model();
  if (r < 0 || r >= model->rows()) return;
  // A code 1 on the paused row is that row going on, so its note stays.
  if (code == 1 && row != paused_row_) row_note_.clear();  // a new row: the last one's note goes
  if (code == 1 || code == 2) {
    last_row_code_ = code;
    working_row_ = row;
    // A report that was on its way when the user paused: the row stays "stopped" until the
    // run goes on, and then shows this state.
    if (row == paused_row_) return;
  } else if (code >= 3 && code <= 7) {
    // A finishing code releases the row from being the working and the paused row.
    if (row == working_row_) working_row_ = 0;
    if (row == paused_row_) paused_row_ = 0;
  }
  // Codes 4 to 7 set failure_flag_; the page's stopped code does not.
  if (code >= 4 && code <= 7) failure_flag_ = true;
  // The download is over: the line under the bar has nothing to say about this row now.
  // A package from the cache keeps its line while the row installs: it says where it came from.
  if (code != 1 && code != kStoppedCode) transfer_line_.DownloadEnded(row, code == 2);
  model->SetText(r, kStatusColumn, RowCodeText(code));
  model->SetColour(r, kStatusColumn, RowCodeColour(code));
  // Later codes recolour only the status cell, so these cells keep kRowWorking until the grid is
  // rebuilt.
  if (code == 1) {
    for (int column : {kNameColumn, kPathColumn, kVersionColumn}) {
      model->SetColour(r, column, kRowWorking);
    }
  }
  // The grid scrolls so the row whose status changed stays visible.
  ui_.grid->view()->scrollTo(model->index(r, kStatusColumn));
}

void CPellPagexpress::OnCardFull(int row, uint64_t pendingBytes) {
  // The run has paused its job itself and waits until the page resumes or stops it.
  if (!worker_.job()) return;
  pending_bytes_ = pendingBytes;
  Button(UpdateButton::Event::kCardFull);
  main_window_.WorkFinished();
  ShowRowCode(row, kStoppedCode);
  ShowInformation(this, FullCardText());
}

QString CPellPagexpress::FullCardText() const {
  // The room needed is the pending bytes plus kInstallMarginBytes, set against the card's free
  // space now.
  return Tr("sdspacetooless") + QStringLiteral("\n\n") +
         Q(CardRoomText(pending_bytes_ + kInstallMarginBytes, GetCardFreeSpace(run_card_)));
}

void CPellPagexpress::ShowRowNote(const QString& text) {
  // ShowRowsDone appends the stored note after the percentage.
  row_note_ = text;
  ShowStatus(text);
}

}  // namespace kest::ui
