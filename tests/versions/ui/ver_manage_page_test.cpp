// The Ver. Management page in the main window, against the stand-in server and real card
// folders: what a listing shows and how it ends, the header check box, a language change, the
// card folder dialog's outcomes, deletions row by row, a version that cannot be deleted, a
// press with nothing ticked, the rows as the user left them after a deletion, a stop, what the
// page lets the user do meanwhile, the room of each version and what a deletion freed, and a
// full card's paused update that goes on once a version was deleted here.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "app/kest_helper_app.h"
#include "ui-kit/kest_select.h"
#include "ui-kit/package_grid.h"
#include "ui-kit/status_line.h"
#include "ui-kit/ui_text.h"
#include "app/ui/kest_helper_dlg.h"
#include "app/ui/standard_pages.h"
#include "card/card_folder.h"
#include "card/card_lock.h"
#include "catalogue/kest_car.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/read_only_folder.h"
#include "tests/support/sized_mount.h"
#include "tests/support/update_server_fixture.h"
#include "update/ui/pell_page_express.h"
#include "versions/ui/ver_manage_dlg.h"
#include "versions/version_folder.h"

using kest::test::DialogAnswerer;
using kest::test::Lang;
using kest::ui::CKestHelperDlg;
using kest::ui::CKestSelect;
using kest::ui::CVerManageDlg;

namespace {

namespace fs = std::filesystem;

constexpr int kWait = 30000;

// Four car kinds in English, two in German.
constexpr const char* kCatalogue = R"({
  "languages": [{"langID": "1", "name": "EN", "langname": "English"},
                {"langID": "2", "name": "DE", "langname": "Deutsch"}],
  "members": [{"account": "workshop1", "password": "secret01", "memberID": 1001,
               "identity": 1, "sns": ["KS0100001"]}],
  "carKinds": [
    {"langID": "1", "carKindName": "Audi", "path": "AUDI", "versions": []},
    {"langID": "1", "carKindName": "BMW", "path": "BMW", "versions": []},
    {"langID": "1", "carKindName": "Honda", "path": "ASIA/HONDA", "versions": []},
    {"langID": "1", "carKindName": "Citroën", "path": "CITROEN", "versions": []},
    {"langID": "2", "carKindName": "Audi DE", "path": "AUDI", "versions": []},
    {"langID": "2", "carKindName": "VW", "path": "VW", "versions": []}
  ]
})";

// What a version folder holds: its data file, and a read-only file when asked.
enum class Content { kPlain, kReadOnlyFile };

}  // namespace

class VerManagePageTest final : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void ListingShowsTheKindsWithOlderVersions_data();
  void ListingShowsTheKindsWithOlderVersions();
  void HeaderCheckBoxTicksEveryRowAndDeleteNeedsOne();
  void LanguageChangeListsAgainWithoutAskingForTheCard();
  void CommandsWaitWhileTheCardIsListed_data();
  void CommandsWaitWhileTheCardIsListed();
  void FolderDialogOutcomes_data();
  void FolderDialogOutcomes();
  void DeletionEndsEveryTickedRow_data();
  void DeletionEndsEveryTickedRow();
  void AVersionThatCannotBeDeletedIsNamedAndTheUsersRowsStay();
  void DeletionRefusedWhileAnotherRunHoldsTheCard();
  void StopDuringTheFirstOfThreeRows();
  void EachRowShowsTheRoomOfItsVersionAndTheEndWhatWasFreed();
  void AnotherCardOnTheUpdatePageIsListedWhenThePageIsShownAgain();
  void QuittingDuringADeletionEndsIt();
  void RoomFreedHereLetsAPausedUpdateGoOn();

 private:
  // Starts the stand-in on the four kinds above, or on the example catalogue with packages.
  void Serve(bool example = false);
  CKestHelperDlg& Window();
  CVerManageDlg* Page();
  kest::ui::CGridModel* Grid() { return Page()->grid()->model(); }
  bool LogIn();
  // Clicks the Ver. Management tab (its notice is answered) and waits for the first listing.
  bool OpenPage();
  bool WaitUntilReady();
  void MakeVersion(const std::string& relative, Content content = Content::kPlain);
  int RowOf(const QString& name);
  QStringList Names();
  QString StatusOf(const QString& name) { return Grid()->Text(RowOf(name), 5); }
  void TickOnly(const QStringList& names);
  void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Every status text shown from now on.
  void RecordStatus();
  // `act` once, on the page's thread, when the grid shows `name` as "Deleting" (the deletion
  // waits meanwhile: it is then deleting that row).
  void WhenDeleting(const QString& name, std::function<void()> act);

  std::unique_ptr<kest::test::UiTestEnvironment> env_;
  std::unique_ptr<kest::test::TmpDesktop> desktop_;
  std::unique_ptr<kest::test::TempDir> catalogue_;
  std::unique_ptr<kest::test::UpdateServerFixture> server_;
  std::unique_ptr<kest::test::ModalAnswerer> answers_;
  std::unique_ptr<kest::test::TempDir> card_;
  std::unique_ptr<CKestHelperDlg> window_;
  QStringList statuses_;
};

