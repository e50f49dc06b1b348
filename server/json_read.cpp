#include "server/json_read.h"

#include <cerrno>
#include <exception>
#include <fstream>
#include <limits>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

namespace kest::json {
namespace {

const Json::Value& EmptyArray() {
  static const Json::Value value(Json::arrayValue);
  return value;
}

const Json::Value& EmptyObject() {
  static const Json::Value value(Json::objectValue);
  return value;
}

const Json::Value& Null() {
  static const Json::Value value;
  return value;
}

Expected<Json::Value> ParseWhole(std::string_view text) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  Json::Value root;
  std::string errors;
  try {
    // The reader throws on nesting deeper than its stack limit; a hostile answer must not
    // take the process down.
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      return Error{0, errors};
    }
  } catch (const std::exception& e) {
    return Error{0, e.what()};
  }
  return root;
}

// Where the text's top-level member `key` holds an array of two or more elements: its '[',
// its ']', and the ',' between two of its elements nearest the middle. Nothing for any other
// shape, for text with a comment outside strings (the scan does not read comments), and for
// text that may hold a second top-level `key` (the reader keeps the last one): a key spelled
// again, or spelled with an escape, which the scan does not decode.
struct ArraySplit {
  size_t open, close, middle;
};

std::optional<ArraySplit> FindArraySplit(std::string_view text, std::string_view key) {
  int depth = 0;
  std::string_view last_string;  // the last string closed at depth 1: a key, when ':' follows
  bool last_escaped = false;     // it held an escape
  bool key_matched = false;      // the last key was `key`, and its value has not begun
  size_t open = std::string_view::npos;
  std::optional<ArraySplit> found;
  std::vector<size_t> commas;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const size_t string_start = i + 1;
      bool escaped = false;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') {
          escaped = true;
          ++i;
        }
      }
      if (i >= text.size()) return std::nullopt;
      if (depth == 1) {
        last_string = text.substr(string_start, i - string_start);
        last_escaped = escaped;
      }
      continue;
    }
    switch (c) {
      case '/':
        return std::nullopt;
      case ':':
        if (depth == 1 && last_escaped) return std::nullopt;
        if (depth == 1 && last_string == key && open != std::string_view::npos) {
          return std::nullopt;
        }
        key_matched = depth == 1 && last_string == key;
        break;
      case '[':
      case '{':
        if (depth == 1 && c == '[' && key_matched) open = i;
        key_matched = false;
        ++depth;
        break;
      case ']':
      case '}':
        --depth;
        if (depth == 1 && c == ']' && open != std::string_view::npos && !found) {
          if (commas.empty()) return std::nullopt;
          const size_t half = open + (i - open) / 2;
          size_t middle = commas.front();
          for (size_t comma : commas) {
            if (comma > half) break;
            middle = comma;
          }
          found = ArraySplit{open, i, middle};
        }
        if (depth < 0) return std::nullopt;
        break;
      case ',':
        if (depth == 2 && open != std::string_view::npos && !found) commas.push_back(i);
        key_matched = false;
        break;
      case ' ': case '\t': case '\n': case '\r':
        break;
      default:
        key_matched = false;  // a value other than an array
        break;
    }
  }
  return found;
}

// Texts this large are parsed in parts when they are shaped as the server's lists are: the
// car kinds' list of a large catalogue (5 MB for 20,000 kinds) takes the reader a tenth of a
// second, half of it on a second core. The result is the value the whole text gives.
constexpr size_t kSplitParseBytes = 1u << 20;

Expected<Json::Value> ParseInParts(std::string&& text) {
  std::optional<ArraySplit> split;
  if (text.size() >= kSplitParseBytes) split = FindArraySplit(text, "data");
  if (!split) return ParseWhole(text);
  const std::string_view all(text);
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "[" + part + "]".
  auto join = [](std::string_view a, std::string_view b, std::string_view c) {
    std::string joined;
    joined.reserve(a.size() + b.size() + c.size());
    joined.append(a).append(b).append(c);
    return joined;
  };
  Expected<Json::Value> second = Error{0, "not parsed"};
  std::thread helper([&] {
    second = ParseWhole(
        join("[", all.substr(split->middle + 1, split->close - split->middle - 1), "]"));
  });
  Expected<Json::Value> first =
      ParseWhole(join("[", all.substr(split->open + 1, split->middle - split->open - 1), "]"));
  Expected<Json::Value> root =
      ParseWhole(join(all.substr(0, split->open), "[]", all.substr(split->close + 1)));
  helper.join();
  if (!root || !first || !second) return ParseWhole(text);  // its own error, whatever it is
  if (!root->isObject() || !Member(*root, "data").isArray()) return ParseWhole(text);
  Json::Value& data = root.value()["data"];
  data = std::move(first).value();
  for (Json::Value& element : second.value()) data.append(std::move(element));
  return root;
}

}  // namespace

const Json::Value& Member(const Json::Value& object, std::string_view key) {
  if (!object.isObject()) return Null();
  const Json::Value* found = object.find(key.data(), key.data() + key.size());
  return found ? *found : Null();
}

bool IsInt32(const Json::Value& value) {
  // Also holds for a number written with a fraction but an integral value (4000.0); never for
  // text ("4000"), booleans or null.
  return value.isInt();
}

int32_t AsInt(const Json::Value& value) {
  if (!IsInt32(value)) return 0;
  try {
    return value.asInt();
  } catch (const std::exception&) {
    return 0;
  }
}

std::string AsString(const Json::Value& value) {
  return value.isString() ? value.asString() : std::string();
}

int32_t ReadInt(const Json::Value& object, std::string_view key) {
  return AsInt(Member(object, key));
}

std::string ReadString(const Json::Value& object, std::string_view key) {
  return AsString(Member(object, key));
}

const Json::Value& ReadArray(const Json::Value& object, std::string_view key) {
  const Json::Value& value = Member(object, key);
  return value.isArray() ? value : EmptyArray();
}

const Json::Value& ReadObject(const Json::Value& object, std::string_view key) {
  const Json::Value& value = Member(object, key);
  return value.isObject() ? value : EmptyObject();
}

Expected<Json::Value> ParseFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ErrnoError("cannot open " + path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseInParts(std::move(text));
}

Expected<Json::Value> ParseText(std::string_view text) { return ParseInParts(std::string(text)); }

std::string Write(const Json::Value& value, bool indent) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = indent ? "  " : "";
  builder["emitUTF8"] = true;
  try {
    return Json::writeString(builder, value);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace kest::json
