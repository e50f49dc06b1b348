// Reading answers: every reading of every kind of value, the texts that are no JSON refused
// wherever their fault sits in a long text, and what a reader sees of those that are.

#include <gtest/gtest.h>

#include "server/json_read.h"

#include <string>
#include <vector>

#include "platform/text.h"
#include "server/endpoints.h"
#include "server/json_walk.h"
#include "server/server_get.h"

namespace kest {
namespace {

// Each key is read four ways, as Int, String, Elements and Members, and a reading of the wrong
// kind yields an empty value. Int gives 0, String gives "", and Elements or Members return false,
// so the counter keeps -1. Int takes a number only when it is whole and fits int32: 4000.0 and 1e3
// give 4000 and 1000, while 1.5, 3000000000, 2147483648, 1e300 and the 30-digit number give 0.
TEST(JsonRead, WrongTypesReadAsEmptyValues) {
  const std::string text = R"({
    "int": 42, "real": 4000.0, "frac": 1.5, "text": "42", "big": 3000000000, "neg": -2,
    "max": 2147483647, "min": -2147483648, "over": 2147483648, "exp": 1e3, "huge": 1e300,
    "long": 123456789012345678901234567890, "yes": true, "none": null, "list": [1, "a"],
    "obj": {"k": "v"}, "esc": "a\u00e4\"\n"})";
  struct Case {
    const char* key;
    int32_t as_int;
    std::string as_string;
    // -1 means the value is not a list or not an object: Elements or Members returned false.
    int elements, members;
  } cases[] = {
      {"int", 42, "", -1, -1},        {"real", 4000, "", -1, -1},
      {"frac", 0, "", -1, -1},        {"text", 0, "42", -1, -1},
      {"big", 0, "", -1, -1},         {"neg", -2, "", -1, -1},
      {"max", 2147483647, "", -1, -1}, {"min", -2147483647 - 1, "", -1, -1},
      {"over", 0, "", -1, -1},        {"exp", 1000, "", -1, -1},
      {"huge", 0, "", -1, -1},        {"long", 0, "", -1, -1},
      {"yes", 0, "", -1, -1},         {"none", 0, "", -1, -1},
      {"list", 0, "", 2, -1},         {"obj", 0, "", -1, 1},
      {"esc", 0, "a\xC3\xA4\"\n", -1, -1},
  };
  for (const Case& c : cases) {
    // These starting values differ from every expected result, so a reading that never ran fails
    // the comparison instead of passing by chance.
    int32_t as_int = -7;
    std::string as_string = "x";
    int elements = -1, members = -1;
    bool seen = false;
    // Each reading on a text of its own: a value is read once.
    auto read_member = [&](auto&& read) {
      Status status = json::ReadText(text, [&](json::Value& root) {
        root.Members([&](std::string_view key, json::Value& value) {
          // Members visits every key; only the matching one is read here, and the status check
          // below shows that members left unread are no parse error.
          if (key == c.key) {
            seen = true;
            read(value);
          }
        });
      });
      EXPECT_TRUE(status.ok()) << c.key;
    };
    read_member([&](json::Value& v) { as_int = v.Int(); });
    read_member([&](json::Value& v) { as_string = v.String(); });
    read_member([&](json::Value& v) {
      int n = 0;
      // Elements returns true only for a list; n counts its elements whatever their kinds, e.g. 2
      // for [1, "a"].
      if (v.Elements([&](json::Value&) { ++n; })) elements = n;
    });
    read_member([&](json::Value& v) {
      int n = 0;
      if (v.Members([&](std::string_view, json::Value&) { ++n; })) members = n;
    });
    EXPECT_TRUE(seen) << c.key;
    EXPECT_EQ(as_int, c.as_int) << c.key;
    EXPECT_EQ(as_string, c.as_string) << c.key;
    EXPECT_EQ(elements, c.elements) << c.key;
    EXPECT_EQ(members, c.members) << c.key;
  }
}

TEST(JsonRead, AValueIsReadOnceAndKeysComeAsOftenAsTheTextHasThem) {
  std::vector<std::string> seen;
  Status status = json::ReadText(R"({"d\u0061ta": "a", "data": "b", "x": [1]})",
                                 [&](json::Value& root) {
    root.Members([&](std::string_view key, json::Value& value) {
      std::string first = value.String();
      seen.push_back(std::string(key) + "=" + first + "/" + value.String());
    });
  });
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"data=a/", "data=b/", "x=/"}));
}

