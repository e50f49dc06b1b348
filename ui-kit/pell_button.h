#pragma once
// CPellButton: the tab button of the main window. It paints the picture of its state stretched
// over the whole button and its caption in bold at the bottom, in its own text colour. The
// state is "pressed" while the left mouse button is down over it and "normal" otherwise.
//
// The owner marks the tab of the page on show with SetMarked(true); a marked tab shows its
// pressed picture, so the user sees which page is open.
//
// The caption is drawn in bold "微软雅黑" with a 20-pixel cell. The tabs of one row share one
// caption font (SetCaptionFont): when one caption is too long for its tab, the whole row
// shrinks with it (text_fit.h). A tab left alone fits its own caption.

#include <QAbstractButton>
#include <QColor>

namespace kest::ui {

class CPellButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit CPellButton(QWidget* parent = nullptr);

  // Sets both picture ids and turns the pictures on.
  void SetImages(int normalImage, int pressedImage);
  void SetTextColour(const QColor& colour);
  void SetMarked(bool marked);
  // Bold "微软雅黑" with a 20-pixel cell: the caption font before any fitting.
  static QFont DefaultCaptionFont();
  // The font the caption is drawn in from now on, in place of the button's own choice.
  void SetCaptionFont(const QFont& font);
  // The font the caption is drawn in.
  QFont CaptionFont() const;
  // The width the caption may take: the button's, less a small margin at each side.
  int CaptionRoom() const { return width() - 6; }

  int state() const { return state_; }  // 0 normal, 1 pressed
  bool marked() const { return marked_; }
  bool imageFlag() const { return image_flag_; }
  int normalImage() const { return normal_image_; }
  int pressedImage() const { return pressed_image_; }
  QColor textColour() const { return text_colour_; }
  // The picture the button paints now; 0 when it paints none.
  int PaintedImage() const;

  QSize sizeHint() const override { return QSize(132, 81); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QColor text_colour_ = Qt::white;
  int state_ = 0;
  int normal_image_ = 0;
  int pressed_image_ = 0;
  bool image_flag_ = false;
  bool marked_ = false;
  QFont caption_font_;
  bool caption_font_set_ = false;
};

}  // namespace kest::ui
