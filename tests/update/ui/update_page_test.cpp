// The Update page in the main window, against the stand-in server and real card folders: the
// search filling the grid, the page states through a run with a pause, a card that fills up,
// the filter and the sort, a language change, failed rows, quitting during work, and the card
// folder dialog's refusals.

#include <QAbstractItemView>
#include <QAccessible>
#include <QDir>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>

#include "app/kest_helper_app.h"
#include "ui-kit/combo_completion.h"
#include "ui-kit/kest_select.h"
#include "ui-kit/package_grid.h"
#include "ui-kit/status_line.h"
#include "app/ui/kest_helper_dlg.h"
#include "app/ui/standard_pages.h"
#include "card/card_folder.h"
#include "card/card_lock.h"
#include "catalogue/card_places.h"
#include "platform/desktop_folder.h"
#include "platform/text.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/sized_mount.h"
#include "tests/support/update_server_fixture.h"
#include "update/ui/pell_page_express.h"

using kest::ui::CKestHelperDlg;
using kest::ui::CKestSelect;
using kest::ui::CPellPagexpress;
using kest::test::DialogAnswerer;
using State = kest::ui::CPellPagexpress::State;

namespace {

constexpr int kWait = 30000;

}  // namespace

class UpdatePageTest final : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void SearchShowsTheServersPackagesBesideTheCard();
  void LargeCatalogueFillsTheGridInBulk();
  void StatesFollowTheirEvents();
  void TransferLineSaysWhatMoves();
  void ASecondCardTakesThePackageFromTheCache();
  void FullCardPausesUntilAVersionIsDeleted();
  void FilterIgnoresCaseAndAnEmptyTextTicksAgain();
  void HeaderSortsBothWaysButNotDuringARun();
  void KeyboardAloneStartsTheUpdate();
  void LanguageChangeSearchesAgainWithAnEmptyGrid();
  void DealerSerialChoiceSearchesThatScanner();
  void RunEndsWithItsClosingMessage_data();
  void RunEndsWithItsClosingMessage();
  void QuittingEndsTheRun_data();
  void QuittingEndsTheRun();
  void DestroyingThePageDuringASearchDoesNotHang();
  void FolderDialogRefusals_data();
  void FolderDialogRefusals();
  void BrowsingChoosesTheCardAndSearches();
  void FolderDialogFollowsCardsThatComeAndGo();

 private:
  CKestHelperDlg& Window();
  CPellPagexpress* Page();
  kest::ui::CGridModel* Grid() { return Page()->grid()->model(); }
  bool LogIn(const QString& account = "workshop1", const QString& password = "secret01");
  // Clicks the Update tab and waits for the first search to fill the grid.
  bool OpenUpdatePage();
  bool WaitUntilReady();
  bool WaitForRowText(const QString& name, const QString& text);
  int RowOf(const QString& name);
  QString StatusOf(const QString& name) { return Grid()->Text(RowOf(name), 4); }
  QColor ColourOf(const QString& name) { return Grid()->Colour(RowOf(name), 4); }
  QStringList Names();
  // The stand-in server again, with `kinds` more car kinds ("Kind 00000", path KIND00000...,
  // versions V1.10 and V1.20) after those of the example catalogue.
  void ServeMoreKinds(int kinds);
  void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Only `names` ticked.
  void TickOnly(const QStringList& names);

  std::unique_ptr<kest::test::UiTestEnvironment> env_;
  std::unique_ptr<kest::test::TmpDesktop> desktop_;
  std::unique_ptr<kest::test::TempDir> catalogue_;
  std::unique_ptr<kest::test::UpdateServerFixture> server_;
  std::unique_ptr<kest::test::ModalAnswerer> answers_;
  std::unique_ptr<kest::test::TempDir> card_;
  std::unique_ptr<CKestHelperDlg> window_;
};

void UpdatePageTest::init() {
  env_ = std::make_unique<kest::test::UiTestEnvironment>();
  desktop_ = std::make_unique<kest::test::TmpDesktop>();
  catalogue_ = std::make_unique<kest::test::TempDir>("kest-catalogue");
  kest::test::CopyExampleCatalogue(catalogue_->path());
  server_ = std::make_unique<kest::test::UpdateServerFixture>(catalogue_->path());
  kest::TheApp().server = server_->access();
  answers_ = std::make_unique<kest::test::ModalAnswerer>();
  // A card that holds Audi V10.15 in English.
  card_ = std::make_unique<kest::test::TempDir>("kest-card");
  kest::test::WriteFile(*card_ / "CarDB/AUDI/V10.15/data.EN", "audi");
  QVERIFY(kest::SetCardFolder(card_->path()));
}

void UpdatePageTest::cleanup() {
  window_.reset();
  answers_.reset();
  server_.reset();
  catalogue_.reset();
  card_.reset();
  desktop_.reset();
  env_.reset();
}

CKestHelperDlg& UpdatePageTest::Window() {
  if (!window_) {
    window_ = std::make_unique<CKestHelperDlg>(kest::ui::StandardPages());
    window_->SetProgramPath(env_->folder() + "/KEST update utility");
    window_->show();
    window_->activateWindow();
  }
  return *window_;
}

CPellPagexpress* UpdatePageTest::Page() {
  return static_cast<CPellPagexpress*>(Window().Page(CKestHelperDlg::kExpertPage));
}

bool UpdatePageTest::LogIn(const QString& account, const QString& password) {
  return kest::test::LogInOnHomePage(Window(), account, password);
}

bool UpdatePageTest::WaitUntilReady() {
  return QTest::qWaitFor(
      [&] {
        return Page()->state() == CPellPagexpress::kReady && !Page()->workerRunning() &&
               !Page()->progressBar()->isVisible() && Window().navigationEnabled();
      },
      kWait);
}

bool UpdatePageTest::OpenUpdatePage() {
  Click(Window().TabButton(CKestHelperDlg::kExpertTab));
  return Page()->isVisible() && WaitUntilReady();
}

