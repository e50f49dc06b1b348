#pragma once
// The walk behind json::Value's Elements, Members and StringView (server/json_read.h),
// compiled into the reader that calls them: a .cpp file that reads a Value includes this
// header, and no header does, since it brings in the whole parser (simdjson.h).
//
// Reading every field of the 20,000 car kinds' answer (5.2 MB) took 1.6 to 1.9 times the
// parser's own walk of the same fields while each member and element went through a call by
// pointer; inlined, it takes 1.3 times. Most of what is left is the reader being handed the
// parser's position by reference (the parser's own walk in one function keeps it in
// registers): the same walk split off into a function of its own costs 1.2 times.

#include <simdjson.h>

#include "server/json_read.h"

namespace kest::json {

namespace od = simdjson::ondemand;

// The walk goes inline however deep the reader nests it (as the parser's own code does).
#define KEST_JSON_INLINE inline __attribute__((always_inline))

struct Value::State {
  od::value value;
  simdjson::error_code* error;  // the reading's first fault; once there is one, nothing more
  int depth;                    // 1 for the root
  bool read = false;            // handed to a read (or skipped) already

  void Fail(simdjson::error_code fault) {
    if (!*error) *error = fault;
  }
  bool Failed() const { return *error != simdjson::SUCCESS; }

  bool Unread() const { return !read && !Failed(); }

  // The Value that reads this state (a reading's root).
  Value Reader() { return Value(*this); }

  // Walks a value without keeping anything of it (Value::Skip). Its state is passed by value,
  // so that the walk's hot path never gives the address of a child's state away: the compiler
  // then keeps it in registers.
  static void Walk(od::value value, simdjson::error_code* error, int depth);

  // The value is no array or object as asked (`fault` is the parser's answer): one of another
  // type is walked all the same, any other fault fails the reading. False either way.
  bool NotOpened(simdjson::error_code fault) {
    read = true;
    if (fault == simdjson::INCORRECT_TYPE) {
      Walk(value, error, depth);
    } else {
      Fail(fault);
    }
    return false;
  }

  // An array or object just opened lies within the depth bound; past it, the reading fails.
  bool Opened() {
    read = true;
    if (depth <= kMaxDepth) return true;
    Fail(simdjson::DEPTH_ERROR);
    return false;
  }

  // Hands a child (an element or a member's value) to `each`, and walks what it left.
  template <typename Each>
  KEST_JSON_INLINE bool Child(od::value child, Each& each) {
    State state{child, error, depth + 1};
    Value value(state);
    each(value);
    if (!state.read) Walk(state.value, error, depth + 1);
    return !Failed();
  }

  template <typename Each>
  KEST_JSON_INLINE bool ForEachElement(Each& each) {
    od::array array;
    if (simdjson::error_code fault = value.get_array().get(array)) return NotOpened(fault);
    if (!Opened()) return false;
    for (auto element : array) {
      if (simdjson::error_code fault = element.error()) {
        Fail(fault);
        return false;
      }
      if (!Child(std::move(element).value_unsafe(), each)) return false;
    }
    return true;
  }

  template <typename Each>
  KEST_JSON_INLINE bool ForEachMember(Each& each) {
    od::object object;
    if (simdjson::error_code fault = value.get_object().get(object)) return NotOpened(fault);
    if (!Opened()) return false;
    for (auto field : object) {
      std::string_view key;
      simdjson::error_code fault = field.unescaped_key().get(key);
      if (fault) {
        Fail(fault);
        return false;
      }
      auto member = [&each, key](Value& v) { each(key, v); };
      if (!Child(std::move(field).value_unsafe().value(), member)) return false;
    }
    return true;
  }
};

KEST_JSON_INLINE std::string_view Value::StringView() {
  if (!state_.Unread()) return {};
  std::string_view text;
  const simdjson::error_code fault = state_.value.get_string().get(text);
  if (!fault) {
    state_.read = true;
    return text;
  }
  // Asked for first, a value of another type is refused without being consumed, and is then
  // walked (asking for the type first cost a fifth of a long list's reading).
  state_.read = true;
  if (fault == simdjson::INCORRECT_TYPE) {
    State::Walk(state_.value, state_.error, state_.depth);
  } else {
    state_.Fail(fault);
  }
  return {};
}

inline std::string Value::String() { return std::string(StringView()); }

template <typename Each>
KEST_JSON_INLINE bool Value::Elements(Each&& each) {
  return state_.Unread() && state_.ForEachElement(each);
}

template <typename Each>
KEST_JSON_INLINE bool Value::Members(Each&& each) {
  return state_.Unread() && state_.ForEachMember(each);
}

}  // namespace kest::json

#undef KEST_JSON_INLINE
