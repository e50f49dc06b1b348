/*
 * Creates every control of the Update page as a child of `page` and hands them back in one struct.
 * The shared top and bottom frames come from the package page builders, and the code places the
 * serial box, filter, grid, card row and transfer line at fixed pixel spots between them. Commands
 * start disabled, and the set button and transfer line start hidden, so the page must enable and
 * show them itself after its first search.
 */
#include "update/ui/update_page_layout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui-kit/center_edit_text.h"
#include "ui-kit/combo_completion.h"
#include "ui-kit/package_grid.h"
#include "ui-kit/package_page.h"
#include "ui-kit/ui_text.h"

namespace kest::ui {

UpdatePageControls BuildUpdatePageControls(QWidget* page) {
  constexpr int kMargin = kPackagePageMargin;
  // The inner right edge. The search button and filter are laid out leftward from it, 8 pixels
  // apart: the filter edit starts at right - 338 and its label at right - 496.
  const int right = kPackagePageWidth - kMargin;
  UpdatePageControls c;
  page->setObjectName("page134");

  // The scanner and its data language on the left, the filter on the right.
  const PackagePageTop top = BuildPackagePageTop(page, "combo1029");
  c.status = top.status;
  c.languageLabel = top.languageLabel;
  c.languageBox = top.languageBox;
  c.serialLabel = new QLabel(QStringLiteral("SN"), page);
  c.serialLabel->setGeometry(kMargin + 264, 54, 30, 28);
  c.serialBox = new CComboCompletion(page);
  c.serialBox->setObjectName("combo1104");
  c.serialBox->setGeometry(kMargin + 296, 54, 170, 28);
  c.serialLabel->setBuddy(c.serialBox);
  c.searchButton = new QPushButton(Tr("searchbtn"), page);
  c.searchButton->setObjectName("button1096");
  c.searchButton->setGeometry(right - 100, 54, 100, 28);
  c.filterEdit = new QLineEdit(page);
  c.filterEdit->setObjectName("edit1095");
  c.filterEdit->setGeometry(right - 100 - 8 - 230, 54, 230, 28);
  c.filterLabel = new QLabel(Tr("project"), page);
  c.filterLabel->setGeometry(right - 100 - 8 - 230 - 8 - 150, 54, 150, 28);
  c.filterLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  c.filterLabel->setBuddy(c.filterEdit);

  c.grid = new CPackageGrid(page);
  c.grid->setObjectName("grid1071");
  c.grid->setGeometry(PackageGridRect());

  // The card below the grid, with the commands at the right.
  c.cardLabel = new QLabel(Tr("sdpath"), page);
  c.cardLabel->setGeometry(kMargin, kPackagePageCommandTop, 164, 30);
  c.cardEdit = new QLineEdit(page);
  c.cardEdit->setObjectName("edit1097");
  // The card row runs left to right with fixed gaps. The edit starts 4 pixels after the 164-wide
  // label (168), the browse button 8 after the 396-wide edit (572), and the set button 8 after the
  // browse button (680).
  c.cardEdit->setGeometry(kMargin + 168, kPackagePageCommandTop, 396, 30);
  c.cardLabel->setBuddy(c.cardEdit);
  c.browseButton = new QPushButton(Tr("choose"), page);
  c.browseButton->setObjectName("button1098");
  c.browseButton->setGeometry(kMargin + 572, kPackagePageCommandTop, 100, 30);
  c.setButton = new QPushButton(Tr("updatesetsd"), page);
  c.setButton->setObjectName("button1100");
  c.setButton->setGeometry(kMargin + 680, kPackagePageCommandTop, 80, 30);
  const PackagePageBottom bottom = BuildPackagePageBottom(page, "updatingselectedproject");
  c.updateButton = bottom.mainButton;
  c.refreshButton = bottom.refreshButton;
  c.progress = bottom.progress;
  c.transfer = new QLabel(page);
  c.transfer->setObjectName("transferLine");
  // This spans the inner width below the progress bar. At y 487 with height 20 it ends at 507,
  // inside the 511-pixel template.
  c.transfer->setGeometry(kMargin, 487, kPackagePageWidth - 2 * kMargin, 20);

  // Every command waits for the first search; the grid and the status line are there at once.
  for (QWidget* control :
       std::initializer_list<QWidget*>{c.languageBox, c.serialBox, c.filterEdit, c.searchButton,
                                       c.cardEdit, c.browseButton, c.setButton, c.updateButton,
                                       c.refreshButton}) {
    control->setEnabled(false);
  }
  c.transfer->hide();
  c.setButton->hide();
  CenterEditText(c.filterEdit);
  CenterEditText(c.cardEdit);
  return c;
}

}  // namespace kest::ui
