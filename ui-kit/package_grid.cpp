/*
 * Builds the package grid: a QTableView over CGridModel, a delegate that turns the choice column
 * into drop-down cells, and a separate check box laid over the header cell of column 0. That check
 * box is a child of the grid, not of the header, so PlaceHeaderBox must fit it again whenever the
 * header moves, resizes or scrolls; the constructor wires each of those signals and an event
 * filter to it. Header clicks go through ClickHeader, which toggles the box for column 0 or sorts
 * the model for other columns, keeping each column's last order in last_order_ and the arrow in
 * step with sort_column_. SetColumns must run before header clicks are handled, because it sizes
 * last_order_, which ClickHeader indexes.
 */
#include "ui-kit/package_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace kest::ui {

namespace {

constexpr int kArrowSpace = 18;  // the drop-down arrow at the right of a choice cell

// The drop-down cells: drawn as their chosen entry with an arrow beside it; a click opens the
// list of the row's entries, and choosing one closes it again.
class ChoiceDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Cells without entries are drawn as plain text.
    if (!IsChoice(index)) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem text(option);
    // The text gets 18 pixels less width, so a long entry is elided before the arrow strip instead
    // of running under it.
    text.rect.adjust(0, 0, -kArrowSpace, 0);
    QStyledItemDelegate::paint(painter, text, index);
    QStyleOption arrow;
    arrow.initFrom(option.widget);
    arrow.state = option.state;
    // A 10 by 9 arrow, 4 pixels into the 18-pixel strip and centred on the row: for a cell whose
    // right edge is 299, it spans x 285 to 294.
    arrow.rect = QRect(option.rect.right() - kArrowSpace + 4, option.rect.center().y() - 4, 10, 9);
    const QWidget* widget = option.widget;
    // With no widget there is no style to draw with, and the arrow is left out.
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, widget);
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    // Returning null means cells without entries cannot be edited at all.
    if (!IsChoice(index)) return nullptr;
    auto* box = new QComboBox(parent);
    box->setFrame(false);
    box->addItems(index.data(CGridModel::kChoicesRole).toStringList());
    auto* self = const_cast<ChoiceDelegate*>(this);
    // activated fires on every choice the user makes, even the entry already shown, so any pick
    // writes the value and closes the box.
    connect(box, qOverload<int>(&QComboBox::activated), self, [self, box](int) {
      emit self->commitData(box);
      emit self->closeEditor(box);
    });
    // A drop-down list cell opens its list at once.
    QTimer::singleShot(0, box, [box] { box->showPopup(); });
    // The view places and shows the box after this returns; the zero-delay timer opens the list
    // only then, and it is dropped if the box is deleted first.
    return box;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // findText gives -1 when the shown text is not among the entries, which leaves the box with
      // no entry selected.
      box->setCurrentIndex(box->findText(index.data(Qt::DisplayRole).toString()));
    }
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // The entry's text is written, not its position in the list.
      model->setData(index, box->currentText(), Qt::EditRole);
    }
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex&) const override {
    // The box covers the whole cell, arrow strip included.
    editor->setGeometry(option.rect);
  }

 private:
  static bool IsChoice(const QModelIndex& index) {
    // Having a value under kChoicesRole is what makes a cell a drop-down; a cell of the choice
    // column without it behaves as plain text.
    return index.data(CGridModel::kChoicesRole).isValid();
  }
};

// Disabled, the grid draws as it does enabled: its rows stay readable in their own colours.
void KeepColoursWhenDisabled(QWidget* widget) {
  QPalette palette = widget->palette();
  for (QPalette::ColorRole role :
       {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::Base,
        QPalette::AlternateBase, QPalette::Window, QPalette::Button}) {
    // Each listed role gets its active colour in the disabled group too.
    palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
  }
  widget->setPalette(palette);
}

}  // namespace

// The model, view and header box are children of the grid and are deleted with it.
CPackageGrid::CPackageGrid(QWidget* parent)
    : QWidget(parent),
      model_(new CGridModel(this)),
      view_(new QTableView(this)),
      header_box_(new QCheckBox(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  view_->setModel(model_);
  view_->setItemDelegate(new ChoiceDelegate(view_));
  // With no selection, no highlight is drawn over the model's own cell colours.
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  // Only the edit key starts editing from the keyboard; the mouse path is the clicked handler
  // below.
  view_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  // The view's own sorting stays off: ClickHeader sorts the model and sets the arrow itself.
  view_->setSortingEnabled(false);
  view_->setWordWrap(false);
  view_->setTextElideMode(Qt::ElideRight);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  view_->verticalHeader()->setMinimumSectionSize(kRowHeight);
  QHeaderView* header = view_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The header is as high as a row, and PlaceHeaderBox derives the box's height from it.
  header->setFixedHeight(kRowHeight);
  header->setSortIndicatorShown(false);
  view_->setStyleSheet(QStringLiteral(
      "QTableView { background: #ffffff; gridline-color: #d9e1ea; border: 1px solid #c7d3e0; }"
      "QTableView:focus { border: 1px solid #1a6ec8; }"
      "QHeaderView::section { background: #f3f6fa; color: #334155; border: none;"
      " border-right: 1px solid #d9e1ea; border-bottom: 1px solid #c7d3e0; padding: 0 6px; }"));
  // The view, its viewport where the cells paint, and the header each get the copy.
  KeepColoursWhenDisabled(view_);
  KeepColoursWhenDisabled(view_->viewport());
  KeepColoursWhenDisabled(header);

  // The filled background paints over the header cell's own title beneath the box.
  header_box_->setAutoFillBackground(true);
  header_box_->setStyleSheet(
      QStringLiteral("QCheckBox { background: #f3f6fa; padding-left: 5px; }"));
  header_box_->setFocusPolicy(Qt::TabFocus);
  // clicked comes only from the user's click, not from setChecked, so SetColumns clearing the box
  // sends nothing.
  connect(header_box_, &QCheckBox::clicked, this, &CPackageGrid::OnHeaderBoxClicked);
  // A click that reaches column 0's header itself, such as on the 1-pixel edge around the box,
  // still toggles the box through ClickHeader.
  connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
    ClickHeader(section);
  });
  // Resizing, geometry changes and horizontal scrolling all move the header cell, and the box must
  // follow.
  connect(header, &QHeaderView::sectionResized, this, [this] { PlaceHeaderBox(); });
  connect(header, &QHeaderView::geometriesChanged, this, [this] { PlaceHeaderBox(); });
  connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { PlaceHeaderBox(); });
  // A click on a drop-down cell opens its list at once.
  connect(view_, &QTableView::clicked, this, [this](const QModelIndex& index) {
    // A choiceColumn of -1 matches no cell; read-only cells in that column stay closed.
    if (index.column() == model_->choiceColumn() &&
        (model_->flags(index) & Qt::ItemIsEditable)) {
      view_->edit(index);
    }
  });
  // The filter catches the header viewport being resized or moved, which the signals above do not
  // report.
  header->viewport()->installEventFilter(this);
}