void VerManagePageTest::init() {
  env_ = std::make_unique<kest::test::UiTestEnvironment>();
  desktop_ = std::make_unique<kest::test::TmpDesktop>();
  catalogue_ = std::make_unique<kest::test::TempDir>("kest-catalogue");
  answers_ = std::make_unique<kest::test::ModalAnswerer>();
  card_ = std::make_unique<kest::test::TempDir>("kest-card");
  QVERIFY(kest::SetCardFolder(card_->path()));
  statuses_.clear();
}

void VerManagePageTest::cleanup() {
  window_.reset();
  answers_.reset();
  server_.reset();
  catalogue_.reset();
  card_.reset();
  desktop_.reset();
  env_.reset();
}

void VerManagePageTest::Serve(bool example) {
  if (example) {
    kest::test::CopyExampleCatalogue(catalogue_->path());
  } else {
    kest::test::WriteFile(*catalogue_ / "catalogue.json", kCatalogue);
  }
  server_ = std::make_unique<kest::test::UpdateServerFixture>(catalogue_->path());
  kest::TheApp().server = server_->access();
}

CKestHelperDlg& VerManagePageTest::Window() {
  if (!window_) {
    window_ = std::make_unique<CKestHelperDlg>(kest::ui::StandardPages());
    window_->SetProgramPath(env_->folder() + "/KEST update utility");
    window_->show();
    window_->activateWindow();
  }
  return *window_;
}

CVerManageDlg* VerManagePageTest::Page() {
  return static_cast<CVerManageDlg*>(Window().Page(CKestHelperDlg::kVersionPage));
}

bool VerManagePageTest::LogIn() {
  return kest::test::LogInOnHomePage(Window(), "workshop1", "secret01");
}

bool VerManagePageTest::WaitUntilReady() {
  return QTest::qWaitFor(
      [&] {
        return Page()->mode() == CVerManageDlg::kReady && !Page()->workerRunning() &&
               !Page()->progressBar()->isVisible() && Window().navigationEnabled();
      },
      kWait);
}

bool VerManagePageTest::OpenPage() {
  Click(Window().TabButton(CKestHelperDlg::kVersionTab));
  return Page()->isVisible() && WaitUntilReady();
}

void VerManagePageTest::MakeVersion(const std::string& relative, Content content) {
  const std::string folder = *card_ / ("CarDB/" + relative);
  kest::test::WriteFile(folder + "/data.en", "data of " + relative);
  if (content == Content::kReadOnlyFile) {
    kest::test::WriteFile(folder + "/locked.bin", "read-only");
    ::chmod((folder + "/locked.bin").c_str(), 0444);
  }
}

int VerManagePageTest::RowOf(const QString& name) {
  for (int r = 0; r < Grid()->rows(); ++r) {
    if (Grid()->Text(r, 1) == name) return r;
  }
  return -1;
}

QStringList VerManagePageTest::Names() {
  QStringList names;
  for (int r = 0; r < Grid()->rows(); ++r) names << Grid()->Text(r, 1);
  return names;
}

void VerManagePageTest::TickOnly(const QStringList& names) {
  for (int r = 0; r < Grid()->rows(); ++r) {
    Grid()->SetChecked(r, names.contains(Grid()->Text(r, 1)));
  }
}

void VerManagePageTest::RecordStatus() {
  connect(Page()->statusLine(), &kest::ui::CStatusLine::statusShown, this,
          [this](const QString& text) { statuses_ << text; });
}

void VerManagePageTest::WhenDeleting(const QString& name, std::function<void()> act) {
  auto done = std::make_shared<bool>(false);
  connect(Grid(), &QAbstractItemModel::dataChanged, this, [this, name, act, done] {
    if (*done || RowOf(name) < 0 || StatusOf(name) != Lang("deleting")) return;
    *done = true;
    act();
  });
}

// ---- The listing ----

void VerManagePageTest::ListingShowsTheKindsWithOlderVersions_data() {
  QTest::addColumn<QStringList>("onCard");       // version folders below CarDB/
  QTest::addColumn<QString>("listFault");        // the list request's fault
  QTest::addColumn<QStringList>("names");        // the rows
  QTest::addColumn<QStringList>("statusKeys");   // the status texts shown, in order
  QTest::addColumn<QList<int>>("progress");      // the bar's positions, from its first
  QTest::addColumn<QStringList>("boxKeys");      // the message boxes after the notice
  const QStringList oneEach = {"AUDI/V1.00", "BMW/V2.00", "ASIA/HONDA/V3.00"};
  QTest::newRow("one version of every kind")
      << oneEach << "" << QStringList{}
      << QStringList{"seachinglocalversion", "beready"} << QList<int>{0, 5, 18, 100, 0}
      << QStringList{"notfindolder"};
  // The third of four kinds: 18 + 2 * 80 / 4.
  QTest::newRow("a kind with three versions")
      << (oneEach + QStringList{"ASIA/HONDA/V5.10", "ASIA/HONDA/v10.00"}) << ""
      << QStringList{"Honda"} << QStringList{"seachinglocalversion", "processing", "beready"}
      << QList<int>{0, 5, 18, 58, 100, 0} << QStringList{};
  QTest::newRow("an empty list of kinds")
      << (oneEach + QStringList{"AUDI/V5.10"}) << R"(body:{"code":0,"data":[]})"
      << QStringList{} << QStringList{"seachinglocalversion", "beready"}
      << QList<int>{0, 5, 18, 100, 0} << QStringList{"notfindolder"};
  QTest::newRow("an answer that is no JSON")
      << (oneEach + QStringList{"AUDI/V5.10"}) << "notjson" << QStringList{}
      << QStringList{"seachinglocalversion", "expressxmlerror"} << QList<int>{0, 5, 100, 0}
      << QStringList{};
  QTest::newRow("refused") << (oneEach + QStringList{"AUDI/V5.10"}) << "code:3007"
                           << QStringList{} << QStringList{"seachinglocalversion"}
                           << QList<int>{0, 5, 100, 0} << QStringList{};
  QTest::newRow("no answer") << (oneEach + QStringList{"AUDI/V5.10"}) << "drop" << QStringList{}
                             << QStringList{"seachinglocalversion"} << QList<int>{0, 5, 100, 0}
                             << QStringList{};
}

