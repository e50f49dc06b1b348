/*
 * Implements the non-throwing JSON helpers on JsonCpp. Parsing first checks the text for UTF-8
 * with simdjson, then runs JsonCpp's strict reader with a nesting limit of kMaxDepth; both
 * reported errors and thrown exceptions become an Error with code 0. All reads go through Member,
 * and the typed readers map a missing or wrong value onto a shared default (null, 0, "", empty
 * array or object). Write turns a value back into UTF-8 text, either compact or indented.
 */
#include "tools/update-server/json_document.h"

#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>
#include <simdjson.h>

namespace kest::update_server::json {
namespace {

// The defaults are function-local statics, built once and returned by reference, so Member,
// ReadArray and ReadObject can hand one back without it dangling.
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
  // JsonCpp takes any bytes inside strings; JSON is UTF-8, and the answers made of these
  // documents must be too.
  if (!simdjson::validate_utf8(text.data(), text.size())) return Error{0, "the text is no UTF-8"};
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Set after strictMode so that kMaxDepth, not a limit strictMode may write, is the one in force.
  builder["stackLimit"] = kMaxDepth;
  Json::Value root;
  std::string errors;
  try {
    // The reader throws on nesting deeper than its stack limit.
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      return Error{0, errors};
    }
  } catch (const std::exception& e) {
    return Error{0, e.what()};
  }
  return root;
}

}  // namespace

const Json::Value& Member(const Json::Value& object, std::string_view key) {
  if (!object.isObject()) return Null();
  // Taking the key as a pointer range means a string_view needs no terminating NUL, and unlike
  // operator[] this never inserts a member.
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
  // The failed open's errno becomes the error's code, for example ENOENT for a missing file.
  if (!in) return ErrnoError("cannot open " + path);
  // The file is read whole in binary mode, so its bytes reach the UTF-8 check unchanged.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseWhole(text);
}

Expected<Json::Value> ParseText(std::string_view text) { return ParseWhole(text); }

std::string Write(const Json::Value& value, bool indent) {
  Json::StreamWriterBuilder builder;
  // An empty indentation writes everything on one line; "  " indents each level by two spaces.
  builder["indentation"] = indent ? "  " : "";
  builder["emitUTF8"] = true;
  try {
    return Json::writeString(builder, value);
  } catch (const std::exception&) {
    // A writer exception yields "" instead of escaping to the caller.
    return {};
  }
}

}  // namespace kest::update_server::json
