/*
 * The dialog reads its PlaceSource once a second and rebuilds the place list only when the result
 * differs, keeping the chosen place by its path. Choosing a list row copies that place's path into
 * the field, and activating a row accepts. The field, not the list, is what accept() checks and
 * path() returns. The folder browser likewise writes only to the field.
 */
#include "ui-kit/kest_select.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "ui-kit/center_edit_text.h"
#include "ui-kit/message_box.h"
#include "ui-kit/text_fit.h"
#include "ui-kit/ui_style.h"
#include "ui-kit/ui_text.h"
#include "catalogue/card_layout.h"
#include "platform/desktop_folder.h"

namespace kest::ui {

namespace {

// Stores each item's path apart from its shown text, which also carries the label and the free
// space.
constexpr int kPathRole = Qt::UserRole + 1;

// "KEST SD    /media/anna/KEST SD    3.2 GB free of 7.9 GB"
QString PlaceText(const CardPlace& place) {
  // A totalBytes of zero or less picks the folder wording, which shows the free space alone.
  QString space = place.totalBytes > 0
                      ? Tr("cardfree").arg(SizeText(place.freeBytes), SizeText(place.totalBytes))
                      : Tr("folderfree").arg(SizeText(place.freeBytes));
  return QStringLiteral("%1  \u2014  %2  \u2014  %3").arg(Q(place.label), Q(place.path), space);
}

}  // namespace

CKestSelect::CKestSelect(QWidget* parent, PlaceSource places)
    : QDialog(parent), source_(std::move(places)) {
  setObjectName("dialog138");
  setWindowTitle(Tr("plsselectsdpath"));
  setStyleSheet(PageStyleSheet());
  setMinimumWidth(620);

  places_label_ = new QLabel(this);
  place_list_ = new QListWidget(this);
  place_list_->setObjectName("cardPlaces");
  place_list_->setAccessibleName(Tr("cardsfound"));
  place_list_->setMinimumHeight(120);
  place_list_->setIconSize(QSize(20, 20));
  path_label_ = new QLabel(Tr("sdpath"), this);
  path_edit_ = new QLineEdit(this);
  path_edit_->setObjectName("edit1016");
  path_edit_->setMinimumHeight(28);
  path_label_->setBuddy(path_edit_);
  CenterEditText(path_edit_);
  select_button_ = new QPushButton(Tr("choose"), this);
  select_button_->setObjectName("button1017");
  ok_button_ = new QPushButton(Tr("idok"), this);
  ok_button_->setProperty("primary", true);
  ok_button_->setDefault(true);
  cancel_button_ = new QPushButton(Tr("idcancle"), this);
  for (QPushButton* button : {select_button_, ok_button_, cancel_button_}) {
    button->setMinimumHeight(28);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 16);
  layout->setSpacing(8);
  layout->addWidget(places_label_);
  layout->addWidget(place_list_, 1);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(path_label_);
  pathRow->addWidget(path_edit_, 1);
  pathRow->addWidget(select_button_);
  layout->addSpacing(6);
  layout->addLayout(pathRow);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_button_);
  buttons->addWidget(cancel_button_);
  layout->addSpacing(6);
  layout->addLayout(buttons);

  connect(select_button_, &QPushButton::clicked, this, &CKestSelect::Browse);
  connect(ok_button_, &QPushButton::clicked, this, &CKestSelect::accept);
  connect(cancel_button_, &QPushButton::clicked, this, &CKestSelect::reject);
  // Fills the field from the chosen place; RefreshPlaces blocks this signal while it rebuilds, so
  // a rebuild does not overwrite what the user typed.
  connect(place_list_, &QListWidget::currentRowChanged, this, &CKestSelect::ChoosePlace);
  // accept() still judges the field's text, not the activated item.
  connect(place_list_, &QListWidget::itemActivated, this, [this] { accept(); });

  // The first read happens before the timer starts, so the list is filled at once instead of after
  // a second.
  RefreshPlaces();
  // With the field empty, the first place found is the likely answer: OK takes it.
  if (!places_.empty()) place_list_->setCurrentRow(0);
  refresh_ = new QTimer(this);
  refresh_->setInterval(kRefreshMilliseconds);
  connect(refresh_, &QTimer::timeout, this, &CKestSelect::RefreshPlaces);
  refresh_->start();
  resize(680, 330);
  KeepTextsFitted(this);
}