int UpdatePageTest::RowOf(const QString& name) {
  for (int r = 0; r < Grid()->rows(); ++r) {
    if (Grid()->Text(r, 1) == name) return r;
  }
  return -1;
}

QStringList UpdatePageTest::Names() {
  QStringList names;
  for (int r = 0; r < Grid()->rows(); ++r) names << Grid()->Text(r, 1);
  return names;
}

void UpdatePageTest::ServeMoreKinds(int kinds) {
  const std::string path = catalogue_->path() + "/catalogue.json";
  std::string text;
  {
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string list = "\"carKinds\": [";
  const size_t at = text.find(list);
  QVERIFY(at != std::string::npos);
  const char* file = "packages/bmw_V5.00_en.7z";
  std::string more;
  for (int k = 0; k < kinds; ++k) {
    more += kest::Format(R"({"langID": "1", "carKindName": "Kind %05d", "path": "KIND%05d", )"
                         R"("versions": [{"version": "V1.10", "publishTime": "2019-01-01", )"
                         R"("file": "%s"}, {"version": "V1.20", "publishTime": "2019-02-01", )"
                         R"("file": "%s"}]},)"
                         "\n",
                         k, k, file, file);
  }
  // At the list's closing bracket, so that the example's kinds stay first.
  size_t close = at + list.size();
  int depth = 1;
  for (; close < text.size() && depth > 0; ++close) {
    if (text[close] == '[') ++depth;
    if (text[close] == ']') --depth;
  }
  --close;  // the list's ']'
  more.resize(more.size() - 2);  // the last ",\n"
  text.insert(close, ",\n" + more);
  std::ofstream(path) << text;
  server_.reset();
  server_ = std::make_unique<kest::test::UpdateServerFixture>(catalogue_->path());
  kest::TheApp().server = server_->access();
}

bool UpdatePageTest::WaitForRowText(const QString& name, const QString& text) {
  return QTest::qWaitFor([&] { return StatusOf(name) == text; }, kWait);
}

void UpdatePageTest::TickOnly(const QStringList& names) {
  for (int r = 0; r < Grid()->rows(); ++r) {
    Grid()->SetChecked(r, names.contains(Grid()->Text(r, 1)));
  }
}

// ---- The search ----

void UpdatePageTest::SearchShowsTheServersPackagesBesideTheCard() {
  QVERIFY(LogIn());
  QVERIFY(OpenUpdatePage());
  QCOMPARE(answers_->count(), 0);
  CPellPagexpress* page = Page();
  // Product items first, then car kinds, in the server's order.
  QCOMPARE(Names(), (QStringList{"ecudata", "system", "Audi", "BMW"}));
  // Ticked when the server has something newer than the card: ecudata never is, Audi's
  // V10.20 is newer than the card's V10.15.
  QCOMPARE(Grid()->IsChecked(RowOf("ecudata")), false);
  QCOMPARE(Grid()->IsChecked(RowOf("system")), true);
  QCOMPARE(Grid()->IsChecked(RowOf("Audi")), true);
  QCOMPARE(Grid()->IsChecked(RowOf("BMW")), true);
  const int audi = RowOf("Audi");
  QCOMPARE(Grid()->Text(audi, 2), QString("AUDI"));
  QCOMPARE(Grid()->Text(audi, 3), QString("V10.20 | 2019-04-01"));
  QCOMPARE(Grid()->RowAt(audi).choices,
           (QStringList{"V10.20 | 2019-04-01", "V10.15 | 2019-01-15"}));
  for (int c = 1; c <= 4; ++c) QCOMPARE(Grid()->Colour(audi, c), QColor(128, 128, 128));
  QCOMPARE(StatusOf("Audi"), QString());
  QVERIFY(page->gridReady());
  QCOMPARE(page->statusLine()->status(), kest::test::Lang("beready"));
  QVERIFY(page->statusLine()->toPlainText().startsWith(kest::test::Lang("status") + " "));
  // Ready: the commands are there, the card's field shows the card and stays read-only, the
  // serial box is a dealer's only.
  QCOMPARE(page->updateButton()->text(), kest::test::Lang("updatingselectedproject"));
  for (QWidget* w : std::initializer_list<QWidget*>{
           page->updateButton(), page->refreshButton(), page->searchButton(),
           page->filterEdit(), page->browseButton(), page->languageBox(), page->grid()}) {
    QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
  }
  QVERIFY(!page->cardEdit()->isEnabled());
  QVERIFY(!page->serialBox()->isEnabled());
  QVERIFY(page->setButton()->isHidden());
  QCOMPARE(page->cardEdit()->text(), QString::fromStdString(card_->path()));
  QCOMPARE(page->languageBox()->currentText(), QString("English"));
  QCOMPARE(page->languageCode(), std::string("EN"));
  QCOMPARE(page->serialBox()->currentText(), QString("KS0100001"));
  // The search asked for the first serial number and the language's id.
  QCOMPARE(server_->server().RequestCount("listinfo"), size_t{1});
  bool asked = false;
  for (const auto& request : server_->server().Requests()) {
    if (request.endpoint == "listinfo") {
      asked = request.target.find("sns=KS0100001") != std::string::npos &&
              request.target.find("langId=1") != std::string::npos;
    }
  }
  QVERIFY(asked);
  // Showing the page again starts nothing.
  Click(Window().TabButton(CKestHelperDlg::kHomeTab));
  Click(Window().TabButton(CKestHelperDlg::kExpertTab));
  QVERIFY(WaitUntilReady());
  QCOMPARE(server_->server().RequestCount("listinfo"), size_t{1});
}

// The search hands its records over in batches and the grid takes them in one reset: at
// 20,000 kinds, one insert per row kept the view busy for seconds.
void UpdatePageTest::LargeCatalogueFillsTheGridInBulk() {
  constexpr int kKinds = 20000;
  ServeMoreKinds(kKinds);
  kest::test::WriteFile(*card_ / "CarDB/KIND00007/V1.20/data.EN", "x");  // the newest
  kest::test::WriteFile(*card_ / "CarDB/KIND19999/V1.10/data.EN", "x");  // an older one
  QVERIFY(LogIn());
  kest::ui::CGridModel* grid = Grid();
  QSignalSpy resets(grid, &QAbstractItemModel::modelReset);
  QSignalSpy inserts(grid, &QAbstractItemModel::rowsInserted);
  QSignalSpy removals(grid, &QAbstractItemModel::rowsRemoved);
  QSignalSpy layouts(grid, &QAbstractItemModel::layoutChanged);
  QVERIFY(OpenUpdatePage());
  // The columns once, the rows once.
  QCOMPARE(inserts.count(), 0);
  QCOMPARE(removals.count(), 0);
  QVERIFY2(resets.count() <= 2, qPrintable(QString::number(resets.count())));

  const int items = 2;  // ecudata and system come first, then Audi and BMW
  QCOMPARE(grid->rows(), items + 2 + kKinds);
  QCOMPARE(Names().mid(0, 4), (QStringList{"ecudata", "system", "Audi", "BMW"}));
  // Every kind, in the server's order, each row built from its own record.
  for (int k = 0; k < kKinds; k += 997) {
    const int row = items + 2 + k;
    QCOMPARE(grid->Text(row, 1), QString::asprintf("Kind %05d", k));
    QCOMPARE(grid->Text(row, 2), QString::asprintf("KIND%05d", k));
    QCOMPARE(grid->Text(row, 3), QString("V1.20 | 2019-02-01"));
    QVERIFY(grid->IsChecked(row));
  }
  QCOMPARE(grid->Text(grid->rows() - 1, 1), QString("Kind 19999"));
  QVERIFY(!grid->IsChecked(RowOf("Kind 00007")));  // its newest is on the card
  QVERIFY(grid->IsChecked(RowOf("Kind 19999")));
  QCOMPARE(grid->RowAt(RowOf("Kind 00007")).choices,
           (QStringList{"V1.20 | 2019-02-01", "V1.10 | 2019-01-01"}));
  QCOMPARE(Page()->statusLine()->status(), kest::test::Lang("beready"));

  // The filter refills the grid in one reset too, and the sort moves the rows in one layout
  // change.
  resets.clear();
  Page()->filterEdit()->setText("kind 1999");
  Click(Page()->searchButton());
  QVERIFY(resets.count() <= 2);  // the columns, the rows
  QCOMPARE(grid->rows(), 10);  // Kind 19990 to Kind 19999
  QCOMPARE(grid->Text(0, 1), QString("Kind 19990"));
  Page()->filterEdit()->clear();
  Click(Page()->searchButton());
  QCOMPARE(grid->rows(), items + 2 + kKinds);
  layouts.clear();
  QVERIFY(Page()->grid()->ClickHeader(1));
  QVERIFY(Page()->grid()->ClickHeader(1));  // descending
  QCOMPARE(layouts.count(), 2);
  QCOMPARE(grid->Text(0, 1), QString("system"));
  QCOMPARE(inserts.count(), 0);
  QCOMPARE(removals.count(), 0);
}

// ---- States ----

void UpdatePageTest::StatesFollowTheirEvents() {
  QVERIFY(LogIn());
  QVERIFY(OpenUpdatePage());
  CPellPagexpress* page = Page();
  // Each package waits a while on the server, so the run can be caught in its download.
  server_->SetFault("files", "delay:1500");
  TickOnly({"system", "BMW"});

  struct Step {
    const char* what;
    std::function<void()> act;
    std::function<bool()> until;
    State state;
    const char* buttonKey;
    bool navigation;              // the main window lets the user switch pages
    const char* systemStatusKey;  // the status cell of "system" ("" empty, nullptr: any)
    QColor systemColour;
  };
  const QColor black(0, 0, 0), red(0xD3, 0x2F, 0x2F), green(0x1B, 0x8A, 0x3A);
  const Step steps[] = {
      {"refresh", [&] { Click(page->refreshButton()); },
       [&] { return !page->workerRunning(); }, CPellPagexpress::kReady,
       "updatingselectedproject", true, "", QColor(128, 128, 128)},
      {"start", [&] {
         TickOnly({"system", "BMW"});
         Click(page->updateButton());
       },
       [&] { return StatusOf("system") == kest::test::Lang("downloading"); },
       CPellPagexpress::kRunning, "end", false, "downloading", black},
      {"pause while downloading", [&] { Click(page->updateButton()); }, [] { return true; },
       CPellPagexpress::kPausedByUser, "continue", true, "stopin", red},
      {"resume", [&] { Click(page->updateButton()); }, [] { return true; },
       CPellPagexpress::kRunning, "end", false, "downloading", black},
      {"the run ends", [] {}, [&] { return !page->workerRunning(); }, CPellPagexpress::kReady,
       "updatingselectedproject", true, "upgragecomplete", green},
  };
  for (const Step& step : steps) {
    const QString what = step.what;
    step.act();
    QVERIFY2(QTest::qWaitFor(step.until, kWait), qPrintable(what));
    QVERIFY2(page->state() == step.state, qPrintable(what));
    QCOMPARE(page->updateButton()->text(), kest::test::Lang(step.buttonKey));
    QVERIFY2(Window().navigationEnabled() == step.navigation, qPrintable(what));
    const bool busy = step.state == CPellPagexpress::kRunning ||
                      step.state == CPellPagexpress::kPausedByUser;
    // While a run lasts only button 1001 takes commands; the grid stays readable.
    QVERIFY2(page->updateButton()->isEnabled(), qPrintable(what));
    QVERIFY2(page->grid()->isEnabled() == !busy, qPrintable(what));
    QVERIFY2(page->refreshButton()->isEnabled() == !busy, qPrintable(what));
    QVERIFY2(page->languageBox()->isEnabled() == !busy, qPrintable(what));
    QVERIFY2(page->progressBar()->isVisible() == busy, qPrintable(what));
    if (step.systemStatusKey) {
      const QString expected = *step.systemStatusKey ? kest::test::Lang(step.systemStatusKey)
                                                     : QString();
      QVERIFY2(StatusOf("system") == expected, qPrintable(what + ": " + StatusOf("system")));
      QVERIFY2(ColourOf("system") == step.systemColour, qPrintable(what));
    }
  }
  QCOMPARE(answers_->texts(), QStringList{kest::test::Lang("updatetaskcomplete")});
  QCOMPARE(StatusOf("BMW"), kest::test::Lang("upgragecomplete"));
  QCOMPARE(StatusOf("Audi"), QString());  // not ticked: untouched
  QVERIFY(kest::test::Exists(*card_ / "CarDB/BMW/V5.00/data.en"));
  QVERIFY(kest::test::Exists(*card_ / "sys/lang.dat"));
  // The row that worked is black in its other cells, the others still grey.
  QCOMPARE(Grid()->Colour(RowOf("BMW"), 1), QColor(0, 0, 0));
  QCOMPARE(Grid()->Colour(RowOf("Audi"), 1), QColor(128, 128, 128));
}

void UpdatePageTest::TransferLineSaysWhatMoves() {
  QVERIFY(LogIn());
  QVERIFY(OpenUpdatePage());
  CPellPagexpress* page = Page();
  QVERIFY(!page->transferLine()->isVisible());
  server_->SetFault("files", "bandwidth:100");  // the package takes a few seconds
  TickOnly({"BMW"});
  Click(page->updateButton());
  const QString size = QString::number(
      kest::test::ReadFile(catalogue_->path() + "/packages/bmw_V5.00_en.7z").size());
  const QString moving = QString("BMW V5.00 \u00B7 ");
  QVERIFY(QTest::qWaitFor(
      [&] {
        const QString line = page->transferLine()->text();
        return page->transferLine()->isVisible() && line.startsWith(moving) &&
               line.contains(" of " + size + " B \u00B7 ") && line.endsWith(" left");
      },
      kWait));
  // Installing: the line has said its piece.
  QVERIFY(WaitUntilReady());
  QVERIFY(!page->transferLine()->isVisible());
  QCOMPARE(StatusOf("BMW"), kest::test::Lang("upgragecomplete"));
}

// A second card takes the package that the first one downloaded from the package cache: the
// server is only asked whether it changed, and the transfer line says where it came from while
// the row installs (a package of 48 MiB, so that it installs for a while).
void UpdatePageTest::ASecondCardTakesThePackageFromTheCache() {
  kest::test::TempDir data("kest-bmw-data");
  kest::test::WriteFile(data / "CarDB/BMW/V5.00/data.en", std::string(48 << 20, 'b'));
  kest::test::WriteFile(data / "CarDB/BMW/V5.00/menu.txt", "BMW");
  const std::string package = catalogue_->path() + "/packages/bmw_V5.00_en.7z";
  std::filesystem::remove(package);
  kest::test::Make7z(package, data.path(), {"-mx0"});
  QVERIFY(LogIn());
  QVERIFY(OpenUpdatePage());
  CPellPagexpress* page = Page();
  const QString from_cache = QString(" \u00B7 ") + kest::test::Lang("fromcache");
  for (int card = 0; card < 2; ++card) {
    if (card == 1) {
      kest::test::TempDir* second = new kest::test::TempDir("kest-second-card");
      card_.reset(second);
      DialogAnswerer<QFileDialog> choose([folder = second->path()](QFileDialog* browser) {
        browser->setDirectory(QString::fromStdString(folder));
        browser->selectFile(QString::fromStdString(folder));
        static_cast<QDialog*>(browser)->accept();
      });
      Click(page->browseButton());
      QVERIFY(choose.answered());
      QVERIFY(WaitUntilReady());
      QCOMPARE(kest::CardFolder(), second->path());
    }
    server_->server().ClearRequests();
    TickOnly({"BMW"});
    Click(page->updateButton());
    bool said = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
          said = said || page->transferLine()->text().endsWith(from_cache);
          return StatusOf("BMW") == kest::test::Lang("upgragecomplete");
        },
        kWait));
    QVERIFY(WaitUntilReady());
    QCOMPARE(said, card == 1);
    const std::vector<kest::update_server::RequestRecord> asked = server_->server().Requests();
    const auto files = std::count_if(asked.begin(), asked.end(),
                                     [](const auto& r) { return r.endpoint == "files"; });
    QCOMPARE(files, 1);
    // The second asks with the validators the first one got.
    const bool conditional = std::any_of(asked.begin(), asked.end(), [](const auto& r) {
      return r.endpoint == "files" && !r.if_none_match.empty();
    });
    QCOMPARE(conditional, card == 1);
    QCOMPARE(kest::test::ReadFile(card_->path() + "/CarDB/BMW/V5.00/data.en").size(),
             size_t{48} << 20);
  }
}

