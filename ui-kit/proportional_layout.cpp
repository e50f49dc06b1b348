/*
 * Keeps each child of a page in proportion to the page. A filter object parented to the page
 * catches its resize events and rescales every direct child widget by the ratio of the new size to
 * the last size seen. InstallProportionalLayout creates that object, and ScaleEdges does the
 * arithmetic for one rectangle.
 */
#include "ui-kit/proportional_layout.h"

#include <QEvent>
#include <QObject>
#include <QResizeEvent>
#include <QWidget>

namespace kest::ui {

namespace {

class ProportionalLayout final : public QObject {
 public:
  explicit ProportionalLayout(QWidget* page)
      : QObject(page), page_(page), reference_(page->size()) {
    page->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == page_ && event->type() == QEvent::Resize) Rescale();
    // Returning false lets the page still handle its own resize.
    return false;
  }

 private:
  void Rescale() {
    QSize now = page_->size();
    // A zero reference width or height would divide by zero, so scaling is skipped, but the
    // reference is still updated below.
    if (reference_.width() > 0 && reference_.height() > 0 && now != reference_) {
      float fx = static_cast<float>(now.width()) / static_cast<float>(reference_.width());
      float fy = static_cast<float>(now.height()) / static_cast<float>(reference_.height());
      for (QObject* object : page_->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Child windows keep their own geometry.
        if (!child || child->isWindow()) continue;
        child->setGeometry(ScaleEdges(child->geometry(), fx, fy));
      }
    }
    reference_ = now;
  }

  QWidget* page_;
  QSize reference_;
};

int Scale(int edge, float factor) {
  return static_cast<int>(static_cast<float>(edge) * factor);
}

}  // namespace

// Edges are scaled rather than the width, so neighbours that touch keep touching: (10,20,30,40) at
// 1.5 gives left 15 and right 60, so width 45.
QRect ScaleEdges(const QRect& rect, float factorX, float factorY) {
  int left = Scale(rect.x(), factorX);
  int top = Scale(rect.y(), factorY);
  int right = Scale(rect.x() + rect.width(), factorX);
  int bottom = Scale(rect.y() + rect.height(), factorY);
  return QRect(left, top, right - left, bottom - top);
}

void InstallProportionalLayout(QWidget* page) {
  // The object is parented to the page, so it is deleted with it.
  if (page) new ProportionalLayout(page);
}

}  // namespace kest::ui
