#pragma once
// CPackageGrid: the package grid of the Update and Ver. Management pages. A table over
// CGridModel with one header row:
//   - column 0 holds a check box per row; its header cell holds a check box too, which shows
//     whether all, some or none of the rows are ticked; a click on it ticks every row, or
//     clears every row when all were ticked;
//   - one column may be a drop-down list per row (the versions), opened by a click on it;
//   - each cell has a text colour of its own (the pages colour rows by their state);
//   - rows are 26 pixels high, the columns as wide as the page asks;
//   - a click on the header of another column sorts the rows by that column, in natural order
//     (CompareNatural: numbers by value, ignoring letter case) or in the column's own order
//     (CGridModel::SetColumnOrder), and the next click on it reverses the order; the page may
//     refuse (SetSortGuard);
//   - the columns keep their share of the grid's width when the grid grows or shrinks;
//   - the keyboard: the grid is one stop of the tab order; the arrows move inside it, Space
//     ticks the current row, Enter opens its drop-down, Ctrl+A is the header box;
//   - disabled, the grid refuses every input but keeps its texts in their colours, so a
//     running update stays readable.
// Qt's accessibility reaches it all (grid_accessible.h): the table with its cells, their texts
// (the drop-down cells read as their chosen entry, described by the entries they offer), the
// check cells as check boxes that say whether they are ticked and whose "Toggle" action ticks
// the row, and the header check box as a check box of its own. The page names the table
// (setAccessibleName on view()).

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ui-kit/grid_model.h"

class QCheckBox;
class QTableView;
class QTimer;

namespace kest::ui {

class CPackageGrid final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 26;

  explicit CPackageGrid(QWidget* parent = nullptr);

  // New columns (every row goes): header texts (the first is the header check box's), pixel
  // widths, and the drop-down column (-1: none). The header check box starts cleared and no
  // column is sorted.
  void SetColumns(const QStringList& headers, const QList<int>& widths, int choiceColumn);
  // The grid's width at which the columns take the widths SetColumns gives; at any other width
  // they take the same share of it. 0 (the default): the widths as given at every width.
  void SetDesignWidth(int width);

  CGridModel* model() const { return model_; }
  QTableView* view() const { return view_; }
  QCheckBox* headerCheckBox() const { return header_box_; }

  // Asked at every click on a sortable header: false refuses the sort.
  void SetSortGuard(std::function<bool()> allowed) { sort_allowed_ = std::move(allowed); }

  // A click on the header cell of `column`, as the mouse gives it: column 0 toggles the header
  // check box and copies it to every row; another column sorts (when the guard allows),
  // ascending at its first click and the other way at every further one. False when nothing
  // happened.
  bool ClickHeader(int column);
  // The user's tick or untick of `row` (Space, the accessible "Toggle" action): false when the
  // row has no check box or the grid is disabled.
  bool ToggleRow(int row);
  // The column the rows are sorted by (-1 none) and its order.
  int sortColumn() const { return sort_column_; }
  Qt::SortOrder sortOrder() const { return sort_order_; }

 signals:
  void headerChecked(bool checked);  // the user set every row's check box
  void sorted(int column, Qt::SortOrder order);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceHeaderBox();
  void OnHeaderBoxClicked();
  void ShowHeaderCheckState();
  void ShowSortIndicator();
  void ShowColumnWidths();

  CGridModel* model_;
  QTableView* view_;
  QCheckBox* header_box_;
  QTimer* check_sync_ = nullptr;
  QList<int> widths_;
  int design_width_ = 0;
  std::function<bool()> sort_allowed_;
  // Per column: the order it was last sorted in, or nothing (its first click sorts ascending).
  std::vector<std::optional<Qt::SortOrder>> last_order_;
  int sort_column_ = -1;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

}  // namespace kest::ui
