/*
 * Shows a small turning ring beside a control and sets the application's busy cursor while it
 * runs. Start places and shows the widget, and on its first call pushes the override cursor and
 * starts a 50 ms timer. Each tick advances frame_ and repaints. Stop undoes both, and the
 * destructor calls Stop.
 */
#include "ui-kit/busy_sign.h"

#include <QApplication>
#include <QPainter>
#include <QTimerEvent>

#include "ui-kit/ui_style.h"

namespace kest::ui {

namespace {

constexpr int kFrameMs = 50;
constexpr int kFrames = 24;  // one turn in 1.2 s

}  // namespace

CBusySign::CBusySign(QWidget* parent) : QWidget(parent) {
  // Clicks and focus pass through to the controls beneath the ring.
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  setFocusPolicy(Qt::NoFocus);
  resize(kSize, kSize);
  hide();
}

CBusySign::~CBusySign() { Stop(); }

void CBusySign::Start(const QWidget* anchor) {
  if (anchor) {
    QRect place = anchor->geometry();
    move(place.right() + 1 + kGap, place.center().y() - kSize / 2 + 1);
  }
  raise();
  show();
  // This keeps one override cursor pushed per run, so Stop's single restore takes it off again.
  if (running_) return;
  running_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  timer_.start(kFrameMs, this);
}

void CBusySign::Stop() {
  if (!running_) return;
  running_ = false;
  timer_.stop();
  hide();
  QApplication::restoreOverrideCursor();
}

void CBusySign::timerEvent(QTimerEvent* event) {
  // Ticks of any other timer go on to QWidget.
  if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
  ++frame_;
  update();
}

void CBusySign::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Inset by the 3-pixel pen width so that the stroke stays inside the widget.
  QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
  p.setPen(QPen(kPanelBorder, 3));
  p.drawEllipse(ring);
  QPen arc(kAccent, 3);
  arc.setCapStyle(Qt::RoundCap);
  p.setPen(arc);
  // A quarter-turn arc that goes round clockwise (Qt's angles count anticlockwise, in 16ths).
  int start = -(frame_ % kFrames) * 360 / kFrames * 16;
  // At frame 6 the start is -(6*360/24)*16 = -1440, so the 100-degree arc begins at 0 degrees
  // (three o'clock), a quarter turn on from 90 degrees at frame 0; each frame moves it 15 degrees.
  p.drawArc(ring, start + 90 * 16, 100 * 16);
}

}  // namespace kest::ui
