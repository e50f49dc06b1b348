#pragma once
// The loading of the member's details after a login runs on the window's thread (the login's
// worker waits meanwhile) and blocks it until the answer is there; the mouse cursor shows the
// wait. Work during which the window stays live shows a CBusySign instead.

#include <QApplication>

namespace kest::ui {

class WaitCursor final {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace kest::ui