void VerManagePageTest::ListingShowsTheKindsWithOlderVersions() {
  QFETCH(QStringList, onCard);
  QFETCH(QString, listFault);
  QFETCH(QStringList, names);
  QFETCH(QStringList, statusKeys);
  QFETCH(QList<int>, progress);
  QFETCH(QStringList, boxKeys);
  for (const QString& version : onCard) MakeVersion(version.toStdString());
  Serve();
  if (!listFault.isEmpty()) server_->SetFault("listinfo", listFault.toStdString());
  QVERIFY(LogIn());
  RecordStatus();
  QList<int> positions;
  connect(Page()->progressBar(), &QProgressBar::valueChanged, this,
          [&positions](int value) { positions << value; });
  QVERIFY(OpenPage());
  QVERIFY(answers_->WaitForCount(1 + static_cast<int>(boxKeys.size())));

  QStringList boxes{Lang("vermanagementinfo")};
  for (const QString& key : boxKeys) boxes << Lang(key.toLatin1());
  QCOMPARE(answers_->texts(), boxes);
  QCOMPARE(Names(), names);
  QStringList shown;
  for (const QString& text : statuses_) shown << text.section(':', 0, 0);
  QStringList expected;
  for (const QString& key : statusKeys) expected << Lang(key.toLatin1());
  QCOMPARE(shown, expected);
  QCOMPARE(positions, progress);

  // However the listing ended, the page is ready for the next command.
  CVerManageDlg* page = Page();
  QCOMPARE(page->mode(), CVerManageDlg::kReady);
  for (QWidget* w : std::initializer_list<QWidget*>{page->deleteButton(), page->refreshButton(),
                                                   page->languageBox(), page->grid()}) {
    QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
  }
  QCOMPARE(page->deleteButton()->text(), Lang("delselectedproject"));
  QVERIFY(!page->progressBar()->isVisible());
  QCOMPARE(page->languageCode(), std::string("EN"));
  QCOMPARE(server_->server().RequestCount("listinfo"), size_t{1});
  if (names.isEmpty()) return;

  // The kind with three versions: ticked, newest first, the oldest chosen, grey as it came.
  const int honda = RowOf("Honda");
  QVERIFY(Grid()->IsChecked(honda));
  QCOMPARE(Grid()->Text(honda, 2), QString("ASIA/HONDA"));
  QCOMPARE(Grid()->RowAt(honda).choices, (QStringList{"v10.00", "V5.10", "V3.00"}));
  QCOMPARE(Grid()->Text(honda, 3), QString("V3.00"));
  QCOMPARE(Grid()->Text(honda, 5), QString());
  for (int c = 1; c <= 5; ++c) QCOMPARE(Grid()->Colour(honda, c), QColor(128, 128, 128));
  QVERIFY(page->grid()->headerCheckBox()->isChecked());
  QCOMPARE(statuses_.value(1), Lang("processing") + ":Honda");
}

void VerManagePageTest::HeaderCheckBoxTicksEveryRowAndDeleteNeedsOne() {
  for (const char* version : {"AUDI/V1.00", "AUDI/V2.00", "BMW/V1.00", "BMW/V2.00",
                              "ASIA/HONDA/V1.00", "ASIA/HONDA/V2.00"}) {
    MakeVersion(version);
  }
  Serve();
  QVERIFY(LogIn());
  QVERIFY(OpenPage());
  QCOMPARE(Names(), (QStringList{"Audi", "BMW", "Honda"}));
  Grid()->SetChecked(RowOf("BMW"), false);  // the user's own choice goes either way
  for (bool ticked : {false, true, false}) {
    QVERIFY(Page()->grid()->ClickHeader(0));
    QCOMPARE(Page()->grid()->headerCheckBox()->isChecked(), ticked);
    for (int r = 0; r < Grid()->rows(); ++r) QCOMPARE(Grid()->IsChecked(r), ticked);
  }
  // The rows stand for the car list in order: the grid does not sort.
  QVERIFY(!Page()->grid()->ClickHeader(1));
  QCOMPARE(Names(), (QStringList{"Audi", "BMW", "Honda"}));

  // With nothing ticked, Delete says so and starts nothing.
  const size_t listings = server_->server().RequestCount("listinfo");
  Click(Page()->deleteButton());
  QCOMPARE(Page()->statusLine()->status(), Lang("nothingticked"));
  QCOMPARE(Page()->mode(), CVerManageDlg::kReady);
  QVERIFY(!Page()->workerRunning());
  QVERIFY(Window().navigationEnabled());
  QCOMPARE(server_->server().RequestCount("listinfo"), listings);
  QVERIFY(kest::test::Exists(*card_ / "CarDB/AUDI/V1.00/data.en"));
}

