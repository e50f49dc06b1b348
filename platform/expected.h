#pragma once
// Errors as values. Failures cross our boundaries as an Error with its context, never as an
// exception; Expected<T> carries either the value or the Error.

#include <string>
#include <utility>
#include <variant>

namespace kest {

struct Error {
  int code = 0;         // errno, a library result code, or 0 when there is none
  std::string message;  // what failed, with the path or value it concerned
  // Trying the same again cannot change it (a package refused as unsafe, a card that refuses
  // writes, a file the server does not have): a caller that retries ends at once instead.
  bool is_final = false;
};

// `error`, marked as one that trying again cannot change.
inline Error Final(Error error) {
  error.is_final = true;
  return error;
}

// [[nodiscard]]: a failure left unread is a failure lost. A caller that means to go on
// whatever happened says so with a cast to void and a comment.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}          // NOLINT: implicit by design
  Expected(Error error) : state_(std::move(error)) {}      // NOLINT: implicit by design

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(state_); }
  // The value, or `fallback` after a failure.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> state_;
};

// For operations that return nothing but may fail.
struct Done {};
using Status = Expected<Done>;
inline Status Ok() { return Done{}; }

Error ErrnoError(std::string what);  // message "<what>: <strerror(errno)>", code errno

}  // namespace kest
