/*
 * Keeps the grid's rows in a vector and reports each change through the matching
 * QAbstractItemModel notification: a reset for new columns, insert and remove notices for rows,
 * and dataChanged naming only the roles touched for cell edits. The page's setters (SetText,
 * SetColour, SetChecked) change cells without emitting rowEdited; setData, which the view and its
 * delegates call, emits it too. AddRow pads every row to the header count, so later texts.at and
 * colours.at lookups by a valid column stay in range. SetColumns drops all rows, so columns must
 * be set before rows are added.
 */
#include "ui-kit/grid_model.h"

#include <algorithm>

namespace kest::ui {

// A full reset rather than column inserts: the rows were padded to the old header count, so they
// are dropped instead of kept with too few cells.
void CGridModel::SetColumns(const QStringList& headers, int choiceColumn) {
  beginResetModel();
  headers_ = headers;
  choice_column_ = choiceColumn;
  rows_.clear();
  endResetModel();
}

void CGridModel::ClearRows() {
  // Without this return an empty model would announce removing rows 0 to -1, which is not a valid
  // range.
  if (rows_.empty()) return;
  beginRemoveRows({}, 0, rows() - 1);
  rows_.clear();
  endRemoveRows();
}

int CGridModel::AddRow(Row row) {
  while (row.texts.size() < headers_.size()) row.texts << QString();
  // Colours get one default, invalid QColor per column, which data() turns into no ForegroundRole,
  // so the view's own text colour applies.
  row.colours.resize(static_cast<size_t>(headers_.size()));
  // The new row's index is the count before the push: with 3 rows the row added is 3.
  const int index = rows();
  beginInsertRows({}, index, index);
  rows_.push_back(std::move(row));
  endInsertRows();
  return index;
}

bool CGridModel::Valid(int row, int column) const {
  return row >= 0 && row < rows() && column >= 0 && column < columns();
}

QString CGridModel::Text(int row, int column) const {
  return Valid(row, column) ? RowAt(row).texts.at(column) : QString();
}

void CGridModel::SetText(int row, int column, const QString& text) {
  if (!Valid(row, column)) return;
  rows_[static_cast<size_t>(row)].texts[column] = text;
  CellChanged(row, column, {Qt::DisplayRole});
}

QColor CGridModel::Colour(int row, int column) const {
  return Valid(row, column) ? RowAt(row).colours.at(static_cast<size_t>(column)) : QColor();
}

void CGridModel::SetColour(int row, int column, const QColor& colour) {
  if (!Valid(row, column)) return;
  rows_[static_cast<size_t>(row)].colours[static_cast<size_t>(column)] = colour;
  CellChanged(row, column, {Qt::ForegroundRole});
}

// A row without a check box reads as unchecked, even when its checked flag is set.
bool CGridModel::IsChecked(int row) const {
  return row >= 0 && row < rows() && RowAt(row).hasCheckBox && RowAt(row).checked;
}

void CGridModel::SetChecked(int row, bool checked) {
  // Rows without a check box stay as they are.
  if (row < 0 || row >= rows() || !RowAt(row).hasCheckBox) return;
  rows_[static_cast<size_t>(row)].checked = checked;
  CellChanged(row, kCheckColumn, {Qt::CheckStateRole});
}

void CGridModel::SetAllChecked(bool checked) {
  if (rows_.empty()) return;
  for (Row& row : rows_) {
    if (row.hasCheckBox) row.checked = checked;
  }
  // One dataChanged for the whole check column instead of one per row; rows without a check box
  // fall inside the range, but their CheckStateRole stays empty.
  emit dataChanged(index(0, kCheckColumn), index(rows() - 1, kCheckColumn),
                   {Qt::CheckStateRole});
}

void CGridModel::CellChanged(int row, int column, const QList<int>& roles) {
  QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell, roles);
}

void CGridModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columns() || rows_.size() < 2) return;
  // Must come before persistentIndexList is read, so the view has stored its persistent indexes by
  // then.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  // Where each row stood, so that persistent indexes (the view's current cell) follow it.
  std::vector<int> order_of(rows_.size());
  for (size_t i = 0; i < order_of.size(); ++i) order_of[i] = static_cast<int>(i);
  // The comparison is flipped for descending order rather than the result being reversed, so equal
  // texts still keep their order. Example: texts "b", "A", "a" ascending give order_of 1, 2, 0.
  std::stable_sort(order_of.begin(), order_of.end(), [&](int a, int b) {
    int c = QString::compare(Text(a, column), Text(b, column), Qt::CaseInsensitive);
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
  });
  std::vector<Row> sorted;
  sorted.reserve(rows_.size());
  // new_place maps an old row to its new row: with order_of 1, 2, 0, new_place is 2, 0, 1.
  std::vector<int> new_place(rows_.size());
  for (size_t i = 0; i < order_of.size(); ++i) {
    sorted.push_back(std::move(rows_[static_cast<size_t>(order_of[i])]));
    new_place[static_cast<size_t>(order_of[i])] = static_cast<int>(i);
  }
  rows_ = std::move(sorted);
  QModelIndexList after;
  for (const QModelIndex& old : before) {
    // Each persistent index keeps its column and moves with its row.
    after << index(new_place[static_cast<size_t>(old.row())], old.column());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int CGridModel::rowCount(const QModelIndex& parent) const {
  // A flat table: any valid parent has no children.
  return parent.isValid() ? 0 : rows();
}

int CGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns();
}

QVariant CGridModel::data(const QModelIndex& index, int role) const {
  // Rejects rows and columns out of range, so the at() lookups below stay in range.
  if (!index.isValid() || !Valid(index.row(), index.column())) return {};
  const Row& row = RowAt(index.row());
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return row.texts.at(column);
    case Qt::AccessibleTextRole:
      // A check box cell without a text of its own is named after its row ("Audi, checked").
      if (column == kCheckColumn && row.texts.at(column).isEmpty() && columns() > 1) {
        return row.texts.at(1);
      }
      return row.texts.at(column);
    case Qt::ForegroundRole: {
      const QColor& colour = row.colours.at(static_cast<size_t>(column));
      // An invalid colour gives no value, so the view falls back to its palette.
      return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::CheckStateRole:
      if (column == kCheckColumn && row.hasCheckBox) {
        return row.checked ? Qt::Checked : Qt::Unchecked;
      }
      return {};
    case kChoicesRole:
      // With choice_column_ at -1 no column matches, so no cell offers entries.
      return column == choice_column_ ? QVariant(row.choices) : QVariant();
    case Qt::AccessibleDescriptionRole:
      // A screen reader hears what the drop-down offers.
      return column == choice_column_ ? QVariant(row.choices.join(QStringLiteral("; ")))
                                      : QVariant();
    default:
      return {};
  }
}

bool CGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || !Valid(index.row(), index.column())) return false;
  Row& row = rows_[static_cast<size_t>(index.row())];
  if (role == Qt::CheckStateRole && index.column() == kCheckColumn && row.hasCheckBox) {
    // Any value other than Qt::Checked, PartiallyChecked included, unticks the row.
    row.checked = value.toInt() == Qt::Checked;
    CellChanged(index.row(), index.column(), {Qt::CheckStateRole});
    emit rowEdited(index.row(), index.column());
    return true;
  }
  if (role == Qt::EditRole && index.column() == choice_column_) {
    const QString text = value.toString();
    // A text that is not among the row's choices is refused, and so is the current text, so
    // picking the same entry again emits no rowEdited.
    if (!row.choices.contains(text) || row.texts[index.column()] == text) return false;
    row.texts[index.column()] = text;
    CellChanged(index.row(), index.column(), {Qt::DisplayRole});
    emit rowEdited(index.row(), index.column());
    return true;
  }
  return false;
}

QVariant CGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columns()) {
    // Vertical headers and sections out of range get the base class's answer.
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return headers_.at(section);
  return {};
}

Qt::ItemFlags CGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || !Valid(index.row(), index.column())) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const Row& row = RowAt(index.row());
  if (index.column() == kCheckColumn && row.hasCheckBox) flags |= Qt::ItemIsUserCheckable;
  // Only a choice cell whose row has entries can be edited, so a row with an empty list opens no
  // editor.
  if (index.column() == choice_column_ && !row.choices.isEmpty()) flags |= Qt::ItemIsEditable;
  return flags;
}

}  // namespace kest::ui
