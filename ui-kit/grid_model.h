#pragma once
// The rows of a package grid (CPackageGrid): column 0 holds a check box, the other columns
// hold texts, each cell in a colour of its own; one column may be a drop-down list whose
// choices belong to its row. Rows are kept in the order the grid shows them, so row r of the
// model is row r + 1 of the grid (row 0 is the header).
//
// The model answers Qt's item roles, so the view, its delegates and the accessibility layer
// all read the same data: DisplayRole the text, ForegroundRole the colour, CheckStateRole the
// check box of column 0, kChoicesRole the drop-down's entries.

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <vector>

namespace kest::ui {

class CGridModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kCheckColumn = 0;
  static constexpr int kChoicesRole = Qt::UserRole + 1;

  struct Row {
    bool hasCheckBox = true;
    bool checked = false;
    QStringList texts;    // one per column; texts[0] is shown beside the check box
    QStringList choices;  // the drop-down's entries (choice column only)
    std::vector<QColor> colours;  // per column; an invalid colour is the grid's text colour
  };

  explicit CGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // New columns with these header texts; every row goes. `choiceColumn` is the drop-down
  // column (-1: none).
  void SetColumns(const QStringList& headers, int choiceColumn);
  void ClearRows();
  // Appends a row; missing texts are empty. Returns its index.
  int AddRow(Row row);

  const Row& RowAt(int row) const { return rows_.at(static_cast<size_t>(row)); }
  QString Text(int row, int column) const;
  void SetText(int row, int column, const QString& text);
  QColor Colour(int row, int column) const;
  void SetColour(int row, int column, const QColor& colour);
  bool IsChecked(int row) const;
  void SetChecked(int row, bool checked);
  // Every row's check box takes `checked` (the header check box).
  void SetAllChecked(bool checked);
  int choiceColumn() const { return choice_column_; }
  int columns() const { return static_cast<int>(headers_.size()); }
  int rows() const { return static_cast<int>(rows_.size()); }

  // Orders the rows by the texts of `column`, ignoring letter case; rows with equal texts keep
  // their order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // QAbstractTableModel
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The user changed a check box or a drop-down (not the page through the setters).
  void rowEdited(int row, int column);

 private:
  bool Valid(int row, int column) const;
  void CellChanged(int row, int column, const QList<int>& roles);

  QStringList headers_;
  int choice_column_ = -1;
  std::vector<Row> rows_;
};

}  // namespace kest::ui
