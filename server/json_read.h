#pragma once
// Reading server answers: strictly, in one pass, straight into what the caller keeps.
//
// The text is read with simdjson's On-Demand parser, and every value of it is walked, also the
// ones no reader asks for: a text that a standard JSON parser refuses (a trailing comma, an
// empty element, a missing colon, a comment, bytes that are no UTF-8, anything after the root
// value, nesting deeper than kMaxDepth) fails as a whole, however long it is and wherever the
// fault sits. A value of another type than its reader expects is no fault: it reads as 0, an
// empty string, an empty list or an empty object, as the answers' readers always had it.
//
//   #include "server/json_walk.h"  // in the .cpp file that reads
//
//   Status read = json::ReadText(text, [&](json::Value& root) {
//     root.Members([&](std::string_view key, json::Value& value) {
//       if (key == "name") name = value.String();
//     });  // the members nobody read are walked all the same
//   });
//
// A Value lives only during the call that hands it over, and is read once: a second read of
// it gives the empty value. Never throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/expected.h"

namespace kest::json {

// Arrays and objects nest at most this deep (the answers nest five levels).
inline constexpr int kMaxDepth = 64;

// A reference to a callable, for the duration of the call it is passed to (no allocation).
template <typename Signature>
class FunctionRef;

template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> final {
 public:
  FunctionRef() = default;
  template <typename Callable,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, FunctionRef>>>
  FunctionRef(Callable&& callable)  // NOLINT: implicit, as a lambda argument
      : object_(const_cast<void*>(static_cast<const void*>(&callable))),
        call_([](void* object, Args... args) -> Result {
          return (*static_cast<std::remove_reference_t<Callable>*>(object))(
              std::forward<Args>(args)...);
        }) {}

  explicit operator bool() const { return call_ != nullptr; }
  Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_ = nullptr;
  Result (*call_)(void*, Args...) = nullptr;
};

class Value;
using ValueReader = FunctionRef<void(Value&)>;

enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

class Value final {
 public:
  struct State;  // the parser's position and the reading's first fault (json_walk.h)

  // The type, from the value's first character, without reading it; kNull once it was read.
  Type type() const;

  // The string, unescaped; "" for a value of another type.
  inline std::string String();
  // The same, where the parser keeps it: valid until the reading (ReadText) ends.
  inline std::string_view StringView();
  // An integer, or a number with an integral value (4000.0), within int32 range; 0 for any
  // other value (1.5, 3000000000, "42", true).
  int32_t Int();
  // The same, and whether the value was such a number.
  bool TryInt(int32_t& number);
  // Hands each element of an array to `each` (a callable taking a Value&), in order; false
  // (and nothing handed) for a value of another type.
  template <typename Each>
  bool Elements(Each&& each);
  // Hands each member of an object to `each` (a callable taking a std::string_view key and a
  // Value&) in the text's order, with its key unescaped; a key that comes twice comes twice.
  // False (and nothing handed) for a value of another type.
  template <typename Each>
  bool Members(Each&& each);
  // Reads the value without keeping anything of it.
  void Skip();

  // The inline members are defined in server/json_walk.h, which every .cpp file that reads a
  // Value includes: the walk is compiled into the reader, with `each` inlined in its loop.

  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

 private:
  friend struct State;
  explicit Value(State& state) : state_(state) {}
  State& state_;
};

// Reads `text` as one JSON document, handing its root value to `read`. Fails (code 0, with
// the parser's reason) when the text is no JSON document, wherever the fault sits; what `read`
// took from it before the fault came to light is then no answer's and must be dropped.
Status ReadText(std::string_view text, ValueReader read);

// A text with the room behind it that the parser reads past its end (ReadText copies a text
// into one); a file's content is read straight into it.
class PaddedText final {
 public:
  PaddedText() = default;
  explicit PaddedText(std::string_view text);
  // The file's bytes; fails with errno's code when it cannot be read.
  static Expected<PaddedText> FromFile(const std::string& path);

  std::string_view view() const { return {buffer_.data(), size_}; }
  size_t capacity() const { return buffer_.size(); }

 private:
  std::string buffer_;
  size_t size_ = 0;
};

Status ReadText(const PaddedText& text, ValueReader read);

}  // namespace kest::json