void VerManagePageTest::LanguageChangeListsAgainWithoutAskingForTheCard() {
  for (const char* version : {"AUDI/V1.00", "AUDI/V2.00", "VW/V1.00", "VW/V2.00"}) {
    MakeVersion(version);
  }
  Serve();
  QVERIFY(LogIn());
  QVERIFY(OpenPage());
  QCOMPARE(Names(), QStringList{"Audi"});
  DialogAnswerer<CKestSelect> dialog([](CKestSelect* d) { d->reject(); });
  server_->SetFault("listinfo", "delay:800");
  CVerManageDlg* page = Page();
  page->languageBox()->setCurrentIndex(page->languageBox()->findText("Deutsch"));
  // At once: an empty grid and a listing on its way.
  QCOMPARE(Grid()->rows(), 0);
  QVERIFY(page->workerRunning());
  QVERIFY(WaitUntilReady());
  QCOMPARE(Names(), (QStringList{"Audi DE", "VW"}));
  QCOMPARE(page->languageCode(), std::string("DE"));
  QCOMPARE(page->languageId(), std::string("2"));
  QVERIFY(server_->server().Requests().back().target.find("langId=2") != std::string::npos);
  QVERIFY(!dialog.answered());
  // A refresh keeps the language the user chose.
  Click(page->refreshButton());
  QVERIFY(WaitUntilReady());
  QCOMPARE(page->languageBox()->currentText(), QString("Deutsch"));
  QCOMPARE(Names(), (QStringList{"Audi DE", "VW"}));
}

// Every way a listing starts closes the commands until it ends (the delete button too).
void VerManagePageTest::CommandsWaitWhileTheCardIsListed_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("first showing") << "show";
  QTest::newRow("refresh") << "refresh";
  QTest::newRow("language") << "language";
}

void VerManagePageTest::CommandsWaitWhileTheCardIsListed() {
  QFETCH(QString, how);
  MakeVersion("AUDI/V1.00");
  MakeVersion("AUDI/V2.00");
  Serve();
  QVERIFY(LogIn());
  if (how != "show") QVERIFY(OpenPage());
  server_->SetFault("listinfo", "delay:800");
  CVerManageDlg* page = Page();
  if (how == "show") {
    Click(Window().TabButton(CKestHelperDlg::kVersionTab));
  } else if (how == "refresh") {
    Click(page->refreshButton());
  } else {
    page->languageBox()->setCurrentIndex(page->languageBox()->findText("Deutsch"));
  }
  QVERIFY(QTest::qWaitFor([&] { return page->workerRunning(); }, kWait));
  QVERIFY(QTest::qWaitFor([&] { return !Window().navigationEnabled(); }, kWait));
  for (QWidget* w : std::initializer_list<QWidget*>{page->deleteButton(), page->refreshButton(),
                                                   page->languageBox(), page->grid()}) {
    QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
  }
  QVERIFY(page->progressBar()->isVisible());
  QVERIFY(WaitUntilReady());
  QVERIFY(page->deleteButton()->isEnabled());
}

// ---- The card folder ----

void VerManagePageTest::FolderDialogOutcomes_data() {
  QTest::addColumn<QString>("answer");  // "cancel", or the path given
  QTest::addColumn<QString>("statusKey");
  QTest::newRow("cancelled") << "cancel" << "sdpathnotset";
  QTest::newRow("no such folder") << "/tmp/kest-no-such-card-folder" << "sdpathnotvalid";
}

void VerManagePageTest::FolderDialogOutcomes() {
  QFETCH(QString, answer);
  QFETCH(QString, statusKey);
  card_.reset();  // no usable card: the first showing asks for one
  Serve();
  QVERIFY(LogIn());
  {
    DialogAnswerer<CKestSelect> dialog([answer](CKestSelect* d) {
      if (answer == "cancel") {
        d->reject();
      } else {
        d->SetPath(answer);
        d->accept();
      }
    });
    Click(Window().TabButton(CKestHelperDlg::kVersionTab));
    QVERIFY(QTest::qWaitFor([&] { return dialog.answered(); }, kWait));
  }
  CVerManageDlg* page = Page();
  QTRY_COMPARE(page->statusLine()->status(), Lang(statusKey.toLatin1()));
  // Nothing listed; Refresh is the way on, and asks again.
  QCOMPARE(page->mode(), CVerManageDlg::kNotListed);
  QVERIFY(page->refreshButton()->isEnabled());
  QVERIFY(!page->deleteButton()->isEnabled());
  QCOMPARE(server_->server().RequestCount("listinfo"), size_t{0});

  kest::test::TempDir card("kest-card");
  kest::test::WriteFile(card / "CarDB/BMW/V1.00/data.en", "d");
  kest::test::WriteFile(card / "CarDB/BMW/V2.00/data.en", "d");
  DialogAnswerer<CKestSelect> dialog([&card](CKestSelect* d) {
    d->SetPath(QString::fromStdString(card.path()));
    d->accept();
  });
  Click(page->refreshButton());
  QVERIFY(dialog.answered());
  QVERIFY(WaitUntilReady());
  QCOMPARE(kest::CardFolder(), card.path());
  QCOMPARE(page->listedCard(), card.path());
  QCOMPARE(Names(), QStringList{"BMW"});
  QVERIFY(page->cardLine()->text().contains(QString::fromStdString(card.path())));
}

