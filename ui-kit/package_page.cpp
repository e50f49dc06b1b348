/*
 * Lays out the frame the two package pages share, at fixed pixel positions inside a 1200 by 511
 * page. BuildPackagePageTop sizes the page and places the status line and language row,
 * PackageGridRect gives the grid its place below them, and BuildPackagePageBottom places the
 * buttons and progress bar under the grid. The vertical positions follow one another, so moving
 * one piece means checking the others.
 */
#include "ui-kit/package_page.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "ui-kit/status_line.h"
#include "ui-kit/ui_text.h"

namespace kest::ui {

namespace {

// 1200 minus two 16-pixel margins: 1168 pixels.
constexpr int kInnerWidth = kPackagePageWidth - 2 * kPackagePageMargin;

}  // namespace

// Starts at 92, ten pixels below the language row (54 + 28 = 82), and ends at 422, ten pixels
// above kPackagePageCommandTop.
QRect PackageGridRect() { return QRect(kPackagePageMargin, 92, kInnerWidth, 330); }

PackagePageTop BuildPackagePageTop(QWidget* page, const QString& languageBoxName) {
  page->resize(kPackagePageWidth, kPackagePageHeight);
  PackagePageTop top{};
  top.status = new CStatusLine(page);
  top.status->setObjectName("status1020");
  top.status->setGeometry(kPackagePageMargin, 10, kInnerWidth, 34);
  top.status->SetInitialText(Tr("status_findlatestupdateinfo"),
                             static_cast<int>(Tr("status").size()) + 1);
  top.languageLabel = new QLabel(Tr("language"), page);
  top.languageLabel->setGeometry(kPackagePageMargin, 54, 80, 28);
  top.languageBox = new QComboBox(page);
  top.languageBox->setObjectName(languageBoxName);
  top.languageBox->setGeometry(kPackagePageMargin + 84, 54, 160, 28);
  // A mnemonic in the label's text moves the focus to the box.
  top.languageLabel->setBuddy(top.languageBox);
  return top;
}

PackagePageBottom BuildPackagePageBottom(QWidget* page, const char* mainKey) {
  const int right = kPackagePageWidth - kPackagePageMargin;
  PackagePageBottom bottom{};
  bottom.mainButton = new QPushButton(Tr(mainKey), page);
  bottom.mainButton->setObjectName("button1001");
  bottom.mainButton->setProperty("primary", true);
  // With right at 1184, the main button spans 944 to 1184 and the refresh button 816 to 936, eight
  // pixels to its left.
  bottom.mainButton->setGeometry(right - 240, kPackagePageCommandTop, 240, 30);
  bottom.refreshButton = new QPushButton(Tr("flushall"), page);
  bottom.refreshButton->setObjectName("button1024");
  bottom.refreshButton->setGeometry(right - 240 - 8 - 120, kPackagePageCommandTop, 120, 30);
  bottom.progress = new QProgressBar(page);
  bottom.progress->setObjectName("progress1013");
  bottom.progress->setGeometry(kPackagePageMargin, 472, kInnerWidth, 12);
  bottom.progress->setRange(0, 100);
  bottom.progress->setTextVisible(false);
  bottom.progress->hide();
  return bottom;
}

}  // namespace kest::ui