// A card of 530 MiB: the run may start (512 MiB free), then the card fills up while the
// package downloads. The run pauses before copying, "Continue" is refused while the card is
// short, and the run goes on once an old version is deleted.
void UpdatePageTest::FullCardPausesUntilAVersionIsDeleted() {
  kest::test::SizedMount card(530ull << 20);
  if (!card.mounted()) QSKIP(card.reason().c_str());
  QVERIFY(kest::SetCardFolder(card.path()));
  QVERIFY(LogIn());
  QVERIFY(OpenUpdatePage());
  CPellPagexpress* page = Page();
  TickOnly({"BMW"});
  server_->SetFault("files", "delay:1000");
  Click(page->updateButton());
  QCOMPARE(page->state(), CPellPagexpress::kRunning);
  // Meanwhile an old version takes the card's room but 5 MiB: less than the margin.
  const std::string old = card.path() + "/CarDB/BMW/V4.00/data.en";
  QVERIFY(kest::test::OccupyRoom(old, kest::GetCardFreeSpace() - (5ull << 20)));

  QVERIFY(QTest::qWaitFor([&] { return page->state() == CPellPagexpress::kPausedForRoom; },
                          kWait));
  QVERIFY(answers_->WaitForCount(1));
  // The message says how much room is needed and how much is free.
  const QString room = kest::test::Lang("roomneeded");
  const QString fullText = kest::test::Lang("sdspacetooless") + "\n\n" +
                           room.section("%1", 0, 0);
  QVERIFY2(answers_->texts().first().startsWith(fullText), qPrintable(answers_->texts().first()));
  QVERIFY2(answers_->texts().first().endsWith(
               room.section("%2", 1).prepend(QString::fromStdString(
                   kest::HumanSize(kest::GetCardFreeSpace(card.path()))))),
           qPrintable(answers_->texts().first()));
  QCOMPARE(StatusOf("BMW"), kest::test::Lang("stopin"));
  QCOMPARE(ColourOf("BMW"), QColor(0xD3, 0x2F, 0x2F));
  QCOMPARE(page->updateButton()->text(), kest::test::Lang("continue"));
  QVERIFY(Window().navigationEnabled());  // the user may go and delete versions
  QVERIFY(!kest::test::Exists(card.path() + "/CarDB/BMW/V5.00"));

  // Still short: refused, with the message again.
  Click(page->updateButton());
  QVERIFY(answers_->WaitForCount(2));
  QVERIFY(answers_->texts().last().startsWith(fullText));
  QCOMPARE(page->state(), CPellPagexpress::kPausedForRoom);
  QVERIFY(Window().navigationEnabled());

  std::filesystem::remove_all(card.path() + "/CarDB/BMW/V4.00");
  Click(page->updateButton());
  QCOMPARE(page->state(), CPellPagexpress::kRunning);
  QVERIFY(!Window().navigationEnabled());
  QVERIFY(WaitUntilReady());
  QCOMPARE(StatusOf("BMW"), kest::test::Lang("upgragecomplete"));
  QVERIFY(kest::test::Exists(card.path() + "/CarDB/BMW/V5.00/data.en"));
  QCOMPARE(answers_->texts().last(), kest::test::Lang("updatetaskcomplete"));
  QCOMPARE(answers_->count(), 3);
}