// ---- Deleting ----

void VerManagePageTest::DeletionEndsEveryTickedRow_data() {
  QTest::addColumn<QString>("change");  // what happens between the listing and the deletion
  QTest::addColumn<QString>("audiKey");  // the state of each row ("" none)
  QTest::addColumn<QString>("bmwKey");
  QTest::addColumn<QStringList>("left");  // the version folders on the card afterwards
  QTest::addColumn<QStringList>("listed");  // the rows of the new list
  QTest::newRow("both ticked") << "" << "delcomplete" << "delcomplete"
                               << QStringList{"AUDI/V2.00", "BMW/V2.00"} << QStringList{};
  // A read-only file stays where it is (as on the card's FAT file system, where a plain delete
  // refuses it), and with it the version: its row failed.
  QTest::newRow("the first holds a read-only file")
      << "read-only" << "delfail" << "delcomplete"
      << QStringList{"AUDI/V1.00", "AUDI/V2.00", "BMW/V2.00"} << QStringList{"Audi"};
  QTest::newRow("a chosen version already gone")
      << "gone" << "delcomplete" << "delcomplete" << QStringList{"AUDI/V2.00", "BMW/V2.00"}
      << QStringList{};
  QTest::newRow("BMW not ticked") << "untick BMW" << "delcomplete" << ""
                                  << QStringList{"AUDI/V2.00", "BMW/V1.00", "BMW/V2.00"}
                                  << QStringList{"BMW"};
  QTest::newRow("the newest chosen") << "newest" << "delcomplete" << "delcomplete"
                                     << QStringList{"AUDI/V1.00", "BMW/V2.00"}
                                     << QStringList{};
}

void VerManagePageTest::DeletionEndsEveryTickedRow() {
  QFETCH(QString, change);
  QFETCH(QString, audiKey);
  QFETCH(QString, bmwKey);
  QFETCH(QStringList, left);
  QFETCH(QStringList, listed);
  MakeVersion("AUDI/V1.00", change == "read-only" ? Content::kReadOnlyFile : Content::kPlain);
  for (const char* version : {"AUDI/V2.00", "BMW/V1.00", "BMW/V2.00"}) MakeVersion(version);
  Serve();
  QVERIFY(LogIn());
  QVERIFY(OpenPage());
  QCOMPARE(Names(), (QStringList{"Audi", "BMW"}));
  if (change == "gone") fs::remove_all(*card_ / "CarDB/AUDI/V1.00");
  if (change == "untick BMW") TickOnly({"Audi"});
  if (change == "newest") {
    QVERIFY(Grid()->setData(Grid()->index(RowOf("Audi"), 3), "V2.00", Qt::EditRole));
  }
  RecordStatus();
  // The states as they come; the list built again afterwards replaces the rows.
  QStringList audiStates, bmwStates;
  connect(Grid(), &QAbstractItemModel::dataChanged, this, [&] {
    for (auto [name, states] : {std::pair{"Audi", &audiStates}, std::pair{"BMW", &bmwStates}}) {
      const int row = RowOf(name);
      const QString state = row >= 0 ? Grid()->Text(row, 5) : QString();
      if (!state.isEmpty() && (states->isEmpty() || states->last() != state)) *states << state;
    }
  });
  const std::vector<kest::CKestCar> cars = Page()->cars();
  auto roomOnCard = [&] {
    uint64_t room = 0;
    for (const kest::CKestCar& car : cars) {
      for (const char* version : {"V1.00", "V2.00"}) {
        room += kest::VersionRoom(card_->path(), car, version);
      }
    }
    return room;
  };
  const uint64_t roomBefore = roomOnCard();
  const size_t listings = server_->server().RequestCount("listinfo");
  answers_->Clear();
  Click(Page()->deleteButton());
  QCOMPARE(Page()->mode(), CVerManageDlg::kDeleting);
  QCOMPARE(Page()->deleteButton()->text(), Lang("end"));
  QVERIFY(QTest::qWaitFor([&] {
    return server_->server().RequestCount("listinfo") > listings && Page()->mode() == 1;
  }, kWait));
  QVERIFY(WaitUntilReady());

  auto expectedStates = [](const QString& key) {
    return key.isEmpty() ? QStringList{}
                         : QStringList{Lang("deleting"), Lang(key.toLatin1())};
  };
  QCOMPARE(audiStates, expectedStates(audiKey));
  QCOMPARE(bmwStates, expectedStates(bmwKey));
  for (const char* version : {"AUDI/V1.00", "AUDI/V2.00", "BMW/V1.00", "BMW/V2.00"}) {
    QVERIFY2(kest::test::Exists(*card_ / (std::string("CarDB/") + version)) ==
                 left.contains(version),
             version);
  }
  QCOMPARE(Names(), listed);
  // The status line went through the rows to "Finished", or to the version that failed, and
  // then listed the card again; no box but the one that says no kind has an older version now.
  const bool failed = audiKey == "delfail";
  const QString end = failed ? Lang("delfail") + ": Audi V1.00" : Lang("delcomplete");
  QVERIFY(statuses_.contains(end));
  QVERIFY(!failed || !statuses_.contains(Lang("delcomplete")));
  QVERIFY(statuses_.indexOf(end) < statuses_.indexOf(Lang("seachinglocalversion")));
  QVERIFY(statuses_.contains(Lang("finishcout") + ":100%"));
  // It ends on that with the room of what is no longer on the card; the row that failed keeps
  // its tick and its red state in the new list, and a row the user had unticked stays so.
  const QString freed = Lang("delfreed").section("%2", 0, 0).arg(
      kest::ui::SizeText(roomBefore - roomOnCard()));
  QVERIFY2(Page()->statusLine()->status().startsWith(
               end + (failed ? QString::fromUtf8(" \u2014 ") : QString(": ")) + freed),
           qPrintable(Page()->statusLine()->status()));
  for (const QString& name : listed) {
    const int row = RowOf(name);
    QCOMPARE(Grid()->IsChecked(row), failed);
    QCOMPARE(StatusOf(name), failed ? Lang("delfail") : QString());
    if (failed) {
      QCOMPARE(Grid()->Colour(row, 5), CVerManageDlg::StateColour(kest::DeleteState::kFailed));
    }
  }
  QCOMPARE(answers_->texts(),
           listed.isEmpty() ? QStringList{Lang("notfindolder")} : QStringList{});
  QCOMPARE(Page()->deleteButton()->text(), Lang("delselectedproject"));
}

