#pragma once
// The JSON answer targets read their input as the text of a server answer, the way ServerGet
// reads an answer file that arrived, and hold what the readers made of it against an
// independent reading of the same text: JsonCpp, in the strict mode of a standard parser,
// keeping the last of two members of one name as the answers' readers do.

#include <memory>
#include <optional>

#include <json/reader.h>
#include <json/value.h>

#include "server/endpoints.h"
#include "server/json_read.h"
#include "server/server_get.h"
#include "tests/fuzz/fuzz_support.h"

namespace kest::fuzz {

// The text's root as JsonCpp reads it, when JsonCpp takes it for JSON.
inline std::optional<Json::Value> IndependentReading(std::string_view text) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder["rejectDupKeys"] = false;
  builder["stackLimit"] = 200;  // beyond our bound, well within the stack
  Json::Value root;
  try {
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return root;
}

// The independent reading's member `key` of `object`, or null.
inline const Json::Value& MemberOf(const Json::Value& object, const char* key) {
  static const Json::Value null;
  if (!object.isObject()) return null;
  const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
  return found ? *found : null;
}

inline std::string StringOf(const Json::Value& value) {
  return value.isString() ? value.asString() : std::string();
}

inline int32_t IntOf(const Json::Value& value) { return value.isInt() ? value.asInt() : 0; }

// The answer, with its "data" through `data`. What the program takes for an answer is JSON to
// the independent reading too, an object with the same status.
inline ServerOutcome AnswerOf(const uint8_t* bytes, size_t size, const Endpoint& endpoint,
                              DataReader data = {}, std::optional<Json::Value>* root = nullptr) {
  ServerOutcome outcome = ReadAnswer(AsText(bytes, size), endpoint.path, data);
  // A text is an answer that arrived: usable or NotJson, never a failed transfer or file.
  FUZZ_CHECK(AnswerArrived(outcome));
  if (const Answer* answer = AsAnswer(outcome)) {
    std::optional<Json::Value> independent = IndependentReading(AsText(bytes, size));
    FUZZ_CHECK(independent && independent->isObject());
    const bool languages = endpoint.path == kListLangEndpoint.path;
    FUZZ_CHECK(IntOf(MemberOf(*independent, languages ? "reader" : "code")) == answer->status);
    if (root) *root = std::move(independent);
  }
  return outcome;
}

}  // namespace kest::fuzz