// ---- Filter and sort ----

void UpdatePageTest::FilterIgnoresCaseAndAnEmptyTextTicksAgain() {
  QVERIFY(LogIn());
  QVERIFY(OpenUpdatePage());
  CPellPagexpress* page = Page();
  for (const QString& text : {QString("AU"), QString("au"), QString("dI")}) {
    page->filterEdit()->setText(text);
    Click(page->searchButton());
    QCOMPARE(Names(), QStringList{"Audi"});
  }
  // Enter in the field filters too.
  page->filterEdit()->setText("S");
  page->filterEdit()->setFocus();
  QTest::keyClick(page->filterEdit(), Qt::Key_Return);
  QCOMPARE(Names(), (QStringList{"system"}));
  page->filterEdit()->setText("no such");
  Click(page->searchButton());
  QCOMPARE(Names(), QStringList{});

  // An empty text shows every row again, ticked by the rule, whatever the user had done.
  page->filterEdit()->clear();
  Click(page->searchButton());
  QCOMPARE(Names(), (QStringList{"ecudata", "system", "Audi", "BMW"}));
  TickOnly({"ecudata"});
  Grid()->setData(Grid()->index(RowOf("Audi"), 3), "V10.15 | 2019-01-15", Qt::EditRole);
  Click(page->searchButton());
  QCOMPARE(Grid()->IsChecked(RowOf("ecudata")), false);
  QCOMPARE(Grid()->IsChecked(RowOf("Audi")), true);
  QCOMPARE(Grid()->Text(RowOf("Audi"), 3), QString("V10.20 | 2019-04-01"));
  QCOMPARE(server_->server().RequestCount("listinfo"), size_t{1});  // no new search
}