// A version on a card that refuses its deletion (a folder the system keeps read-only) is named
// in the status line, which does not say "Finished", and its row stays red and ticked through
// the new list; the kind the user had unticked stays unticked, and the kind whose oldest
// version went is done: it comes unticked.
void VerManagePageTest::AVersionThatCannotBeDeletedIsNamedAndTheUsersRowsStay() {
  for (const char* version : {"AUDI/V1.00", "AUDI/V2.00", "CITROEN/V7.10", "CITROEN/V7.20",
                              "ASIA/HONDA/V1.00", "ASIA/HONDA/V2.00", "ASIA/HONDA/V3.00"}) {
    MakeVersion(version);
  }
  kest::test::ReadOnlyFolder locked(*card_ / "CarDB/CITROEN/V7.10");
  if (!locked.ok()) QSKIP(locked.reason().c_str());
  Serve();
  QVERIFY(LogIn());
  QVERIFY(OpenPage());
  QCOMPARE(Names(), (QStringList{"Audi", "Honda", "Citroën"}));
  TickOnly({"Honda", "Citroën"});
  const size_t listings = server_->server().RequestCount("listinfo");
  Click(Page()->deleteButton());
  QVERIFY(QTest::qWaitFor([&] {
    return server_->server().RequestCount("listinfo") > listings;
  }, kWait));
  QVERIFY(WaitUntilReady());

  QVERIFY(kest::test::Exists(*card_ / "CarDB/CITROEN/V7.10/data.en"));
  QVERIFY(!kest::test::Exists(*card_ / "CarDB/ASIA/HONDA/V1.00"));
  const QString status = Page()->statusLine()->status();
  QVERIFY2(status.startsWith(Lang("delfail") + QString::fromUtf8(": Citroën V7.10 \u2014 ")),
           qPrintable(status));
  QCOMPARE(Names(), (QStringList{"Audi", "Honda", "Citroën"}));
  struct Expected {
    const char* name;
    bool ticked;
    const char* version;
    QString state;
  };
  for (const Expected& e : {Expected{"Audi", false, "V1.00", QString()},
                            Expected{"Honda", false, "V2.00", QString()},
                            Expected{"Citroën", true, "V7.10", Lang("delfail")}}) {
    const int row = RowOf(QString::fromUtf8(e.name));
    QVERIFY2(Grid()->IsChecked(row) == e.ticked, e.name);
    QCOMPARE(Grid()->Text(row, 3), QString(e.version));
    QCOMPARE(Grid()->Text(row, 5), e.state);
  }
  QCOMPARE(Grid()->Colour(RowOf("Citroën"), 5),
           CVerManageDlg::StateColour(kest::DeleteState::kFailed));
  QVERIFY(!Page()->grid()->headerCheckBox()->isChecked());
}

void VerManagePageTest::DeletionRefusedWhileAnotherRunHoldsTheCard() {
  for (const char* version : {"AUDI/V1.00", "AUDI/V2.00"}) MakeVersion(version);
  Serve();
  QVERIFY(LogIn());
  QVERIFY(OpenPage());
  RecordStatus();
  const size_t listings = server_->server().RequestCount("listinfo");
  // kest writing an update onto the same card.
  kest::CardLock other(card_->path(), kest::CardLockKind::kWrite);
  QCOMPARE(other.outcome(), kest::CardLock::Outcome::kHeld);
  answers_->Clear();
  Click(Page()->deleteButton());
  QVERIFY(WaitUntilReady());
  QCOMPARE(answers_->texts(), QStringList{Lang("cardinuse")});
  QCOMPARE(Page()->statusLine()->status(), Lang("cardinuse"));
  QVERIFY(!statuses_.contains(Lang("delcomplete")));
  // Nothing was touched, and the list stands as it was, ready for another try.
  QVERIFY(kest::test::Exists(*card_ / "CarDB/AUDI/V1.00/data.en"));
  QCOMPARE(server_->server().RequestCount("listinfo"), listings);
  QCOMPARE(Names(), QStringList{"Audi"});
  QCOMPARE(StatusOf("Audi"), QString());
  QVERIFY(Page()->deleteButton()->isEnabled());
  QCOMPARE(Page()->deleteButton()->text(), Lang("delselectedproject"));
}

