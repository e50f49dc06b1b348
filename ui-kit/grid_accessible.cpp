/*
 * Gives screen readers a table view of the package grid. UseGridAccessibility installs a factory
 * once and tags the view with a property holding its CPackageGrid. The factory makes a GridTable
 * only for tagged views. GridTable hands out GridCell interfaces, registered with QAccessible and
 * cached by grid row and column. Grid row 0 is the header and row r + 1 is model row r. Cells read
 * the model live, check cells offer a toggle action that calls the grid, and a model change drops
 * the cache.
 */
#include "ui-kit/grid_accessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QHash>
#include <QHeaderView>
#include <QPair>
#include <QPointer>
#include <QTableView>

#include "ui-kit/grid_model.h"
#include "ui-kit/package_grid.h"

namespace kest::ui {

namespace {

// The view property that marks a view for this factory and carries its CPackageGrid as a QObject
// pointer.
constexpr const char* kGridProperty = "kestAccessibleGrid";

class GridTable;

// One cell: row 0 is the header, row r + 1 the model's row r. A cell reads its row and column
// live, so it stays right when the rows are sorted.
class GridCell final : public QAccessibleInterface,
                       public QAccessibleTableCellInterface,
                       public QAccessibleActionInterface {
 public:
  // The cell keeps only its position. Text, state and geometry are fetched from the table's view
  // on every call.
  GridCell(GridTable* table, int gridRow, int column)
      : table_(table), grid_row_(gridRow), column_(column) {}

  bool isValid() const override;
  // A cell has no QObject of its own; QAccessible knows it by the id it was registered with.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  // Only the cell and action interfaces are offered; any other type asked for gets null.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableCellInterface) {
      return static_cast<QAccessibleTableCellInterface*>(this);
    }
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  // QAccessibleTableCellInterface
  bool isSelected() const override { return false; }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  // Model row numbering, so the header cell reports -1.
  int rowIndex() const override { return grid_row_ - 1; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override;

  // QAccessibleActionInterface
  QStringList actionNames() const override {
    // Only check cells offer toggling; other cells have no actions.
    return IsCheckCell() ? QStringList{toggleAction()} : QStringList{};
  }
  void doAction(const QString& name) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  int gridRow() const { return grid_row_; }
  int column() const { return column_; }

 private:
  QModelIndex Index() const;
  bool IsHeader() const { return grid_row_ == 0; }
  bool IsCheckCell() const;

  GridTable* table_;
  int grid_row_;
  int column_;
};

class GridTable final : public QAccessibleObject, public QAccessibleTableInterface {
 public:
  // The accessible object is bound to the view, and the view is what object() returns.
  explicit GridTable(QTableView* view) : QAccessibleObject(view) {}
  // Deleting the table also deletes every cell it registered.
  ~GridTable() override { ClearCells(); }

  QTableView* view() const { return static_cast<QTableView*>(object()); }
  // Null when the property is missing or does not hold a CPackageGrid.
  CPackageGrid* grid() const {
    return qobject_cast<CPackageGrid*>(view()->property(kGridProperty).value<QObject*>());
  }
  const QAbstractItemModel* model() const { return view()->model(); }
  int Rows() const { return model() ? model()->rowCount() : 0; }
  int Columns() const { return model() ? model()->columnCount() : 0; }

  // gridRow may equal Rows() because the header shifts rows by one: with 3 rows and 4 columns,
  // grid rows 0 to 3 and columns 0 to 3 are accepted. A cached id whose interface QAccessible no
  // longer knows is replaced by a newly registered cell.
  QAccessibleInterface* Cell(int gridRow, int column) const {
    if (gridRow < 0 || gridRow > Rows() || column < 0 || column >= Columns()) return nullptr;
    const QPair<int, int> key(gridRow, column);
    if (auto known = cells_.constFind(key); known != cells_.constEnd()) {
      if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*known)) return cell;
    }
    // const_cast because Qt's lookups are const while the cache fills lazily.
    auto* cell = new GridCell(const_cast<GridTable*>(this), gridRow, column);
    cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
  }