void UpdatePageTest::HeaderSortsBothWaysButNotDuringARun() {
  QVERIFY(LogIn());
  QVERIFY(OpenUpdatePage());
  CPellPagexpress* page = Page();
  QHeaderView* header = page->grid()->view()->horizontalHeader();
  auto clickHeader = [&](int column) {
    int x = header->sectionViewportPosition(column) + 30;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  };
  clickHeader(1);
  QCOMPARE(Names(), (QStringList{"Audi", "BMW", "ecudata", "system"}));
  clickHeader(1);
  QCOMPARE(Names(), (QStringList{"system", "ecudata", "BMW", "Audi"}));

  server_->SetFault("files", "delay:1500");
  TickOnly({"BMW"});
  Click(page->updateButton());
  QCOMPARE(page->state(), CPellPagexpress::kRunning);
  // The grid takes no clicks while the run lasts, and the page refuses the sort as well.
  clickHeader(1);
  QVERIFY(!page->grid()->ClickHeader(1));
  QCOMPARE(Names(), (QStringList{"system", "ecudata", "BMW", "Audi"}));
  // Paused, the grid stays closed too: the run goes on with the rows as they stand.
  Click(page->updateButton());
  QCOMPARE(page->state(), CPellPagexpress::kPausedByUser);
  QVERIFY(!page->grid()->ClickHeader(1));
  Click(page->updateButton());
  QVERIFY(WaitUntilReady());
  QCOMPARE(StatusOf("BMW"), kest::test::Lang("upgragecomplete"));
  clickHeader(2);  // by path: the items' empty paths first, in the order they stood
  QCOMPARE(Names(), (QStringList{"system", "ecudata", "Audi", "BMW"}));
}