void VerManagePageTest::StopDuringTheFirstOfThreeRows() {
  for (const char* version : {"AUDI/V1.00", "AUDI/V2.00", "BMW/V1.00", "BMW/V2.00",
                              "ASIA/HONDA/V1.00", "ASIA/HONDA/V2.00"}) {
    MakeVersion(version);
  }
  Serve();
  QVERIFY(LogIn());
  QVERIFY(OpenPage());
  CVerManageDlg* page = Page();
  RecordStatus();
  bool stoppedUnlocked = false;
  bool closedMeanwhile = false;
  WhenDeleting("Audi", [&] {
    Click(page->deleteButton());  // Stop
    stoppedUnlocked = Window().navigationEnabled();
    closedMeanwhile = !page->deleteButton()->isEnabled() && !page->refreshButton()->isEnabled() &&
                      !page->languageBox()->isEnabled();
  });
  const size_t listings = server_->server().RequestCount("listinfo");
  QStringList states;
  connect(Grid(), &QAbstractItemModel::dataChanged, this, [&] {
    if (Grid()->rows() == 3) {
      states = {StatusOf("Audi"), StatusOf("BMW"), StatusOf("Honda")};
    }
  });
  Click(page->deleteButton());
  QVERIFY(QTest::qWaitFor([&] {
    return server_->server().RequestCount("listinfo") > listings;
  }, kWait));
  QVERIFY(WaitUntilReady());

  // The first row was finished, the other two never began; the list is built again.
  QCOMPARE(states, (QStringList{Lang("delcomplete"), QString(), QString()}));
  QVERIFY(stoppedUnlocked);
  QVERIFY(closedMeanwhile);
  QVERIFY(!kest::test::Exists(*card_ / "CarDB/AUDI/V1.00"));
  QVERIFY(kest::test::Exists(*card_ / "CarDB/BMW/V1.00"));
  QVERIFY(kest::test::Exists(*card_ / "CarDB/ASIA/HONDA/V1.00"));
  QCOMPARE(Names(), (QStringList{"BMW", "Honda"}));
  const int stopped = statuses_.indexOf(Lang("taskforceclosed"));
  QVERIFY(stopped >= 0);
  QVERIFY(statuses_.indexOf(Lang("delcomplete"), stopped) > stopped);
  QVERIFY(page->deleteButton()->isEnabled());
}

// The room column, changed with the chosen version, and the status line at the end: on a card
// of its own, whose free room nothing else changes.
void VerManagePageTest::EachRowShowsTheRoomOfItsVersionAndTheEndWhatWasFreed() {
  kest::test::SizedMount card(32 << 20);
  if (!card.mounted()) QSKIP(card.reason().c_str());
  QVERIFY(kest::SetCardFolder(card.path()));
  kest::test::WriteFile(card.path() + "/CarDB/AUDI/V1.00/data.en", std::string(3 << 20, 'a'));
  kest::test::WriteFile(card.path() + "/CarDB/AUDI/V1.00/menu/list.txt", "m");
  kest::test::WriteFile(card.path() + "/CarDB/AUDI/V2.00/data.en", std::string(1 << 20, 'b'));
  kest::CKestCar audi;
  audi.path = "AUDI";
  const uint64_t oldRoom = kest::VersionRoom(card.path(), audi, "V1.00");
  const uint64_t newRoom = kest::VersionRoom(card.path(), audi, "V2.00");
  QVERIFY(oldRoom > (3u << 20) && newRoom >= (1u << 20));
  Serve();
  QVERIFY(LogIn());
  QVERIFY(OpenPage());
  const int row = RowOf("Audi");
  QCOMPARE(Grid()->Text(row, 4), kest::ui::SizeText(oldRoom));
  QVERIFY(Grid()->setData(Grid()->index(row, 3), "V2.00", Qt::EditRole));
  QCOMPARE(Grid()->Text(row, 4), kest::ui::SizeText(newRoom));
  QVERIFY(Grid()->setData(Grid()->index(row, 3), "V1.00", Qt::EditRole));
  QCOMPARE(Grid()->Text(row, 4), kest::ui::SizeText(oldRoom));
  const QString freeBefore = kest::ui::SizeText(kest::GetCardFreeSpace(card.path()));
  QVERIFY(Page()->cardLine()->text().contains(freeBefore));

  Click(Page()->deleteButton());
  QVERIFY(answers_->WaitForCount(2));  // the notice, then: no older version now
  QVERIFY(WaitUntilReady());
  const QString freeNow = kest::ui::SizeText(kest::GetCardFreeSpace(card.path()));
  QCOMPARE(Page()->statusLine()->status(),
           Lang("delcomplete") + ": " +
               Lang("delfreed").arg(kest::ui::SizeText(oldRoom), freeNow));
  QVERIFY(Page()->cardLine()->text().contains(freeNow));
}

