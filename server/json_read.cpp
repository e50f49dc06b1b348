#include "server/json_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "platform/unique_fd.h"
#include "server/json_walk.h"

namespace kest::json {

using simdjson::error_code;

namespace {

Type TypeOf(od::json_type type) {
  switch (type) {
    case od::json_type::array: return Type::kArray;
    case od::json_type::object: return Type::kObject;
    case od::json_type::number: return Type::kNumber;
    case od::json_type::string: return Type::kString;
    case od::json_type::boolean: return Type::kBool;
    case od::json_type::null: return Type::kNull;
  }
  return Type::kNull;
}

// A JSON number as a double: every number the grammar allows, except one beyond the double's
// range (1e999), which no reader could use.
bool ReadNumber(Value::State& state, double& number) {
  if (error_code error = state.value.get_double().get(number)) {
    state.Fail(error);
    return false;
  }
  return true;
}

bool IntegralInt32(double number) {
  return number >= std::numeric_limits<int32_t>::min() &&
         number <= std::numeric_limits<int32_t>::max() && std::trunc(number) == number;
}

}  // namespace

Type Value::type() const {
  if (!state_.Unread()) return Type::kNull;
  od::json_type type;
  if (error_code error = state_.value.type().get(type)) {
    state_.Fail(error);
    return Type::kNull;
  }
  return TypeOf(type);
}

int32_t Value::Int() {
  int32_t number = 0;
  return TryInt(number) ? number : 0;
}

bool Value::TryInt(int32_t& number) {
  number = 0;
  if (type() != Type::kNumber) {
    Skip();
    return false;
  }
  state_.read = true;
  double read = 0;
  if (!ReadNumber(state_, read) || !IntegralInt32(read)) return false;
  number = static_cast<int32_t>(read);
  return true;
}

void Value::State::Walk(od::value value, error_code* error, int depth) {
  State state{value, error, depth};
  Value(state).Skip();
}

void Value::Skip() {
  const Type kind = type();
  if (!state_.Unread()) return;
  if (kind == Type::kArray) {
    auto none = [](Value&) {};
    state_.ForEachElement(none);
    return;
  }
  if (kind == Type::kObject) {
    auto none = [](std::string_view, Value&) {};
    state_.ForEachMember(none);
    return;
  }
  state_.read = true;
  error_code error = simdjson::SUCCESS;
  if (kind == Type::kNumber) {
    double number = 0;
    error = state_.value.get_double().get(number);
  } else if (kind == Type::kString) {
    std::string_view text;
    error = state_.value.get_string().get(text);
  } else if (kind == Type::kBool) {
    bool flag = false;
    error = state_.value.get_bool().get(flag);
  } else {
    bool null = false;
    error = state_.value.is_null().get(null);
    if (!error && !null) error = simdjson::INCORRECT_TYPE;  // "nul", "nulll"
  }
  if (error) state_.Fail(error);
}

namespace {

Status Refused(error_code error) { return Error{0, simdjson::error_message(error)}; }

// A root that is a scalar: valid or not, as the document's own getters check it (they refuse
// anything after it too). Readers get the empty value for it.
error_code CheckScalarRoot(od::document& document, od::json_type type) {
  switch (type) {
    case od::json_type::number: {
      double number;
      return document.get_double().get(number);
    }
    case od::json_type::string: {
      std::string_view text;
      return document.get_string().get(text);
    }
    case od::json_type::boolean: {
      bool flag;
      return document.get_bool().get(flag);
    }
    case od::json_type::null: {
      bool null = false;
      error_code error = document.is_null().get(null);
      return error ? error : null ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
    }
    default:
      return simdjson::TAPE_ERROR;
  }
}

}  // namespace

Status ReadText(const PaddedText& text, ValueReader read) {
  od::parser parser;
  od::document document;
  const simdjson::padded_string_view padded(text.view().data(), text.view().size(),
                                            text.capacity());
  if (error_code error = parser.iterate(padded).get(document)) return Refused(error);
  od::json_type type;
  if (error_code error = document.type().get(type)) return Refused(error);
  if (type != od::json_type::array && type != od::json_type::object) {
    if (error_code error = CheckScalarRoot(document, type)) return Refused(error);
    error_code error = simdjson::SUCCESS;
    Value::State state{od::value(), &error, 1, true};
    Value root = state.Reader();
    if (read) read(root);
    return Ok();
  }
  od::value root_value;
  if (error_code error = document.get_value().get(root_value)) return Refused(error);
  error_code error = simdjson::SUCCESS;
  Value::State state{root_value, &error, 1};
  Value root = state.Reader();
  if (read) read(root);
  if (!state.read) root.Skip();
  if (error) return Refused(error);
  // Nothing may follow the root: the walk ends at the end of the text.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    return Refused(simdjson::TRAILING_CONTENT);
  }
  return Ok();
}

Status ReadText(std::string_view text, ValueReader read) {
  return ReadText(PaddedText(text), read);
}

PaddedText::PaddedText(std::string_view text)
    : buffer_(text.size() + simdjson::SIMDJSON_PADDING, '\0'), size_(text.size()) {
  buffer_.replace(0, text.size(), text);
}

Expected<PaddedText> PaddedText::FromFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return ErrnoError("cannot open " + path);
  PaddedText text;
  text.buffer_.resize(static_cast<size_t>(st.st_size) + simdjson::SIMDJSON_PADDING);
  size_t size = 0;
  for (;;) {
    // The file may have grown since fstat: read to its end, growing the buffer.
    if (text.buffer_.size() - size < simdjson::SIMDJSON_PADDING + 1) {
      text.buffer_.resize(text.buffer_.size() * 2);
    }
    const size_t room = text.buffer_.size() - size - simdjson::SIMDJSON_PADDING;
    const ssize_t got = ::read(fd.get(), text.buffer_.data() + size, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrnoError("cannot read " + path);
    if (got == 0) break;
    size += static_cast<size_t>(got);
  }
  text.size_ = size;
  return text;
}

}  // namespace kest::json
