#include "ui-kit/message_box.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QMessageBox>
#include <QStyle>

#include "ui-kit/images.h"
#include "ui-kit/ui_style.h"

namespace kest::ui {

namespace {

// The box in the look of the main window: its icon in the title bar, the page's colours and
// buttons (the default one in the accent colour), and a sign of our own in place of the
// style's stock icons.
QString BoxStyleSheet() {
  return PageStyleSheet() + QStringLiteral(R"(
QMessageBox { background: #ffffff; }
QMessageBox QLabel { color: #1d2733; }
QMessageBox QPushButton { min-width: 76px; min-height: 28px; }
)");
}

// Window managers elide a title that is wider than the room their title bar leaves beside its
// buttons ("KES… tility" over a narrow box). The box is made wide enough for the program's
// name in a title font (bold, a third larger than the dialog font) beside an icon and three
// title-bar buttons.
int WidthForTitle(const QWidget* box, const QString& title) {
  QFont titleFont = box->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(QFontInfo(box->font()).pixelSize() * 4 / 3);
  constexpr int kTitleBarChrome = 4 * 32 + 24;
  return QFontMetrics(titleFont).horizontalAdvance(title) + kTitleBarChrome;
}

int Show(QWidget* parent, const char* sign, const QString& text,
         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  QMessageBox box(parent);
  box.setWindowTitle(kMessageBoxTitle);
  box.setWindowIcon(ProgramIcon());
  box.setStyleSheet(BoxStyleSheet());
  box.setText(text);
  box.setStandardButtons(buttons);
  box.setDefaultButton(defaultButton);
  if (sign) box.setIconPixmap(LoadImage(QString::fromLatin1(sign)));
  if (QAbstractButton* main = box.button(defaultButton)) {
    // Laying out the buttons has polished them already: the style sheet must look again.
    main->setProperty("primary", true);
    main->style()->unpolish(main);
    main->style()->polish(main);
  }
  // The box sizes itself to its contents on every show; its button row sets the least width.
  if (auto* row = box.findChild<QDialogButtonBox*>()) {
    row->setMinimumWidth(WidthForTitle(&box, box.windowTitle()));
  }
  return box.exec();
}

}  // namespace

void ShowInformation(QWidget* parent, const QString& text) {
  Show(parent, "message-information", text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowPlain(QWidget* parent, const QString& text) {
  Show(parent, nullptr, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, const QString& text) {
  return Show(parent, "message-question", text, QMessageBox::Yes | QMessageBox::No,
              QMessageBox::Yes) == QMessageBox::Yes;
}

}  // namespace kest::ui