  // QAccessibleInterface
  QAccessible::Role role() const override { return QAccessible::Table; }
  QAccessible::State state() const override {
    QAccessible::State state;
    const QTableView* table = view();
    state.disabled = !table->isEnabled();
    state.invisible = !table->isVisible();
    state.focusable = table->focusPolicy() != Qt::NoFocus;
    state.focused = table->hasFocus();
    return state;
  }
  QString text(QAccessible::Text t) const override {
    // Name and description come from the view's own accessible properties.
    if (t == QAccessible::Name) return view()->accessibleName();
    if (t == QAccessible::Description) return view()->accessibleDescription();
    return {};
  }
  QRect rect() const override {
    const QTableView* table = view();
    // An empty rectangle when the view is hidden.
    return table->isVisible() ? QRect(table->mapToGlobal(QPoint(0, 0)), table->size()) : QRect();
  }
  QAccessibleInterface* parent() const override {
    // The parent is whatever interface Qt gives the view's parent widget.
    return QAccessible::queryAccessibleInterface(view()->parentWidget());
  }
  QAccessibleInterface* focusChild() const override {
    // A cell has focus only while the view itself has focus and a current index exists.
    const QModelIndex current = view()->currentIndex();
    if (!view()->hasFocus() || !current.isValid()) return nullptr;
    return Cell(current.row() + 1, current.column());
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint global(x, y);
    // Data cells are tried first, then the header row.
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(global));
    if (index.isValid()) return Cell(index.row() + 1, index.column());
    const QHeaderView* header = view()->horizontalHeader();
    const QPoint inHeader = header->viewport()->mapFromGlobal(global);
    if (header->viewport()->rect().contains(inHeader)) {
      // Outside any section logicalIndexAt gives -1, which Cell turns into null.
      return Cell(0, header->logicalIndexAt(inHeader.x()));
    }
    return nullptr;
  }
  // The children, as the view counts them in its events: the header row, then the rows.
  int childCount() const override { return (Rows() + 1) * Columns(); }
  // Row-major order: with 4 columns, child 13 is grid row 3, column 1, which is model row 2.
  QAccessibleInterface* child(int index) const override {
    const int columns = Columns();
    if (index < 0 || columns == 0) return nullptr;
    return Cell(index / columns, index % columns);
  }
  // The inverse of child(); interfaces that are not cells, or that belong to another table, give
  // -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* cell = dynamic_cast<const GridCell*>(child);
    if (!cell || cell->table() != this) return -1;
    return cell->gridRow() * Columns() + cell->column();
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Only the table interface is offered.
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return nullptr;
  }

  // QAccessibleTableInterface: the grid selects nothing.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QString columnDescription(int column) const override {
    // Header text of the column's display data, or empty with no model.
    return model() ? model()->headerData(column, Qt::Horizontal).toString() : QString();
  }
  QString rowDescription(int) const override { return {}; }
  int columnCount() const override { return Columns(); }
  int rowCount() const override { return Rows(); }
  QAccessibleInterface* cellAt(int row, int column) const override {
    // Takes a model row and shifts it past the header.
    return row < 0 || row >= Rows() ? nullptr : Cell(row + 1, column);
  }
  int selectedCellCount() const override { return 0; }
  QList<QAccessibleInterface*> selectedCells() const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return 0; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override { return {}; }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int) const override { return false; }
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  // Rows came or went: the cells are made again as they are asked for.
  void modelChange(QAccessibleTableModelChangeEvent*) override { ClearCells(); }

 private:
  void ClearCells() {
    // Deleting by id frees each registered interface and its cache entry together.
    for (QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
  }

  // Mutable so that the const lookups can fill it.
  mutable QHash<QPair<int, int>, QAccessible::Id> cells_;
};

bool GridCell::isValid() const {
  // A cell is valid while its position still fits the model. The header row is row 0, so grid_row_
  // may equal Rows().
  return table_->isValid() && grid_row_ <= table_->Rows() && column_ < table_->Columns();
}

QWindow* GridCell::window() const { return table_->window(); }

QAccessibleInterface* GridCell::parent() const { return table_; }

QAccessibleInterface* GridCell::table() const { return table_; }

