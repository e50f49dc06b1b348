// The package grid shared by the Update and Ver. Management pages: the header check box, the
// sort on header clicks and its refusal, the drop-down cells, the look of a disabled grid, and
// what Qt's accessibility layer reads of it.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "ui-kit/package_grid.h"

using kest::ui::CGridModel;
using kest::ui::CPackageGrid;

namespace {

constexpr int kVersionColumn = 3;

struct GridFixture {
  GridFixture() {
    grid = new CPackageGrid(&window);
    grid->setGeometry(0, 0, 1180, 300);
    grid->SetColumns({"Select all", "Program", "Path", "Version", "Status"},
                     {125, 256, 256, 256, 256}, kVersionColumn);
    Add("audi", "AUDI", {"V10.20 | 2019-04-01", "V10.15 | 2018-11-02"}, true);
    Add("BMW", "BMW", {"V5.00 | 2019-01-10"}, false);
    Add("Citroen", "CITROEN", {"V7.20 | 2019-02-01"}, true);
    Add("bmw", "BMW2", {"V1.00 | "}, false);  // the same name in other letters as row 1
    window.resize(1200, 320);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
  void Add(const QString& name, const QString& path, const QStringList& versions, bool ticked) {
    CGridModel::Row row;
    row.checked = ticked;
    row.texts = QStringList{QString(), name, path, versions.value(0), QString()};
    row.choices = versions;
    grid->model()->AddRow(row);
  }
  QStringList Column(int column) const {
    QStringList texts;
    for (int r = 0; r < grid->model()->rows(); ++r) texts << grid->model()->Text(r, column);
    return texts;
  }
  QRect CellRect(int row, int column) const {
    return grid->view()->visualRect(grid->model()->index(row, column));
  }
  void ClickHeaderSection(int column) {
    QHeaderView* header = grid->view()->horizontalHeader();
    int x = header->sectionViewportPosition(column) + header->sectionSize(column) - 20;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }
  QWidget window;
  CPackageGrid* grid = nullptr;
};

// The share of a cell's pixels that have exactly `colour` (the text's own colour; antialiased
// edges differ).
double ShareOfColour(const QImage& image, const QRect& rect, const QColor& colour) {
  int hits = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (image.pixelColor(x, y).rgb() == colour.rgb()) ++hits;
    }
  }
  return double(hits) / (rect.width() * rect.height());
}

}  // namespace

class PackageGridTest final : public QObject {
  Q_OBJECT

 private slots:
  void RowsAndColumnsHaveTheirSizes();
  void HeaderCheckBoxSetsEveryRow();
  void HeaderClicksSortBothWaysIgnoringCase();
  void RefusedSortLeavesTheRowsAlone();
  void DropDownCellOffersItsRowsVersions();
  void DisabledGridRefusesInputAndKeepsItsColours();
  void AccessibilityReadsCellsChecksAndTheHeaderBox();
};

void PackageGridTest::RowsAndColumnsHaveTheirSizes() {
  GridFixture f;
  QHeaderView* header = f.grid->view()->horizontalHeader();
  const int widths[] = {125, 256, 256, 256, 256};
  for (int c = 0; c < 5; ++c) QCOMPARE(header->sectionSize(c), widths[c]);
  QCOMPARE(f.grid->view()->rowHeight(2), CPackageGrid::kRowHeight);
  QCOMPARE(header->height(), CPackageGrid::kRowHeight);
  // The header check box stands in the first header cell and carries its title.
  QCOMPARE(f.grid->headerCheckBox()->text(), QString("Select all"));
  QRect box = f.grid->headerCheckBox()->geometry();
  QPoint cell = header->viewport()->mapTo(f.grid, QPoint(0, 0));
  QVERIFY(box.left() >= cell.x() && box.right() < cell.x() + 125);
  // New columns take every row away.
  f.grid->SetColumns({"a", "b"}, {50, 60}, -1);
  QCOMPARE(f.grid->model()->rows(), 0);
  QCOMPARE(f.grid->model()->columns(), 2);
}