// Everything from the keyboard: the tab by its key, the page's controls left to right and top
// to bottom, the grid one stop on the way (Space ticks, Tab leaves), the start button last;
// the grid, its check cells and the status line as a screen reader finds them.
void UpdatePageTest::KeyboardAloneStartsTheUpdate() {
  QVERIFY(LogIn());
  CKestHelperDlg& window = Window();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
  QVERIFY(Page()->isVisible());
  QVERIFY(WaitUntilReady());
  CPellPagexpress* page = Page();

  // The versions sort in version order: V5.00 before V10.20.
  QHeaderView* header = page->grid()->view()->horizontalHeader();
  const int x = header->sectionViewportPosition(3) + 30;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  QCOMPARE(Names().mid(2), (QStringList{"BMW", "Audi"}));

  // The way Tab goes from the language box on.
  page->languageBox()->setFocus(Qt::TabFocusReason);
  QList<QWidget*> stops;
  for (int i = 0; i < 12 && !stops.contains(QApplication::focusWidget()); ++i) {
    stops << QApplication::focusWidget();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QTableView* table = page->grid()->view();
  const QList<QWidget*> expected{page->languageBox(), page->filterEdit(), page->searchButton(),
                                 table, page->browseButton(), page->refreshButton(),
                                 page->updateButton()};
  QCOMPARE(stops.mid(0, expected.size()), expected);  // the serial box is a dealer's only

  // In the grid: Down to BMW, Space unticks and ticks it; Tab leaves for the next control.
  table->setFocus(Qt::TabFocusReason);
  QVERIFY(Grid()->IsChecked(RowOf("BMW")));
  table->setCurrentIndex(Grid()->index(0, 0));
  while (table->currentIndex().row() != RowOf("BMW")) QTest::keyClick(table, Qt::Key_Down);
  QTest::keyClick(table, Qt::Key_Space);
  QVERIFY(!Grid()->IsChecked(RowOf("BMW")));
  QTest::keyClick(table, Qt::Key_Space);
  QVERIFY(Grid()->IsChecked(RowOf("BMW")));
  QTest::keyClick(table, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), page->browseButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget(), table);

  // What a screen reader finds: the grid and the status line by name, every row's check cell
  // checkable with its state, and its action ticks the row.
  QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(table);
  QCOMPARE(grid->text(QAccessible::Name), kest::test::Lang("packagegrid"));
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(page->statusLine());
  QCOMPARE(status->text(QAccessible::Name), kest::test::Lang("status"));
  QAccessibleTableInterface* cells = grid->tableInterface();
  for (int r = 0; r < Grid()->rows(); ++r) {
    QVERIFY(cells->cellAt(r, 0)->state().checkable);
    QCOMPARE(bool(cells->cellAt(r, 0)->state().checked), Grid()->IsChecked(r));
  }
  const int ecudata = RowOf("ecudata");
  QVERIFY(!Grid()->IsChecked(ecudata));
  cells->cellAt(ecudata, 0)->actionInterface()->doAction(
      QAccessibleActionInterface::toggleAction());
  QVERIFY(Grid()->IsChecked(ecudata));
  cells->cellAt(ecudata, 0)->actionInterface()->doAction(
      QAccessibleActionInterface::toggleAction());

  // Space on the start button starts the update of the ticked rows.
  TickOnly({"BMW"});
  page->updateButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(page->updateButton(), Qt::Key_Space);
  QCOMPARE(page->state(), CPellPagexpress::kRunning);
  QVERIFY(WaitUntilReady());
  QCOMPARE(StatusOf("BMW"), kest::test::Lang("upgragecomplete"));
}

// ---- Language and serial number ----

void UpdatePageTest::LanguageChangeSearchesAgainWithAnEmptyGrid() {
  QVERIFY(LogIn());
  QVERIFY(OpenUpdatePage());
  CPellPagexpress* page = Page();
  server_->SetFault("listinfo", "delay:800");
  page->languageBox()->setCurrentIndex(page->languageBox()->findText("Deutsch"));
  // At once: an emptied grid and a search on its way, every command closed.
  QCOMPARE(Grid()->rows(), 0);
  QVERIFY(page->workerRunning());
  QVERIFY(!page->languageBox()->isEnabled());
  QVERIFY(!page->updateButton()->isEnabled());
  QVERIFY(!page->refreshButton()->isEnabled());
  QCOMPARE(kest::TheApp().session.packageLanguage, std::string("DE"));
  QVERIFY(WaitUntilReady());
  QCOMPARE(page->languageCode(), std::string("DE"));
  QCOMPARE(page->languageId(), std::string("2"));
  QCOMPARE(Names(), (QStringList{"system", "Audi"}));
  // The card has Audi V10.15 in English only: in German it needs V10.20 all the same.
  QVERIFY(Grid()->IsChecked(RowOf("Audi")));
  QCOMPARE(server_->server().RequestCount("listinfo"), size_t{2});
}

void UpdatePageTest::DealerSerialChoiceSearchesThatScanner() {
  QVERIFY(LogIn("dealer01", "dealer01pw"));
  QVERIFY(OpenUpdatePage());
  CPellPagexpress* page = Page();
  QVERIFY(page->serialBox()->isEnabled());
  QCOMPARE(page->serialBox()->count(), 3);
  const size_t languages = server_->server().RequestCount("listlang");
  page->serialBox()->setCurrentIndex(1);
  emit page->serialBox()->activated(1);
  QVERIFY(WaitUntilReady());
  QCOMPARE(kest::TheApp().session.currentSerial, std::string("KS0100002"));
  QCOMPARE(server_->server().RequestCount("listlang"), languages + 1);
  QString last;
  for (const auto& request : server_->server().Requests()) {
    if (request.endpoint == "listinfo") last = QString::fromStdString(request.target);
  }
  QVERIFY2(last.contains("sns=KS0100002"), qPrintable(last));
}

// ---- The end of a run ----

