// Which item paths and member names stay inside their folder.

#include <gtest/gtest.h>

#include "card/card_names.h"
#include "card/item_path.h"

namespace kest {
namespace {

TEST(ItemPath, SafePathsStayInsideTheirFolder) {
  struct Case {
    const char* path;
    bool safe;
  };
  const Case cases[] = {
      {"", true},
      {"a/b/c.txt", true},
      {"a\\b\\c.txt", true},
      {"./a/./b", true},
      {"..a/b..", true},
      {"C:\\x", true},  // a name with a colon, inside the folder on Linux
      {"../x", false},
      {"..\\x", false},
      {"a/../../x", false},
      {"a\\..", false},
      {"/etc/passwd", false},
      {"\\x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeItemPath(c.path), c.safe) << c.path;
}

TEST(ItemPath, SplitsOnBothSeparatorsAndDropsEmptyParts) {
  EXPECT_EQ(SplitItemPath("a\\b//./c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(SplitItemPath("./").empty());
}

TEST(ItemPath, PlainFileNames) {
  for (const char* name : {"readme.txt", "sys_v2.7z", "..hidden", "名前.bin"}) {
    EXPECT_TRUE(IsPlainFileName(name)) << name;
  }
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "tab\there"}) {
    EXPECT_FALSE(IsPlainFileName(name)) << name;
  }
}

// What the card's FAT-family file system cannot hold, and the near misses that it can.
TEST(CardNames, TheCardHoldsNoDeviceNamesTrailingDotsOrForbiddenCharacters) {
  struct Case {
    const char* name;
    const char* problem;  // empty: the card holds it
  };
  const Case cases[] = {
      {"data.en", ""},
      {"CONSOLE", ""},
      {"con1", ""},
      {"COM0", ""},
      {"LPT10", ""},
      {"nul-x.txt", ""},
      {".hidden", ""},
      {"a . b", ""},
      {"名前.bin", ""},
      {"CON", "device name CON"},
      {"aux.tar.gz", "device name AUX"},
      {"Prn", "device name PRN"},
      {"com9.dat", "device name COM9"},
      {"LPT1 .txt", "device name LPT1"},
      {"v1.", "trailing dot"},
      {"v1 ", "trailing blank"},
      {"a:b", "':'"},
      {"a*b", "'*'"},
      {"a<b", "'<'"},
      {"a|b", "'|'"},
      {"a\"b", "'\"'"},
      {"tab\there", "control character"},
  };

  for (const Case& c : cases) {
    const std::string problem = CardNameProblem(c.name);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
  }
}

}  // namespace
}  // namespace kest
