// The server's language list, and what the program does with each language's code: name it
// for the card's "lang" file and compare it with the interface language.

#include "platform/text.h"
#include "settings/package_languages.h"
#include "tests/fuzz/json_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  ServerOutcome outcome = fuzz::AnswerOf(data, size, kListLangEndpoint);
  const Answer* answer = AsAnswer(outcome);

  std::vector<CLanObject::MyLan> languages{{"9", "XX", "an earlier list"}};
  int32_t reader = ReadServerLanguages(outcome, languages);
  FUZZ_CHECK(reader == (answer ? answer->status : -1));
  if (reader != 0) FUZZ_CHECK(languages.empty());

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
