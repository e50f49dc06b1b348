// The server's language list, against an independent reading of the same answer, and what
// the program does with each language's code: name it for the card's "lang" file and compare
// it with the interface language.

#include "platform/text.h"
#include "server/package_languages.h"
#include "tests/fuzz/json_answer.h"

namespace {

// The list as the answer's "data" holds it: every "langs" element of every group, in order.
std::vector<kest::CLanObject::MyLan> ListOf(const Json::Value& root) {
  using kest::fuzz::MemberOf;
  using kest::fuzz::StringOf;
  std::vector<kest::CLanObject::MyLan> list;
  const Json::Value& data = MemberOf(root, "data");
  if (!data.isArray()) return list;
  for (const Json::Value& group : data) {
    const Json::Value& langs = MemberOf(group, "langs");
    if (!langs.isArray()) continue;
    for (const Json::Value& lang : langs) {
      list.push_back({StringOf(MemberOf(lang, "langID")), StringOf(MemberOf(lang, "name")),
                      StringOf(MemberOf(lang, "langname"))});
    }
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::vector<CLanObject::MyLan> read;
  std::optional<Json::Value> root;
  ServerOutcome outcome = fuzz::AnswerOf(
      data, size, kListLangEndpoint,
      [&read](json::Value& value) { read = ReadLanguageList(value); },
      &root);
  const Answer* answer = AsAnswer(outcome);

  std::vector<CLanObject::MyLan> languages{{"9", "XX", "an earlier list"}};
  int32_t reader = ReadServerLanguages(outcome, read, languages);
  FUZZ_CHECK(reader == (answer ? answer->status : -1));
  if (reader != 0) FUZZ_CHECK(languages.empty());
  if (reader == 0) FUZZ_CHECK(languages == ListOf(*root));

  for (const CLanObject::MyLan& language : languages) {
    std::string name = PackageLanguageName(language.name);
    FUZZ_CHECK(name.empty() || PackageLanguageName(language.name) == name);
    // The case-blind comparison is an equivalence on whatever bytes the server sends.
    FUZZ_CHECK(EqualsIgnoreCase(language.name, language.name));
    for (const CLanObject::MyLan& other : languages) {
      FUZZ_CHECK(EqualsIgnoreCase(language.name, other.name) ==
                 EqualsIgnoreCase(other.name, language.name));
    }
  }
  return 0;
}
