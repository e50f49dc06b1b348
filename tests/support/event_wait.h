#pragma once
// Waiting for an event of the thing under test: a condition of its own that comes true. A test
// that must show that something did NOT happen waits for an event that proves the moment has
// passed; the limit only ends a test whose event never comes.

#include <chrono>
#include <functional>

namespace kest::test {

// Far beyond any event's time, on a loaded machine and under the sanitizers.
inline constexpr std::chrono::milliseconds kEventGuard{30000};

// Looks at `condition` every millisecond until it holds; false when `guard` passed first.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds guard = kEventGuard);

}  // namespace kest::test
