#include "ui-kit/grid_model.h"

#include <algorithm>
#include <utility>

namespace kest::ui {

namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The run of digits that starts at `at`, its leading zeros skipped: [begin, end).
std::pair<qsizetype, qsizetype> DigitRun(const QString& text, qsizetype at) {
  qsizetype end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  qsizetype begin = at;
  while (begin + 1 < end && text[begin] == u'0') ++begin;
  return {begin, end};
}

}  // namespace

int CompareNatural(const QString& a, const QString& b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      auto [a_begin, a_end] = DigitRun(a, i);
      auto [b_begin, b_end] = DigitRun(b, j);
      // Without leading zeros the longer run is the larger number; of equal lengths the
      // digits decide as text.
      const qsizetype a_digits = a_end - a_begin;
      const qsizetype b_digits = b_end - b_begin;
      if (a_digits != b_digits) return a_digits < b_digits ? -1 : 1;
      const int c = QStringView(a).mid(a_begin, a_digits).compare(
          QStringView(b).mid(b_begin, b_digits));
      if (c != 0) return c;
      i = a_end;
      j = b_end;
      continue;
    }
    // The text up to the next digit of either side, ignoring letter case.
    qsizetype a_end = i;
    while (a_end < a.size() && !IsDigit(a[a_end])) ++a_end;
    qsizetype b_end = j;
    while (b_end < b.size() && !IsDigit(b[b_end])) ++b_end;
    const QStringView a_text = QStringView(a).mid(i, a_end - i);
    const QStringView b_text = QStringView(b).mid(j, b_end - j);
    if (a_text.isEmpty() || b_text.isEmpty()) return a_text.isEmpty() ? -1 : 1;  // digits first
    const qsizetype common = std::min(a_text.size(), b_text.size());
    if (const int c = a_text.left(common).compare(b_text.left(common), Qt::CaseInsensitive)) {
      return c;
    }
    // One text is the start of the other: the shorter one ends where the other goes on with
    // more letters, so the next comparison is of a digit with a letter.
    i += common;
    j += common;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

void CGridModel::SetColumns(const QStringList& headers, int choiceColumn) {
  beginResetModel();
  headers_ = headers;
  choice_column_ = choiceColumn;
  rows_.clear();
  endResetModel();
}

void CGridModel::ClearRows() {
  if (rows_.empty()) return;
  beginRemoveRows({}, 0, rows() - 1);
  rows_.clear();
  endRemoveRows();
}

void CGridModel::Complete(Row& row) const {
  while (row.texts.size() < headers_.size()) row.texts << QString();
  row.colours.resize(static_cast<size_t>(headers_.size()));
}

int CGridModel::AddRow(Row row) {
  Complete(row);
  const int index = rows();
  beginInsertRows({}, index, index);
  rows_.push_back(std::move(row));
  endInsertRows();
  return index;
}

void CGridModel::SetRows(std::vector<Row> rows) {
  for (Row& row : rows) Complete(row);
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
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

bool CGridModel::IsChecked(int row) const {
  return row >= 0 && row < rows() && RowAt(row).hasCheckBox && RowAt(row).checked;
}

void CGridModel::SetChecked(int row, bool checked) {
  if (row < 0 || row >= rows() || !RowAt(row).hasCheckBox) return;
  rows_[static_cast<size_t>(row)].checked = checked;
  CellChanged(row, kCheckColumn, {Qt::CheckStateRole});
}

void CGridModel::SetAllChecked(bool checked) {
  if (rows_.empty()) return;
  for (Row& row : rows_) {
    if (row.hasCheckBox) row.checked = checked;
  }
  emit dataChanged(index(0, kCheckColumn), index(rows() - 1, kCheckColumn),
                   {Qt::CheckStateRole});
}

void CGridModel::CellChanged(int row, int column, const QList<int>& roles) {
  QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell, roles);
}

void CGridModel::SetColumnOrder(int column, TextOrder order) {
  column_orders_[column] = std::move(order);
}

CGridModel::CheckCount CGridModel::CountChecks() const {
  CheckCount count;
  for (const Row& row : rows_) {
    if (!row.hasCheckBox) continue;
    ++count.boxes;
    if (row.checked) ++count.ticked;
  }
  return count;
}

void CGridModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columns() || rows_.size() < 2) return;
  auto own = column_orders_.find(column);
  const TextOrder& compare = own != column_orders_.end() && own->second ? own->second
                                                                         : TextOrder();
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  // Where each row stood, so that persistent indexes (the view's current cell) follow it.
  std::vector<int> order_of(rows_.size());
  for (size_t i = 0; i < order_of.size(); ++i) order_of[i] = static_cast<int>(i);
  std::stable_sort(order_of.begin(), order_of.end(), [&](int a, int b) {
    const QString& left = rows_[static_cast<size_t>(a)].texts.at(column);
    const QString& right = rows_[static_cast<size_t>(b)].texts.at(column);
    const int c = compare ? compare(left, right) : CompareNatural(left, right);
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
  });
  std::vector<Row> sorted;
  sorted.reserve(rows_.size());
  std::vector<int> new_place(rows_.size());
  for (size_t i = 0; i < order_of.size(); ++i) {
    sorted.push_back(std::move(rows_[static_cast<size_t>(order_of[i])]));
    new_place[static_cast<size_t>(order_of[i])] = static_cast<int>(i);
  }
  rows_ = std::move(sorted);
  QModelIndexList after;
  for (const QModelIndex& old : before) {
    after << index(new_place[static_cast<size_t>(old.row())], old.column());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int CGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows();
}

int CGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns();
}

QVariant CGridModel::data(const QModelIndex& index, int role) const {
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
      return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::CheckStateRole:
      if (column == kCheckColumn && row.hasCheckBox) {
        return row.checked ? Qt::Checked : Qt::Unchecked;
      }
      return {};
    case kChoicesRole:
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
    row.checked = value.toInt() == Qt::Checked;
    CellChanged(index.row(), index.column(), {Qt::CheckStateRole});
    emit rowEdited(index.row(), index.column());
    return true;
  }
  if (role == Qt::EditRole && index.column() == choice_column_) {
    const QString text = value.toString();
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
  if (index.column() == choice_column_ && !row.choices.isEmpty()) flags |= Qt::ItemIsEditable;
  return flags;
}

}  // namespace kest::ui
