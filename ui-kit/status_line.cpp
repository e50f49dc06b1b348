#include "ui-kit/status_line.h"

#include <QTextCharFormat>
#include <QTextCursor>

#include "ui-kit/ui_style.h"

namespace kest::ui {

namespace {

// The label is white, bold and 16 points; the status after it 10 points. Both stand on the
// dark blue of the header band, where the light grey-blue of the status reads better than the
// plain grey a white page would take.
constexpr int kLabelPoints = 16;
constexpr int kStatusPoints = 10;
const QColor kLabelColour(Qt::white);
const QColor kStatusColour(0xD4, 0xE2, 0xF2);

QTextCharFormat Format(int points, const QColor& colour, bool bold) {
  QTextCharFormat format;
  QFont font = DialogFont();
  font.setPointSize(points);
  font.setBold(bold);
  format.setFont(font);
  format.setForeground(colour);
  return format;
}

}  // namespace

CStatusLine::CStatusLine(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setAcceptRichText(false);
  setLineWrapMode(QTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  document()->setDocumentMargin(4);
  setStyleSheet(QStringLiteral(
      "QTextEdit { background: #1b4a80; border: 1px solid #163d6a; border-radius: 4px;"
      " padding-left: 6px; }"));
}

void CStatusLine::SetInitialText(const QString& text, int labelLength) {
  label_ = text.left(labelLength);
  status_ = text.mid(labelLength);
  Render();
}

void CStatusLine::ShowStatus(const QString& text) {
  status_ = text;
  Render();
  emit statusShown(text);
}

void CStatusLine::Render() {
  clear();
  QTextCursor cursor(document());
  cursor.insertText(label_, Format(kLabelPoints, kLabelColour, true));
  cursor.insertText(status_, Format(kStatusPoints, kStatusColour, false));
}

}  // namespace kest::ui
