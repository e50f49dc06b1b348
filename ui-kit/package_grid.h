#pragma once
// CPackageGrid: the package grid of the Update and Ver. Management pages. A table over
// CGridModel with one header row:
//   - column 0 holds a check box per row; its header cell holds a check box too, and a click
//     on it gives every row's check box the header's state (select all or none);
//   - one column may be a drop-down list per row (the versions), opened by a click on it;
//   - each cell has a text colour of its own (the pages colour rows by their state);
//   - rows are 26 pixels high, the columns as wide as the page asks;
//   - a click on the header of another column sorts the rows by that column, ignoring letter
//     case, and the next click on it reverses the order; the page may refuse (SetSortGuard);
//   - disabled, the grid refuses every input but keeps its texts in their colours, so a
//     running update stays readable.
// Qt's accessibility reaches it all: the table with its cells, their texts and check states
// (the drop-down cells read as their chosen entry, described by the entries they offer), and
// the header check box as a check box of its own.

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ui-kit/grid_model.h"

class QCheckBox;
class QTableView;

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
  void OnHeaderBoxClicked(bool checked);
  void ShowSortIndicator();

  CGridModel* model_;
  QTableView* view_;
  QCheckBox* header_box_;
  std::function<bool()> sort_allowed_;
  // Per column: the order it was last sorted in, or nothing (its first click sorts ascending).
  std::vector<std::optional<Qt::SortOrder>> last_order_;
  int sort_column_ = -1;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

}  // namespace kest::ui
