#pragma once
// Handles every event posted so far on the window thread: the notices a control posts to
// itself (a list that opens after an edit, a signal sent on later), layout requests. Events of
// one priority arrive in the order they were posted, so a marker posted now is handled after
// all of them: the event that proves their moment has passed.

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>

#include <memory>

namespace kest::test {

// False when the marker did not arrive within the guard (the event loop is stuck).
[[nodiscard]] inline bool HandlePostedEvents() {
  auto arrived = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [arrived] { *arrived = true; }, Qt::QueuedConnection);
  return QTest::qWaitFor([&] { return *arrived; }, 30000);
}

}  // namespace kest::test