void PackageGridTest::HeaderCheckBoxSetsEveryRow() {
  GridFixture f;
  CGridModel::Row noBox;
  noBox.hasCheckBox = false;
  noBox.texts = QStringList{QString(), "without"};
  f.grid->model()->AddRow(noBox);
  QSignalSpy checked(f.grid, &CPackageGrid::headerChecked);

  QTest::mouseClick(f.grid->headerCheckBox(), Qt::LeftButton);  // cleared -> ticked: all
  for (int r = 0; r < 4; ++r) QVERIFY(f.grid->model()->IsChecked(r));
  QVERIFY(!f.grid->model()->IsChecked(4));
  QVERIFY(!f.grid->model()->index(4, 0).data(Qt::CheckStateRole).isValid());

  QTest::mouseClick(f.grid->headerCheckBox(), Qt::LeftButton);  // none
  for (int r = 0; r < 5; ++r) QVERIFY(!f.grid->model()->IsChecked(r));
  QCOMPARE(checked.count(), 2);

  // A row's own box still follows its clicks.
  QRect cell = f.CellRect(1, 0);
  QTest::mouseClick(f.grid->view()->viewport(), Qt::LeftButton, {},
                    QPoint(cell.left() + 10, cell.center().y()));
  QVERIFY(f.grid->model()->IsChecked(1));
}

void PackageGridTest::HeaderClicksSortBothWaysIgnoringCase() {
  GridFixture f;
  QSignalSpy sorted(f.grid, &CPackageGrid::sorted);
  f.ClickHeaderSection(1);
  // Ascending without regard to case; "BMW" and "bmw" keep their order.
  QCOMPARE(f.Column(1), (QStringList{"audi", "BMW", "bmw", "Citroen"}));
  QCOMPARE(f.grid->sortOrder(), Qt::AscendingOrder);
  // The rows move whole: their paths, versions and ticks go with them.
  QCOMPARE(f.Column(2), (QStringList{"AUDI", "BMW", "BMW2", "CITROEN"}));
  QVERIFY(f.grid->model()->IsChecked(0));
  QVERIFY(!f.grid->model()->IsChecked(1));
  QCOMPARE(f.grid->model()->RowAt(0).choices.size(), 2);

  f.ClickHeaderSection(1);
  QCOMPARE(f.Column(1), (QStringList{"Citroen", "BMW", "bmw", "audi"}));
  QCOMPARE(f.grid->sortOrder(), Qt::DescendingOrder);
  QHeaderView* header = f.grid->view()->horizontalHeader();
  QCOMPARE(header->sortIndicatorSection(), 1);
  QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

  // Each column keeps its own direction: the first click on the paths sorts ascending.
  f.ClickHeaderSection(2);
  QCOMPARE(f.Column(2), (QStringList{"AUDI", "BMW", "BMW2", "CITROEN"}));
  f.ClickHeaderSection(1);  // the names again: the other way than last time
  QCOMPARE(f.Column(1), (QStringList{"audi", "BMW", "bmw", "Citroen"}));
  QCOMPARE(sorted.count(), 4);
}

void PackageGridTest::RefusedSortLeavesTheRowsAlone() {
  GridFixture f;
  bool allowed = false;
  int asked = 0;
  f.grid->SetSortGuard([&] {
    ++asked;
    return allowed;
  });
  const QStringList before = f.Column(1);
  f.ClickHeaderSection(1);
  f.ClickHeaderSection(1);
  QCOMPARE(asked, 2);
  QCOMPARE(f.Column(1), before);
  QCOMPARE(f.grid->sortColumn(), -1);
  QVERIFY(!f.grid->view()->horizontalHeader()->isSortIndicatorShown());
  // Refused clicks do not count: the first allowed one sorts ascending.
  allowed = true;
  f.ClickHeaderSection(1);
  QCOMPARE(f.grid->sortOrder(), Qt::AscendingOrder);
  // The header check box is no sort: the guard is not asked for it.
  f.ClickHeaderSection(0);
  QCOMPARE(asked, 3);
  QVERIFY(f.grid->headerCheckBox()->isChecked());
}

void PackageGridTest::DropDownCellOffersItsRowsVersions() {
  GridFixture f;
  QSignalSpy edited(f.grid->model(), &CGridModel::rowEdited);
  QRect cell = f.CellRect(0, kVersionColumn);
  QTest::mouseClick(f.grid->view()->viewport(), Qt::LeftButton, {}, cell.center());
  auto* box = f.grid->view()->viewport()->findChild<QComboBox*>();
  QVERIFY(box);
  QCOMPARE(box->count(), 2);
  QCOMPARE(box->currentText(), QString("V10.20 | 2019-04-01"));
  QVERIFY(QTest::qWaitFor([&] { return box->view()->isVisible(); }));
  box->setCurrentIndex(1);
  emit box->activated(1);
  QCOMPARE(f.grid->model()->Text(0, kVersionColumn), QString("V10.15 | 2018-11-02"));
  QCOMPARE(edited.count(), 1);
  QCOMPARE(edited.at(0).at(1).toInt(), kVersionColumn);

  // Other cells are read-only, and a text that is no entry of the row is refused.
  QVERIFY(!(f.grid->model()->flags(f.grid->model()->index(0, 1)) & Qt::ItemIsEditable));
  QVERIFY(!f.grid->model()->setData(f.grid->model()->index(0, kVersionColumn), "V99 | ",
                                    Qt::EditRole));
}