void CPackageGrid::SetColumns(const QStringList& headers, const QList<int>& widths,
                              int choiceColumn) {
  // The header check box carries the first column's title and covers its header cell, which
  // keeps the title for the table's own accessible column names.
  model_->SetColumns(headers, choiceColumn);
  header_box_->setText(headers.value(0));
  header_box_->setChecked(false);
  // Extra widths are ignored and missing ones leave the default: 3 headers with 5 widths set only
  // 3 columns.
  for (int column = 0; column < widths.size() && column < model_->columns(); ++column) {
    view_->horizontalHeader()->resizeSection(column, widths[column]);
  }
  // One empty entry per column, so the next click on any column sorts ascending.
  last_order_.assign(static_cast<size_t>(model_->columns()), std::nullopt);
  sort_column_ = -1;
  sort_order_ = Qt::AscendingOrder;
  ShowSortIndicator();
  PlaceHeaderBox();
}

bool CPackageGrid::ClickHeader(int column) {
  // A disabled grid and a column outside the model both give false before anything changes.
  if (!isEnabled() || column < 0 || column >= model_->columns()) return false;
  // The header turns its sort arrow on every click by itself: it shows what this grid did.
  ShowSortIndicator();
  // Column 0 ignores the sort guard: it flips the box and then copies its new state to every row.
  if (column == CGridModel::kCheckColumn) {
    header_box_->setChecked(!header_box_->isChecked());
    OnHeaderBoxClicked(header_box_->isChecked());
    return true;
  }
  if (sort_allowed_ && !sort_allowed_()) return false;
  std::optional<Qt::SortOrder>& last = last_order_[static_cast<size_t>(column)];
  // The first click on a column finds nothing stored and sorts ascending, the second descending,
  // the third ascending again; each column remembers its own order, so sorting 2, then 3, then 2
  // again gives column 2 descending.
  Qt::SortOrder order = last && *last == Qt::AscendingOrder ? Qt::DescendingOrder
                                                            : Qt::AscendingOrder;
  last = order;
  model_->sort(column, order);
  sort_column_ = column;
  sort_order_ = order;
  // Called again now that sort_column_ and sort_order_ hold the new sort.
  ShowSortIndicator();
  emit sorted(column, order);
  return true;
}

void CPackageGrid::OnHeaderBoxClicked(bool checked) {
  // Rows are set before the signal, so receivers already see them changed.
  model_->SetAllChecked(checked);
  emit headerChecked(checked);
}

void CPackageGrid::ShowSortIndicator() {
  QHeaderView* header = view_->horizontalHeader();
  // Column 0 is never sorted, so both -1 and 0 show no arrow.
  header->setSortIndicator(sort_column_ > 0 ? sort_column_ : -1, sort_order_);
  header->setSortIndicatorShown(sort_column_ > 0);
}

void CPackageGrid::PlaceHeaderBox() {
  QHeaderView* header = view_->horizontalHeader();
  // Without columns there is no header cell to cover.
  if (model_->columns() == 0) {
    header_box_->hide();
    return;
  }
  // The position becomes negative once column 0 is scrolled out to the left.
  const int left = header->sectionViewportPosition(CGridModel::kCheckColumn);
  const int width = header->sectionSize(CGridModel::kCheckColumn);
  // The box is a child of the grid, so the header viewport's coordinates are mapped into the
  // grid's.
  const QPoint origin = header->viewport()->mapTo(this, QPoint(left, 0));
  // Inside the cell's borders, so that the box hides the cell's own text and nothing else.
  QRect box(origin.x() + 1, origin.y() + 1, width - 2, header->height() - 2);
  // Scrolled away to the left, the box would stand over the next column's title.
  header_box_->setVisible(left >= 0 && !header->isHidden());
  header_box_->setGeometry(box);
  // Keeps the box stacked above the view so that the header never paints over it.
  header_box_->raise();
}

void CPackageGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Resizing the grid moves the header, so the box is fitted again.
  PlaceHeaderBox();
}

bool CPackageGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->horizontalHeader()->viewport() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    PlaceHeaderBox();
  }
  // The event is passed on, never consumed.
  return QWidget::eventFilter(watched, event);
}

}  // namespace kest::ui