QModelIndex GridCell::Index() const {
  const QAbstractItemModel* model = table_->model();
  // The header row has no model index.
  return model && !IsHeader() ? model->index(grid_row_ - 1, column_) : QModelIndex();
}

bool GridCell::IsCheckCell() const {
  // Only rows whose check column gives a check state count as check cells; the others stay plain
  // cells.
  return column_ == CGridModel::kCheckColumn && Index().data(Qt::CheckStateRole).isValid();
}

QString GridCell::text(QAccessible::Text t) const {
  if (IsHeader()) {
    // A header cell has only a name, the column's header text.
    return t == QAccessible::Name ? table_->columnDescription(column_) : QString();
  }
  const QModelIndex index = Index();
  switch (t) {
    case QAccessible::Name: {
      const QVariant named = index.data(Qt::AccessibleTextRole);
      // An accessible text from the model wins over the displayed text.
      return named.isValid() ? named.toString() : index.data(Qt::DisplayRole).toString();
    }
    case QAccessible::Description:
      return index.data(Qt::AccessibleDescriptionRole).toString();
    case QAccessible::Value:
      // A check cell has no value text; its state is told by the checked flag instead.
      return IsCheckCell() ? QString() : index.data(Qt::DisplayRole).toString();
    default:
      return {};
  }
}

QRect GridCell::rect() const {
  const QTableView* view = table_->view();
  if (IsHeader()) {
    const QHeaderView* header = view->horizontalHeader();
    // The section is placed in the header's viewport, then mapped to screen coordinates.
    const QRect section(header->sectionViewportPosition(column_), 0,
                        header->sectionSize(column_), header->height());
    return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
  }
  // Mapped through the viewport because visualRect is in viewport coordinates.
  const QRect cell = view->visualRect(Index());
  return QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

QAccessible::Role GridCell::role() const {
  if (IsHeader()) return QAccessible::ColumnHeader;
  return IsCheckCell() ? QAccessible::CheckBox : QAccessible::Cell;
}

QAccessible::State GridCell::state() const {
  QAccessible::State state;
  const QTableView* view = table_->view();
  state.disabled = !view->isEnabled();
  // For the header the index is invalid and visualRect is empty, so this branch is taken, but
  // invisible stays false. Only data cells scrolled out of the viewport, or in a hidden view, are
  // marked invisible.
  if (!view->isVisible() || !view->viewport()->rect().intersects(view->visualRect(Index()))) {
    state.invisible = !IsHeader();
  }
  if (IsHeader()) return state;
  state.focusable = true;
  state.focused = view->hasFocus() && view->currentIndex() == Index();
  if (IsCheckCell()) {
    state.checkable = true;
    // A partly checked state counts as unchecked.
    state.checked = Index().data(Qt::CheckStateRole).toInt() == Qt::Checked;
  }
  return state;
}

QList<QAccessibleInterface*> GridCell::columnHeaderCells() const {
  if (IsHeader()) return {};
  // The header cell of the same column, taken from the table's cache.
  QAccessibleInterface* header = table_->Cell(0, column_);
  return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

void GridCell::doAction(const QString& name) {
  if (name != toggleAction() || !IsCheckCell()) return;
  // Nothing happens when the view carries no CPackageGrid. Grid row r toggles model row r - 1.
  if (CPackageGrid* grid = table_->grid()) grid->ToggleRow(grid_row_ - 1);
}

QAccessibleInterface* GridFactory(const QString&, QObject* object) {
  auto* view = qobject_cast<QTableView*>(object);
  // Untagged views get null, so they keep Qt's own accessible interface.
  if (view && view->property(kGridProperty).isValid()) return new GridTable(view);
  return nullptr;
}

}  // namespace

void UseGridAccessibility(QTableView* view, CPackageGrid* grid) {
  // Function-local static initialisation installs the factory once per process, however many grids
  // are set up.
  static const bool installed = [] {
    QAccessible::installFactory(GridFactory);
    return true;
  }();
  (void)installed;
  view->setProperty(kGridProperty, QVariant::fromValue(static_cast<QObject*>(grid)));
}

}  // namespace kest::ui