void PackageGridTest::DisabledGridRefusesInputAndKeepsItsColours() {
  GridFixture f;
  const QColor red(0xD3, 0x2F, 0x2F);
  f.grid->model()->SetText(0, 4, QString(40, QChar(0x2588)));  // a block of solid glyphs
  f.grid->model()->SetColour(0, 4, red);
  f.grid->model()->SetText(1, 4, QString(40, QChar(0x2588)));  // the grid's own text colour
  const QRect coloured = f.CellRect(0, 4).translated(f.grid->view()->viewport()->pos());
  const QRect plain = f.CellRect(1, 4).translated(f.grid->view()->viewport()->pos());
  const QColor text = f.grid->view()->palette().color(QPalette::Active, QPalette::Text);
  const QImage enabled = f.grid->view()->grab().toImage();

  f.grid->setEnabled(false);
  const QImage disabled = f.grid->view()->grab().toImage();
  QVERIFY(ShareOfColour(enabled, coloured, red) > 0.05);
  QCOMPARE(ShareOfColour(disabled, coloured, red), ShareOfColour(enabled, coloured, red));
  QCOMPARE(ShareOfColour(disabled, plain, text), ShareOfColour(enabled, plain, text));

  // No input reaches it: not the row boxes, not the header box, not a sort.
  QRect box = f.CellRect(1, 0);
  QTest::mouseClick(f.grid->view()->viewport(), Qt::LeftButton, {},
                    QPoint(box.left() + 10, box.center().y()));
  QVERIFY(!f.grid->model()->IsChecked(1));
  QTest::mouseClick(f.grid->headerCheckBox(), Qt::LeftButton);
  QVERIFY(f.grid->model()->IsChecked(0));
  QVERIFY(!f.grid->model()->IsChecked(1));
  QVERIFY(!f.grid->ClickHeader(1));
  QCOMPARE(f.grid->sortColumn(), -1);
}

void PackageGridTest::AccessibilityReadsCellsChecksAndTheHeaderBox() {
  GridFixture f;
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(f.grid->view());
  QVERIFY(table);
  QCOMPARE(table->role(), QAccessible::Table);
  QAccessibleTableInterface* cells = table->tableInterface();
  QVERIFY(cells);
  QCOMPARE(cells->rowCount(), 4);
  QCOMPARE(cells->columnCount(), 5);
  QCOMPARE(cells->cellAt(0, 1)->text(QAccessible::Name), QString("audi"));
  QCOMPARE(cells->cellAt(0, kVersionColumn)->text(QAccessible::Name),
           QString("V10.20 | 2019-04-01"));
  QVERIFY(cells->cellAt(0, kVersionColumn)
              ->text(QAccessible::Description)
              .contains("V10.15 | 2018-11-02"));
  QAccessibleInterface* ticked = cells->cellAt(0, 0);
  QVERIFY(ticked->state().checkable);
  QVERIFY(ticked->state().checked);
  QVERIFY(!cells->cellAt(1, 0)->state().checked);
  QCOMPARE(cells->columnDescription(0), QString("Select all"));
  QCOMPARE(cells->columnDescription(1), QString("Program"));
  // A check box cell is named after its row.
  QCOMPARE(ticked->text(QAccessible::Name), QString("audi"));

  QAccessibleInterface* header = QAccessible::queryAccessibleInterface(f.grid->headerCheckBox());
  QVERIFY(header);
  QCOMPARE(header->role(), QAccessible::CheckBox);
  QCOMPARE(header->text(QAccessible::Name), QString("Select all"));
  QVERIFY(!header->state().checked);
  // The page's grid is one object whose children are the table and the header box.
  QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(f.grid);
  QCOMPARE(grid->childCount(), 2);
}

QTEST_MAIN(PackageGridTest)
#include "package_grid_test.moc"
