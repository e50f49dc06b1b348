// Reading answers of any shape: every helper on every kind of value, never a throw.

#include <gtest/gtest.h>

#include "server/json_read.h"

#include <memory>

#include <json/reader.h>

#include "platform/text.h"

namespace kest {
namespace {

TEST(JsonRead, WrongTypesReadAsEmptyValues) {
  Expected<Json::Value> root = json::ParseText(R"({
    "int": 42, "real": 4000.0, "frac": 1.5, "text": "42", "big": 3000000000, "neg": -2,
    "yes": true, "none": null, "list": [1, "a"], "obj": {"k": "v"}})");
  ASSERT_TRUE(root.ok());
  const Json::Value& r = *root;
  struct Case {
    const char* key;
    int32_t as_int;
    std::string as_string;
    bool array, object;
  } cases[] = {
      {"int", 42, "", false, false},    {"real", 4000, "", false, false},
      {"frac", 0, "", false, false},    {"text", 0, "42", false, false},
      {"big", 0, "", false, false},     {"neg", -2, "", false, false},
      {"yes", 0, "", false, false},     {"none", 0, "", false, false},
      {"list", 0, "", true, false},     {"obj", 0, "", false, true},
      {"missing", 0, "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::ReadInt(r, c.key), c.as_int) << c.key;
    EXPECT_EQ(json::ReadString(r, c.key), c.as_string) << c.key;
    EXPECT_EQ(json::ReadArray(r, c.key).size(), c.array ? 2u : 0u) << c.key;
    EXPECT_EQ(json::ReadObject(r, c.key).size(), c.object ? 1u : 0u) << c.key;
    // Reading members of a value that is no object, and iterating what comes back.
    const Json::Value& value = json::Member(r, c.key);
    EXPECT_TRUE(json::Member(value, "k").isNull() || c.object) << c.key;
    for (const Json::Value& element : json::ReadArray(value, "x")) (void)element;
  }
}

TEST(JsonRead, ParseReportsInsteadOfThrowing) {
  EXPECT_FALSE(json::ParseText("{\"a\": ").ok());
  EXPECT_FALSE(json::ParseText(std::string(5000, '[')).ok());  // deeper than the reader allows
  EXPECT_TRUE(json::ParseText("// a comment\n{\"a\": 1}").ok());
  Expected<Json::Value> missing = json::ParseFile("/nonexistent/answer.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().code, 0);
}

// Long lists are parsed in two parts on two threads: whatever the text, the outcome is the
// reader's on the whole text (the same value, or a failure).
TEST(JsonRead, ALongListParsesAsTheWholeTextDoes) {
  std::string elements;
  for (int i = 0; i < 12000; ++i) {
    // Strings holding what the split looks for: brackets, braces, commas, escaped quotes.
    elements += Format(R"(%s{"path": "K%05d", "name": "a \"b\", [c] {d}, \\", "n": %d,
                          "files": [{"v": "V1.10"}, {"v": "V1.20"}]})",
                       i ? ",\n" : "", i, i);
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a list answer", R"({"code": 0, "data": [)" + elements + "]}"},
      {"the list first", R"({"data": [)" + elements + R"(], "code": 0, "more": [1, 2]})"},
      {"a nested list of the same name",
       R"({"code": 0, "other": {"data": [)" + elements + "]}}"},
      {"a comment inside", R"({"code": 0, "data": [/* ] */)" + elements + "]}"},
      {"a broken element in the second half",
       R"({"code": 0, "data": [)" + elements + R"(, {"path": }]})"},
      {"extra text after the answer", R"({"code": 0, "data": [)" + elements + "]} [1]"},
      {"a list that never ends", R"({"code": 0, "data": [)" + elements},
      // The reader keeps the last of two members of one name.
      {"a second list of the name", R"({"data": [)" + elements + R"(], "data": [7]})"},
      {"a second list of the name spelled with an escape",
       R"({"data": [)" + elements + R"(], "d\u0061ta": [7]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.text.size(), 1u << 20);
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value whole;
    const bool whole_ok =
        reader->parse(c.text.data(), c.text.data() + c.text.size(), &whole, nullptr);
    Expected<Json::Value> parsed = json::ParseText(c.text);
    ASSERT_EQ(parsed.ok(), whole_ok);
    if (whole_ok) {
      EXPECT_TRUE(*parsed == whole);
    }
  }
}

}  // namespace
}  // namespace kest
