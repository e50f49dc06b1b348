/*
 * Draws a picture button: a background image chosen by its press state and marked flag, with the
 * text centred at the bottom. The mouse handlers keep the press state in state_, SetImages and
 * SetMarked only store values and repaint, and each paint works out the image and caption font
 * again.
 */
#include "ui-kit/pell_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui-kit/images.h"
#include "ui-kit/text_fit.h"
#include "ui-kit/ui_style.h"

namespace kest::ui {

CPellButton::CPellButton(QWidget* parent) : QAbstractButton(parent) {
  // Never takes keyboard focus; only the mouse works it.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover, true);
}

void CPellButton::SetImages(int normalImage, int pressedImage) {
  // Only the low 16 bits are kept: 0x10065 becomes 0x0065.
  normal_image_ = normalImage & 0xFFFF;
  pressed_image_ = pressedImage & 0xFFFF;
  image_flag_ = true;
  update();
}

void CPellButton::SetTextColour(const QColor& colour) {
  text_colour_ = colour;
  update();
}

void CPellButton::SetMarked(bool marked) {
  if (marked_ == marked) return;
  marked_ = marked;
  update();
}

int CPellButton::PaintedImage() const {
  // Without images, or in a state other than 0 or 1, the result is 0, which paintEvent takes as no
  // image.
  if (!image_flag_ || (state_ != 0 && state_ != 1)) return 0;
  // A marked button shows its pressed image even when it is up.
  return (state_ == 1 || marked_) ? pressed_image_ : normal_image_;
}

QFont CPellButton::DefaultCaptionFont() {
  // The tab font is "Arial" with a 20-pixel cell; the caption draws it in bold "微软雅黑".
  return MakeFont(Face::YaHei, 20, QFont::Bold);
}

void CPellButton::SetCaptionFont(const QFont& font) {
  caption_font_ = font;
  caption_font_set_ = true;
  update();
}

QFont CPellButton::CaptionFont() const {
  if (caption_font_set_) return caption_font_;
  // Worked out again at each call from the current text, unless a font was set.
  return FontToFit(DefaultCaptionFont(), text(), CaptionRoom());
}

void CPellButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  if (int image = PaintedImage()) {
    QPixmap picture = LoadImage(image);
    if (!picture.isNull()) p.drawPixmap(rect(), picture);
  }
  // The caption's bottom sits 3 pixels above the button's lower edge.
  QRect caption = rect().adjusted(0, 0, 0, -3);
  p.setFont(CaptionFont());
  p.setPen(text_colour_);
  p.drawText(caption, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, text());
}

void CPellButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The pressed look goes only with the left button.
    state_ = 1;
    update();
  }
  QAbstractButton::mousePressEvent(event);
}

void CPellButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    state_ = 0;
    update();
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void CPellButton::leaveEvent(QEvent* event) {
  // Leaving the button drops a pressed look that would otherwise stay until the release.
  if (state_ != 0) {
    state_ = 0;
    update();
  }
  QAbstractButton::leaveEvent(event);
}

}  // namespace kest::ui
