// An interface string table file ("Language/<code>.xml"), loaded as start-up loads it. A table
// is taken whole or not at all; a value never keeps the blanks that lay out the file.

#include <sys/stat.h>

#include "settings/language_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool IsLayoutBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  static const std::string folder = [] {
    std::string made = fuzz::ScratchFolder() + "/Language";
    ::mkdir(made.c_str(), 0700);
    SetLanguageFolder(made);
    return made;
  }();
  if (!fuzz::WriteWholeFile(folder + "/fz.xml", fuzz::AsText(data, size))) return 0;

  // No English table to fall back on (EnXmlPath is unset): a refused file leaves none.
  bool loaded = LoadLanguageTable("fz");
  FUZZ_CHECK(CurrentUiLanguage() == (loaded ? "fz" : "en"));
  for (const char* key : {"", "homepage", "login", "a", "KEST"}) {
    std::string value = GetLangString(key);
    if (!loaded) FUZZ_CHECK(value == kLangNotFound);
    if (!value.empty()) FUZZ_CHECK(!IsLayoutBlank(value.front()) && !IsLayoutBlank(value.back()));
  }
  return 0;
}