void UpdatePageTest::RunEndsWithItsClosingMessage_data() {
  QTest::addColumn<QString>("endpoint");
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("bmwKey");  // empty: the row gets no state
  QTest::addColumn<QString>("closingKey");
  QTest::addColumn<bool>("cardHeld");  // another run (kest, say) updates the card meanwhile
  // The key of the reason that the status line and the closing message give after the row
  // text (its text up to its first "%1"); empty: none.
  QTest::addColumn<QString>("reasonKey");
  QTest::newRow("every row done") << "" << "" << "upgragecomplete" << "updatetaskcomplete"
                                  << false << "";
  QTest::newRow("no download address") << "getdownloadurl" << "code:4040" << "downloadfail"
                                       << "pleaseretry" << false << "noaddress";
  QTest::newRow("package missing") << "files" << "html404" << "downloadfail" << "pleaseretry"
                                   << false << "packagenotfound";
  QTest::newRow("connection dropped") << "files" << "drop" << "downloadfail" << "pleaseretry"
                                      << false << "downloadwhy";
  QTest::newRow("card held by another run") << "" << "" << "" << "cardinuse" << true << "";
}

void UpdatePageTest::RunEndsWithItsClosingMessage() {
  QFETCH(QString, endpoint);
  QFETCH(QString, fault);
  QFETCH(QString, bmwKey);
  QFETCH(QString, closingKey);
  QFETCH(bool, cardHeld);
  QFETCH(QString, reasonKey);
  QVERIFY(LogIn());
  QVERIFY(OpenUpdatePage());
  if (!fault.isEmpty()) server_->SetFault(endpoint.toStdString(), fault.toStdString());
  std::optional<kest::CardLock> other;
  if (cardHeld) other.emplace(card_->path(), kest::CardLockKind::kJob);
  TickOnly({"BMW"});
  Click(Page()->updateButton());
  QVERIFY(WaitUntilReady());
  if (bmwKey.isEmpty()) {
    QCOMPARE(StatusOf("BMW"), QString());
  } else {
    QCOMPARE(StatusOf("BMW"), kest::test::Lang(bmwKey.toLatin1()));
    const bool failed = closingKey == "pleaseretry";
    QCOMPARE(ColourOf("BMW"), failed ? QColor(0xD3, 0x2F, 0x2F) : QColor(0x1B, 0x8A, 0x3A));
  }
  const QString closing = kest::test::Lang(closingKey.toLatin1());
  QCOMPARE(answers_->texts().size(), 1);
  if (reasonKey.isEmpty()) {
    QCOMPARE(answers_->texts().first(), closing);
  } else {
    // The row keeps its text; why it failed stands in the status line and after the
    // closing message.
    const QString reason = kest::test::Lang(reasonKey.toLatin1()).section("%1", 0, 0);
    QVERIFY2(answers_->texts().first().startsWith(closing + "\n\n" + reason),
             qPrintable(answers_->texts().first()));
    QVERIFY2(Page()->statusLine()->status().contains(reason),
             qPrintable(Page()->statusLine()->status()));
  }
  QCOMPARE(kest::test::Exists(*card_ / "CarDB/BMW/V5.00/data.en"),
           closingKey == "updatetaskcomplete");
  // Ready for the next try.
  QVERIFY(Page()->updateButton()->isEnabled());
  QCOMPARE(Page()->updateButton()->text(), kest::test::Lang("updatingselectedproject"));
}

// ---- Quitting and destroying ----

void UpdatePageTest::QuittingEndsTheRun_data() {
  QTest::addColumn<int>("pausedOn");  // 0 not paused; else the tab shown while paused
  QTest::newRow("running") << 0;
  QTest::newRow("paused") << int(CKestHelperDlg::kExpertTab);
  QTest::newRow("paused, another tab shown") << int(CKestHelperDlg::kPasswordTab);
}

void UpdatePageTest::QuittingEndsTheRun() {
  QFETCH(int, pausedOn);
  QVERIFY(LogIn());
  QVERIFY(OpenUpdatePage());
  // The package takes long to come: quitting must not wait for it.
  server_->SetFault("files", "delay:20000");
  TickOnly({"BMW"});
  Click(Page()->updateButton());
  QVERIFY(WaitForRowText("BMW", kest::test::Lang("downloading")));
  if (pausedOn) {
    Click(Page()->updateButton());
    QCOMPARE(Page()->state(), CPellPagexpress::kPausedByUser);
    Click(Window().TabButton(pausedOn));
  }
  answers_->Queue(QMessageBox::Yes);
  QVERIFY(Window().Quit());
  QVERIFY(!Window().isVisible());
  // The window goes, with its page and the page's worker; nothing waits for the server.
  window_.reset();
  QVERIFY(!kest::test::Exists(*card_ / "CarDB/BMW"));
}

void UpdatePageTest::DestroyingThePageDuringASearchDoesNotHang() {
  QVERIFY(LogIn());
  server_->SetFault("getfile4member", "delay:500");
  Click(Window().TabButton(CKestHelperDlg::kExpertTab));
  QTRY_VERIFY(Page()->workerRunning());
  QTRY_VERIFY(!Window().navigationEnabled());
  // The worker is about to tell the main window it finished while the window goes away.
  window_.reset();
}

// ---- The card folder ----

void UpdatePageTest::FolderDialogRefusals_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("key");
  QTest::addColumn<bool>("staysOpen");  // the dialog refuses; else the page does
  QTest::newRow("outside the desktop") << "/usr/share" << "patherror" << true;
  QTest::newRow("empty") << "  " << "updatesetsdempth" << true;
  QTest::newRow("no such folder") << "/tmp/kest-no-such-folder" << "sdpathnotvalid" << false;
}