// The Update page chose another card meanwhile: showing this page again lists that one, and a
// deletion never works on a card the list was not made of.
void VerManagePageTest::AnotherCardOnTheUpdatePageIsListedWhenThePageIsShownAgain() {
  MakeVersion("AUDI/V1.00");
  MakeVersion("AUDI/V2.00");
  Serve();
  QVERIFY(LogIn());
  QVERIFY(OpenPage());
  QCOMPARE(Names(), QStringList{"Audi"});
  Click(Window().TabButton(CKestHelperDlg::kHomeTab));
  // As a changed card leaves it: the search shows the new one.
  kest::test::TempDir other("kest-other-card");
  kest::test::WriteFile(other / "CarDB/BMW/V1.00/data.en", "d");
  kest::test::WriteFile(other / "CarDB/BMW/V2.00/data.en", "d");
  QVERIFY(kest::SetCardFolder(other.path()));
  QVERIFY(OpenPage());
  QTRY_COMPARE(Page()->listedCard(), other.path());
  QVERIFY(WaitUntilReady());
  QCOMPARE(Names(), QStringList{"BMW"});
}

void VerManagePageTest::QuittingDuringADeletionEndsIt() {
  for (const char* version : {"AUDI/V1.00", "AUDI/V2.00", "BMW/V1.00", "BMW/V2.00"}) {
    MakeVersion(version);
  }
  Serve();
  QVERIFY(LogIn());
  QVERIFY(OpenPage());
  bool quit = false;
  WhenDeleting("Audi", [&] {
    answers_->Queue(QMessageBox::Yes);
    quit = Window().Quit();
  });
  Click(Page()->deleteButton());
  QVERIFY(QTest::qWaitFor([&] { return quit; }, kWait));
  QVERIFY(!Window().isVisible());
  window_.reset();
  // The row under way was finished, the next one never began.
  QVERIFY(!kest::test::Exists(*card_ / "CarDB/AUDI/V1.00"));
  QVERIFY(kest::test::Exists(*card_ / "CarDB/BMW/V1.00"));
}

// A card that fills up pauses the update; deleting an old version here makes the room, and
// "Continue" on the Update page goes on.
void VerManagePageTest::RoomFreedHereLetsAPausedUpdateGoOn() {
  kest::test::SizedMount card(530ull << 20);
  if (!card.mounted()) QSKIP(card.reason().c_str());
  QVERIFY(kest::SetCardFolder(card.path()));
  kest::test::WriteFile(card.path() + "/CarDB/BMW/V4.50/data.en", "bmw");
  Serve(/*example=*/true);
  QVERIFY(LogIn());
  Click(Window().TabButton(CKestHelperDlg::kExpertTab));
  auto* update =
      static_cast<kest::ui::CPellPagexpress*>(Window().Page(CKestHelperDlg::kExpertPage));
  QVERIFY(QTest::qWaitFor([&] {
    return update->state() == kest::ui::CPellPagexpress::kReady && !update->workerRunning() &&
           Window().navigationEnabled();
  }, kWait));
  kest::ui::CGridModel* updateGrid = update->grid()->model();
  int bmw = -1;
  for (int r = 0; r < updateGrid->rows(); ++r) {
    updateGrid->SetChecked(r, updateGrid->Text(r, 1) == "BMW");
    if (updateGrid->Text(r, 1) == "BMW") bmw = r;
  }
  QVERIFY(bmw >= 0);
  server_->SetFault("files", "delay:1000");
  Click(update->updateButton());
  // Meanwhile an old version takes the card's room but 5 MiB: less than the run needs.
  QVERIFY(kest::test::OccupyRoom(card.path() + "/CarDB/BMW/V4.00/data.en",
                                 kest::GetCardFreeSpace(card.path()) - (5ull << 20)));
  QVERIFY(QTest::qWaitFor(
      [&] { return update->state() == kest::ui::CPellPagexpress::kPausedForRoom; }, kWait));
  QVERIFY(answers_->WaitForCount(1));  // "sdspacetooless"

  // The user goes to Ver. Management, deletes the old version, and comes back.
  QVERIFY(OpenPage());
  QCOMPARE(Names(), QStringList{"BMW"});
  QCOMPARE(Grid()->Text(RowOf("BMW"), 3), QString("V4.00"));
  Click(Page()->deleteButton());
  QVERIFY(QTest::qWaitFor([&] { return !kest::test::Exists(card.path() + "/CarDB/BMW/V4.00"); },
                          kWait));
  QVERIFY(WaitUntilReady());
  Click(Window().TabButton(CKestHelperDlg::kExpertTab));
  QVERIFY(update->isVisible());
  Click(update->updateButton());
  QCOMPARE(update->state(), kest::ui::CPellPagexpress::kRunning);
  QVERIFY(QTest::qWaitFor([&] {
    return update->state() == kest::ui::CPellPagexpress::kReady && !update->workerRunning();
  }, kWait));
  QCOMPARE(updateGrid->Text(bmw, 4), Lang("upgragecomplete"));
  QVERIFY(kest::test::Exists(card.path() + "/CarDB/BMW/V5.00/data.en"));
  QCOMPARE(answers_->last(), Lang("updatetaskcomplete"));
}

QTEST_MAIN(VerManagePageTest)
#include "ver_manage_page_test.moc"
