#pragma once
// CBusySign: the sign that the window waits on the server (a login, a change of the member's
// details or of a password). While it runs, the mouse shows the busy cursor and a small ring
// turns beside the button that started the work; Stop() takes both away. The ring turns on
// the window's thread, so the work itself must run on a worker.

#include <QBasicTimer>
#include <QWidget>

namespace kest::ui {

class CBusySign final : public QWidget {
  Q_OBJECT

 public:
  explicit CBusySign(QWidget* parent);
  ~CBusySign() override;

  // Places the ring to the right of `anchor` (a control of the same parent), centred on its
  // height, shows it and sets the busy cursor. Starting a running sign only moves it.
  void Start(const QWidget* anchor);
  void Stop();

  bool IsRunning() const { return running_; }
  int frame() const { return frame_; }  // advances while the ring turns

  QSize sizeHint() const override { return QSize(kSize, kSize); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  static constexpr int kSize = 22;
  static constexpr int kGap = 10;  // between the button and the ring

  QBasicTimer timer_;
  int frame_ = 0;
  bool running_ = false;
};

}  // namespace kest::ui