QString CKestSelect::path() const { return path_edit_->text(); }

void CKestSelect::SetPath(const QString& path) { path_edit_->setText(path); }

void CKestSelect::RefreshPlaces() {
  // A missing source reads as no places.
  std::vector<CardPlace> now = source_ ? source_() : std::vector<CardPlace>();
  // Compares two lists field by field in order; the same places in another order count as a
  // change.
  auto same = [](const std::vector<CardPlace>& a, const std::vector<CardPlace>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].path != b[i].path || a[i].label != b[i].label ||
          a[i].freeBytes != b[i].freeBytes || a[i].totalBytes != b[i].totalBytes) {
        return false;
      }
    }
    return true;
  };
  // The count test makes a call with an empty list still rebuild, so on the first call the label
  // gets its text even when no place is found.
  if (place_list_->count() > 0 && same(now, places_)) return;
  // The chosen place's path is read before clear() deletes the items.
  const QString chosen = place_list_->currentItem()
                             ? place_list_->currentItem()->data(kPathRole).toString()
                             : QString();
  const bool hadNone = places_.empty();
  places_ = std::move(now);
  // Blocks ChoosePlace while the list is cleared and the chosen item set again, so the field keeps
  // its text.
  QSignalBlocker quiet(place_list_);
  place_list_->clear();
  QStyle* style = QApplication::style();
  for (const CardPlace& place : places_) {
    auto* item = new QListWidgetItem(
        style->standardIcon(place.removable ? QStyle::SP_DriveFDIcon : QStyle::SP_DirIcon),
        PlaceText(place), place_list_);
    item->setData(kPathRole, Q(place.path));
    // The previous choice is found again by path, even when its label or free space changed; when
    // it is gone, nothing is current.
    if (Q(place.path) == chosen) place_list_->setCurrentItem(item);
  }
  places_label_->setText(places_.empty() ? Tr("nocardfound") : Tr("cardsfound"));
  // A card plugged in while the field is still empty becomes the answer.
  if (hadNone && !places_.empty() && path_edit_->text().trimmed().isEmpty() && isVisible()) {
    // Unblocked so that setCurrentRow reaches ChoosePlace and fills the field. The isVisible test
    // keeps this from running during the constructor's first read, where the constructor picks row
    // 0 itself.
    quiet.unblock();
    place_list_->setCurrentRow(0);
  }
}

void CKestSelect::ChoosePlace(int row) {
  // Ignores the -1 that the list reports when it has no current row.
  if (row < 0 || row >= place_list_->count()) return;
  path_edit_->setText(place_list_->item(row)->data(kPathRole).toString());
}

void CKestSelect::Browse() {
  QString start = path_edit_->text().trimmed();
  if (start.isEmpty()) start = Q(platform::DesktopFolder());
  QString chosen = BrowseForCardFolder(this, start);
  // A cancelled browse leaves the field as it was.
  if (!chosen.isEmpty()) path_edit_->setText(chosen);
}

void CKestSelect::accept() {
  // An empty field gets the message that says so, rather than the rule's general one.
  if (path_edit_->text().trimmed().isEmpty()) {
    ShowInformation(this, Tr("updatesetsdempth"));
    return;
  }
  if (!CardRootAcceptable(S(path_edit_->text()), DriveTest::kWholeText)) {
    ShowInformation(this, Tr("patherror"));
    return;
  }
  // Only when both checks pass does the dialog close as Accepted.
  QDialog::accept();
}

QString BrowseForCardFolder(QWidget* parent, const QString& start) {
  QFileDialog browser(parent, QStringLiteral("Choose path:"), start);
  browser.setObjectName("folderBrowser");
  browser.setFileMode(QFileDialog::Directory);
  // Uses Qt's own dialog rather than the platform's, showing folders only.
  browser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // Empty when the user cancelled or selected nothing; otherwise the first selected folder.
  if (browser.exec() != QDialog::Accepted || browser.selectedFiles().isEmpty()) return {};
  return browser.selectedFiles().first();
}

}  // namespace kest::ui
