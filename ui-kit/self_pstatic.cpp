#include "ui-kit/self_pstatic.h"

#include <QPainter>

#include "ui-kit/images.h"
#include "ui-kit/text_fit.h"

namespace kest::ui {

namespace {
constexpr int kTitleMargin = 4;
}  // namespace

CSelfPStatic::CSelfPStatic(QWidget* parent) : QWidget(parent) {}

void CSelfPStatic::setText(const QString& text) {
  text_ = text;
  update();
}

QFont CSelfPStatic::DrawnFont() const {
  QFont own = font ? *font : QWidget::font();
  // A small margin at each side keeps the title off the ends of its bar.
  return centreFlag ? FontToFit(own, text_, width() - 2 * kTitleMargin) : own;
}

void CSelfPStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setPen(textColour);
  p.setFont(DrawnFont());
  QRect item = rect();
  if (imageFlag) {
    QPixmap image = LoadImage(backgroundImage);
    if (!image.isNull()) p.drawPixmap(item, image);
  }
  if (centreFlag) {
    // Measure the wrapped text, then give it a band of its own height in the middle.
    QRect measured = p.boundingRect(item, Qt::AlignHCenter | Qt::TextWordWrap, text_);
    int shrink = (item.height() - measured.height()) / 2;
    item.adjust(0, shrink, 0, -shrink);
    p.drawText(item, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text_);
  } else {
    p.drawText(item, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
  }
}

}  // namespace kest::ui
