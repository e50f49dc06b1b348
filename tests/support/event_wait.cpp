#include "tests/support/event_wait.h"

#include <thread>

namespace kest::test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard) {
  const auto end = std::chrono::steady_clock::now() + guard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kest::test
