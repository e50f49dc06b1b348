#include "ui-kit/ui_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "settings/language_table.h"

namespace kest::ui {

namespace {

QString CjkFamily() {
  const std::string language = CurrentUiLanguage();
  if (language == "jp") return "Noto Sans CJK JP";
  if (language == "kr") return "Noto Sans CJK KR";
  return "Noto Sans CJK SC";
}

class ProgramStyle final : public QProxyStyle {
 public:
  ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("kest"));
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameFocusRect && qobject_cast<const QAbstractButton*>(widget)) {
      // As Fusion: a mark only while the user moves with the keyboard, not after a click.
      if (option->state & State_KeyboardFocusChange) DrawFocusRing(option, painter, widget);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // The desktop's theme may ask for stock icons on the buttons of message boxes (a green
    // and a red bullet on Yes and No); the boxes carry their own sign and plain buttons.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

 private:
  static void DrawFocusRing(const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    if (qobject_cast<const QPushButton*>(widget)) {
      // Over the button's own border; inside it on a blue main button, whose border is blue.
      QRectF ring = QRectF(widget->rect()).adjusted(1, 1, -1, -1);
      if (widget->property("primary").toBool()) {
        painter->setPen(QPen(Qt::white, 1.5));
        ring.adjust(2.5, 2.5, -2.5, -2.5);
      } else {
        painter->setPen(QPen(kAccent, 2));
      }
      painter->drawRoundedRect(ring, 3.5, 3.5);
    } else {
      // Round the text of a check box or a radio button.
      painter->setPen(QPen(kAccent, 1.5));
      QRectF ring = QRectF(option->rect).adjusted(-1.5, -0.5, 1.5, 0.5);
      painter->drawRoundedRect(ring.intersected(QRectF(widget->rect()).adjusted(1, 1, -1, -1)),
                               3, 3);
    }
    painter->restore();
  }
};

}  // namespace

void ApplyProgramStyle() {
  if (QApplication::style()->objectName() == QLatin1String("kest")) return;
  QApplication::setStyle(new ProgramStyle);
}

QStringList FamiliesFor(Face face) {
  switch (face) {
    case Face::YaHei: return {CjkFamily(), "DejaVu Sans"};
    case Face::Arial:
    case Face::ShellDialog: break;
  }
  return {"DejaVu Sans", CjkFamily()};
}

QFont MakeFont(Face face, int cellHeight, int weight) {
  QFont font;
  font.setFamilies(FamiliesFor(face));
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setPixelSize(cellHeight);
  // The families differ in how much of the cell the em takes (DejaVu Sans 1.16 em, Noto Sans
  // CJK 1.45 em): measure and size the em so that ascent + descent fill the cell.
  qreal measured = QFontMetricsF(font).height();
  if (measured > 0) {
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(cellHeight * cellHeight /
                                                               measured))));
  }
  return font;
}

QFont DialogFont() {
  QFont font;
  font.setFamilies(FamiliesFor(Face::ShellDialog));
  font.setPixelSize(13);
  return font;
}

void PaintFormPanel(QWidget* page, const QRect& form, int marginX, int marginY) {
  QPainter p(page);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(kPanelBorder, 1));
  p.setBrush(kPanelBackground);
  QRectF panel = QRectF(form.adjusted(-marginX, -marginY, marginX, marginY));
  p.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

QString PageStyleSheet() {
  return QStringLiteral(R"(
QLineEdit, QComboBox {
  background: #ffffff;
  border: 1px solid #b9c6d6;
  border-radius: 4px;
  padding: 0 8px;
  color: #1d2733;
  selection-background-color: #1a6ec8;
}
QLineEdit:focus, QComboBox:focus { border: 1px solid #1a6ec8; }
QLineEdit:disabled, QComboBox:disabled { background: #f1f4f8; color: #6b7a8c; }
QComboBox::drop-down {
  subcontrol-origin: border;
  subcontrol-position: center right;
  width: 26px;
  border: none;
  border-left: 1px solid #e1e7ef;
}
QComboBox::down-arrow { image: url(:/images/list-arrow.png); width: 12px; height: 8px; }
QComboBox::down-arrow:disabled { image: url(:/images/list-arrow-disabled.png); }
QPushButton {
  background: #ffffff;
  border: 1px solid #b9c6d6;
  border-radius: 4px;
  padding: 0 14px;
  color: #1d2733;
}
QPushButton:hover { background: #f3f7fc; border-color: #1a6ec8; }
QPushButton:pressed { background: #e2ecf7; }
QPushButton:disabled { color: #98a5b5; background: #f1f4f8; }
QPushButton[primary="true"] {
  background: #1a6ec8;
  border: 1px solid #155ba6;
  color: #ffffff;
  font-weight: bold;
}
QPushButton[primary="true"]:hover { background: #1f7ad8; }
QPushButton[primary="true"]:pressed { background: #155ba6; }
QPushButton[primary="true"]:disabled { background: #8fb5de; border-color: #8fb5de; }
QCheckBox { color: #334155; }
QLabel { color: #334155; }
)");
}

}  // namespace kest::ui
