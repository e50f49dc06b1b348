// The Update page as a screen reader meets it: read over the desktop's accessibility bus
// (AT-SPI) by a program of its own (tests/support/atspi_probe.py), not through Qt's objects.
// The grid and the status line are found by their names, every row's check cell is a check box
// that says whether it is ticked, its "Toggle" action ticks its row, and the header's box says
// when only some rows are ticked.
//
// Runs under Xvfb with a D-Bus session of its own (ctest), the program's accessibility on.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "app/kest_helper_app.h"
#include "app/ui/kest_helper_dlg.h"
#include "app/ui/standard_pages.h"
#include "card/card_folder.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/update_server_fixture.h"
#include "ui-kit/package_grid.h"
#include "ui-kit/status_line.h"
#include "update/ui/pell_page_express.h"

using kest::ui::CKestHelperDlg;
using kest::ui::CPellPagexpress;

namespace {

// What the probe read, or an "error" member. The window's thread serves the probe's questions
// while it waits.
QJsonObject Probe(std::optional<int> toggleRow = std::nullopt) {
  QProcess probe;
  QStringList args{KEST_ATSPI_PROBE, QString::number(QCoreApplication::applicationPid()),
                   kest::test::Lang("packagegrid"), kest::test::Lang("status"),
                   kest::test::Lang("allselect")};
  if (toggleRow) args << QString::number(*toggleRow);
  probe.start(KEST_SYSTEM_PYTHON, args);
  if (!probe.waitForStarted() ||
      !QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; }, 60000)) {
    probe.kill();
    probe.waitForFinished();
    return {{"error", "the probe did not end"}};
  }
  const QByteArray out = probe.readAllStandardOutput();
  QJsonObject read = QJsonDocument::fromJson(out).object();
  if (read.isEmpty()) {
    read["error"] = QString::fromUtf8(out + probe.readAllStandardError());
  }
  return read;
}

}  // namespace

class UpdatePageScreenReaderTest final : public QObject {
  Q_OBJECT

 private slots:
  void GridAndStatusLineReadAndTickByName();
};

void UpdatePageScreenReaderTest::GridAndStatusLineReadAndTickByName() {
  kest::test::UiTestEnvironment env;
  kest::test::TmpDesktop desktop;
  kest::test::TempDir catalogue("kest-catalogue");
  kest::test::CopyExampleCatalogue(catalogue.path());
  kest::test::UpdateServerFixture server(catalogue.path());
  kest::test::ModalAnswerer answers;
  kest::test::TempDir card("kest-card");
  kest::test::WriteFile(card / "CarDB/AUDI/V10.15/data.EN", "audi");
  QVERIFY(kest::SetCardFolder(card.path()));

  // The pages reach the server through the context they are built with, taken from TheApp().
  kest::TheApp().server = server.access();

  CKestHelperDlg window(kest::ui::StandardPages());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY2(kest::test::LogInOnHomePage(window, "workshop1", "secret01"),
           qPrintable(answers.texts().join(" | ")));
  QTest::mouseClick(window.TabButton(CKestHelperDlg::kExpertTab), Qt::LeftButton);
  auto* page = static_cast<CPellPagexpress*>(window.Page(CKestHelperDlg::kExpertPage));
  QVERIFY(QTest::qWaitFor(
      [&] {
        return page->gridReady() && !page->workerRunning() && window.navigationEnabled();
      },
      30000));
  kest::ui::CGridModel* grid = page->grid()->model();

  QJsonObject read = Probe();
  QVERIFY2(read["table"].toBool(), qPrintable(read["error"].toString()));
  QVERIFY(read["status"].toString().contains(kest::test::Lang("beready")));
  // The header's box: some rows ticked, some not.
  QVERIFY(read["header"].toArray().contains(QJsonValue("indeterminate")));
  QJsonArray rows = read["rows"].toArray();
  QCOMPARE(rows.size(), grid->rows());
  int unticked = -1;
  for (int r = 0; r < grid->rows(); ++r) {
    const QJsonObject cell = rows[r].toObject();
    // A check cell is named after its row, ticked or not.
    QCOMPARE(cell["name"].toString(), grid->Text(r, 1));
    // A check box, ticked or not. (Qt 6.4's bridge sends no "checkable" state for any control,
    // not even a QCheckBox; the role is what tells a screen reader that the cell can be
    // ticked.)
    QCOMPARE(cell["role"].toString(), QString("check box"));
    QCOMPARE(cell["checked"].toBool(), grid->IsChecked(r));
    QVERIFY(cell["actions"].toArray().contains(QJsonValue("Toggle")));
    if (!grid->IsChecked(r)) unticked = r;
  }
  QVERIFY(unticked >= 0);  // ecudata: nothing newer than the card's

  // The action ticks the row, as a click on its box does; again, it unticks it.
  read = Probe(unticked);
  QVERIFY2(read["toggled"].toBool(), qPrintable(read["error"].toString()));
  QVERIFY(grid->IsChecked(unticked));
  QVERIFY(read["rows"].toArray()[unticked].toObject()["checked"].toBool());
  read = Probe(unticked);
  QVERIFY(!grid->IsChecked(unticked));
  QVERIFY(!read["rows"].toArray()[unticked].toObject()["checked"].toBool());
}

QTEST_MAIN(UpdatePageScreenReaderTest)
#include "update_page_screen_reader_test.moc"