// A list answer of over a megabyte with `middle` in the middle of its list, before an element.
std::string LongList(std::string_view middle) {
  std::string text = R"({"code": 0, "data": [)";
  for (int i = 0; i < 12000; ++i) {
    if (i) text += ",\n";
    if (i == 6000) text.append(middle);
    text += Format(R"({"path": "K%05d", "name": "a \"b\", [c] {d}, \\", "n": %d,
                     "files": [{"v": "V1.10"}, {"v": "V1.20"}]})",
                   i, i);
  }
  return text + "]}";
}

// Each case is placed four ways: as "data" alone, after a 1 MiB pad member, before it, and as an
// element in the middle of a list of over a megabyte. The fault must be found whether it sits near
// the start, after a megabyte, or deep inside the text.
TEST(JsonRead, TextsAStandardParserRefusesAreRefusedWhateverTheirLength) {
  const std::string pad = R"("pad": ")" + std::string(1 << 20, 'p') + R"(", )";
  auto nested = [](int depth) {
    // nested(3) gives "[[[]]]": depth open brackets, then as many closing ones.
    return std::string(static_cast<size_t>(depth), '[') + std::string(depth, ']');
  };
  const struct {
    const char* name;
    std::string data;  // the "data" of an answer
    bool json;
  } cases[] = {
      {"an empty list with a comma", "[ , ]", false},
      {"an empty element", R"([1,,"y"])", false},
      {"a trailing comma", "[1, 2,]", false},
      {"a trailing comma in an object", R"({"a": 1,})", false},
      {"a missing comma", "[1 2]", false},
      {"a missing value", R"({"a": })", false},
      {"a comment", "/* c */ [1]", false},
      {"a misspelt literal", "[nul]", false},
      {"a leading zero", "[01]", false},
      {"a raw line break in a string", "[\"a\nb\"]", false},
      {"bytes that are no UTF-8", "[\"\xC3\x28\"]", false},
      {"a bracket closed by a brace", "[1}", false},
      {"two commas in a row", ",", false},  // in the list's middle: ",,"
      {"nesting past the bound", nested(json::kMaxDepth), false},  // inside "data": one more
      {"nesting to the bound", nested(json::kMaxDepth - 1), true},  // not in the list: one more
      {"every kind of value", R"([0, -1.5e3, "\u00e4\ud83d\ude00", true, false, null, {}, []])",
       true},
      {"a number beyond 64 bits", "[123456789012345678901234567890]", true},
  };
  for (const auto& c : cases) {
    const std::string at_the_end = R"({"code": 0, )" + pad + R"("data": )" + c.data + "}";
    const std::string texts[] = {
        R"({"code": 0, "data": )" + c.data + "}",
        at_the_end,
        R"({"code": 0, "data": )" + c.data + ", " + pad + R"("x": 1})",
        LongList(c.data + ",\n"),
    };
    for (const std::string& text : texts) {
      // Inside LongList the value sits one level deeper, in the list, so the case that just
      // reaches the bound would pass it there; it is skipped for that text only.
      if (&text == &texts[3] && c.data == nested(json::kMaxDepth - 1)) continue;
      SCOPED_TRACE(std::string(c.name) + ", text of " + std::to_string(text.size()));
      int data_members = 0;
      // For JSON texts the callback gets the answer's "data" exactly once and skips it; for
      // refused ones the outcome is a NoAnswer whose reason must be NotJson.
      ServerOutcome outcome = ReadAnswer(text, kListInfoEndpoint.path,
                                         [&](json::Value& data) {
                                           ++data_members;
                                           data.Skip();
                                         });
      EXPECT_EQ(AsAnswer(outcome) != nullptr, c.json);
      if (!c.json) {
        EXPECT_EQ(std::get<NoAnswer>(outcome).reason, NoAnswerReason::NotJson);
      } else {
        EXPECT_EQ(data_members, 1);
      }
    }
  }
  // Whatever follows the answer's object; a text that ends inside it.
  for (const std::string& text : {LongList("") + " [1]", LongList("") + "}", LongList("") + "x",
                                  LongList("").substr(0, 1 << 20), std::string(""),
                                  std::string(" "), std::string(100000, '[')}) {
    // Each is refused: a second value, a stray brace or letter after the object, a text cut at 1
    // MiB, an empty or blank text, and 100000 brackets never closed.
    EXPECT_EQ(AsAnswer(ReadAnswer(text, kListInfoEndpoint.path)), nullptr) << text.size();
  }
  // Whitespace after the object is accepted; only other trailing text makes it no answer.
  EXPECT_NE(AsAnswer(ReadAnswer(LongList("") + " \n", kListInfoEndpoint.path)), nullptr);
}

// A missing file yields an error with a non-zero code, not an empty text.
TEST(JsonRead, AFileThatCannotBeReadIsNoText) {
  Expected<json::PaddedText> missing = json::PaddedText::FromFile("/nonexistent/answer.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().code, 0);
}

}  // namespace
}  // namespace kest