void UpdatePageTest::FolderDialogRefusals() {
  QFETCH(QString, typed);
  QFETCH(QString, key);
  QFETCH(bool, staysOpen);
  // No usable card: the first show asks for one.
  card_.reset();
  QVERIFY(LogIn());
  int dialogs = 0;
  bool stayedOpen = false;
  DialogAnswerer<CKestSelect> answer([&](CKestSelect* dialog) {
    ++dialogs;
    dialog->SetPath(typed);
    QTimer::singleShot(0, dialog, [&, dialog] {
      dialog->okButton()->click();
      // A path the card rule refuses keeps the dialog open; the user cancels then.
      stayedOpen = dialog->isVisible();
      if (stayedOpen) dialog->cancelButton()->click();
    });
  });
  Click(Window().TabButton(CKestHelperDlg::kExpertTab));
  QVERIFY(QTest::qWaitFor([&] { return answer.answered(); }, kWait));
  QVERIFY(answers_->WaitForCount(1));
  QTRY_COMPARE(answers_->texts(), QStringList{kest::test::Lang(key.toLatin1())});
  QCOMPARE(stayedOpen, staysOpen);
  // Refused: no search, the browse button is the way on, the card's field stays closed.
  CPellPagexpress* page = Page();
  QTRY_VERIFY(page->browseButton()->isEnabled());
  QCOMPARE(page->state(), CPellPagexpress::kNotSetUp);
  QVERIFY(!page->cardEdit()->isEnabled());
  QVERIFY(!page->updateButton()->isEnabled());
  QCOMPARE(server_->server().RequestCount("listinfo"), size_t{0});
  QCOMPARE(dialogs, 1);
}

void UpdatePageTest::BrowsingChoosesTheCardAndSearches() {
  kest::test::TempDir other("kest-other-card");
  kest::test::WriteFile(other / "CarDB/BMW/V5.00/data.EN", "bmw");
  card_.reset();  // the first show asks; the user cancels
  QVERIFY(LogIn());
  DialogAnswerer<CKestSelect> cancel([](CKestSelect* dialog) { dialog->reject(); });
  Click(Window().TabButton(CKestHelperDlg::kExpertTab));
  CPellPagexpress* page = Page();
  QTRY_VERIFY(page->browseButton()->isEnabled());
  QCOMPARE(page->state(), CPellPagexpress::kNotSetUp);
  // Nothing searches, and the status line says why.
  QCOMPARE(page->statusLine()->status(), kest::test::Lang("sdpathnotset"));

  // Browsing outside the desktop is refused; a folder inside it becomes the card. The browser
  // opens on the desktop.
  const QString desktop = QString::fromStdString(kest::platform::DesktopFolder());
  for (const std::string& folder : {std::string("/usr/share"), other.path()}) {
    DialogAnswerer<QFileDialog> choose([folder, desktop](QFileDialog* browser) {
      QCOMPARE(browser->windowTitle(), QString("Choose path:"));
      QCOMPARE(browser->directory().absolutePath(), QDir(desktop).absolutePath());
      browser->setDirectory(QString::fromStdString(folder));
      browser->selectFile(QString::fromStdString(folder));
      static_cast<QDialog*>(browser)->accept();
    });
    Click(page->browseButton());
    QVERIFY(choose.answered());
  }
  QCOMPARE(answers_->texts(), QStringList{kest::test::Lang("patherror")});
  QVERIFY(WaitUntilReady());
  QCOMPARE(kest::CardFolder(), other.path());
  QCOMPARE(page->cardEdit()->text(), QString::fromStdString(other.path()));
  QCOMPARE(Names(), (QStringList{"ecudata", "system", "Audi", "BMW"}));
  QVERIFY(!Grid()->IsChecked(RowOf("BMW")));  // the other card has it
}

// The dialog lists the places a card is now and reads them again while it is open: a card put
// in meanwhile shows up and becomes the answer while the field is empty.
void UpdatePageTest::FolderDialogFollowsCardsThatComeAndGo() {
  std::vector<kest::CardPlace> places;
  int reads = 0;
  CKestSelect dialog(nullptr, [&] {
    ++reads;
    return places;
  });
  dialog.show();
  QCOMPARE(dialog.placeList()->count(), 0);
  QVERIFY(dialog.findChild<QLabel*>()->text() == kest::test::Lang("nocardfound"));
  QCOMPARE(dialog.pathEdit()->text(), QString());

  places.push_back({"/media/anna/KEST SD", "KEST SD", true, 3ull << 30, 8ull << 30});
  const int before = reads;
  QTRY_COMPARE_WITH_TIMEOUT(dialog.placeList()->count(), 1, kWait);
  QVERIFY(reads > before);  // read again by the dialog itself
  const QString text = dialog.placeList()->item(0)->text();
  QVERIFY2(text.contains("KEST SD") && text.contains("3.0 GB") && text.contains("8.0 GB"),
           qPrintable(text));
  QCOMPARE(dialog.pathEdit()->text(), QString("/media/anna/KEST SD"));
  QVERIFY(dialog.findChild<QLabel*>()->text() == kest::test::Lang("cardsfound"));

  // A second card does not take the answer away; a click on it does.
  places.push_back({"/tmp/desk/copy", "copy", false, 1ull << 30, 0});
  QTRY_COMPARE_WITH_TIMEOUT(dialog.placeList()->count(), 2, kWait);
  QCOMPARE(dialog.pathEdit()->text(), QString("/media/anna/KEST SD"));
  dialog.placeList()->setCurrentRow(1);
  QCOMPARE(dialog.pathEdit()->text(), QString("/tmp/desk/copy"));
  // The first card is pulled out: the chosen one stays chosen.
  places.erase(places.begin());
  QTRY_COMPARE_WITH_TIMEOUT(dialog.placeList()->count(), 1, kWait);
  QCOMPARE(dialog.placeList()->currentRow(), 0);
  QCOMPARE(dialog.pathEdit()->text(), QString("/tmp/desk/copy"));
}

QTEST_MAIN(UpdatePageTest)
#include "update_page_test.moc"
