/*
 * Exercises the UI language table. SelectUiLanguage picks a code from the locale variables,
 * LoadLanguageTable reads <code>.xml from the folder given to SetLanguageFolder, and GetLangString
 * looks keys up in whatever table is loaded. A table that is missing, broken, too large, or named
 * by a code pointing outside the folder gives way to the embedded English table that
 * ExtractEmbeddedFiles provides. With that path empty as well, lookups give kLangNotFound. The
 * table is process-wide, so each test sets its own folder and clears the locale variables; one
 * test reads from six threads while the table is reloaded.
 */
#include "settings/language_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "resources/embedded_files.h"
#include "tests/support/temp_dir.h"

namespace kest {
namespace {

using test::TempDir;
using test::WriteFile;

// Wraps entries in an XML declaration and a resources root, the shape of a table file.
std::string Table(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n" + entries + "</resources>\n";
}
// One string element; key and value go in raw, so a test can put entities, CDATA or markup in the
// value.
std::string Entry(const std::string& key, const std::string& value) {
  return "  <string name=\"" + key + "\">" + value + "</string>\n";
}

// A program folder's Language/ of the test's own, the embedded English table written to a
// temporary folder of its own, and a locale chosen by the test.
class LanguageTableTest : public ::testing::Test {
 protected:
  // Extraction must give a path to the embedded English table, or the fallback checks would prove
  // nothing. The four locale variables are unset so only a case's own setting counts.
  void SetUp() override {
    SetLanguageFolder(folder_.path());
    ExtractEmbeddedFiles();
    ASSERT_FALSE(EnXmlPath().empty());
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) ::unsetenv(v);
  }
  void Put(const std::string& code, const std::string& content) {
    WriteFile(folder_ / (code + ".xml"), content);
  }

  TempDir folder_{"kest-language"};
  test::ScopedTmpDir tmp_;
};

// A locale with a known code but no table falls back to the embedded English, as de_DE with only
// en.xml shows. A locale with no known code selects "en" and reads the folder's en.xml, "Leave?",
// as fr_FR shows. "C" also ends in the embedded table.
TEST_F(LanguageTableTest, SystemLanguageChoosesTheTableOrFallsBackToEnglish) {
  struct Case {
    const char* variable;
    const char* locale;
    std::vector<std::string> tables;  // codes present in Language/
    const char* code;                 // CurrentUiLanguage afterwards
    const char* quit;                 // GetLangString("douquit") afterwards
  };
  // Language/en.xml says "Leave?" so that it can be told apart from the embedded fallback.
  const Case cases[] = {
      {"LANG", "de_DE.UTF-8", {"de", "en"}, "de", "de:douquit"},
      {"LANG", "de_DE.UTF-8", {"en"}, "en", "Do you want to quit?"},  // embedded fallback
      {"LANG", "fr_FR.UTF-8", {"de", "en"}, "en", "Leave?"},          // not in the table: en
      {"LANG", "ja_JP.UTF-8", {"jp"}, "jp", "jp:douquit"},
      {"LANG", "ko_KR.UTF-8", {"kr"}, "kr", "kr:douquit"},
      {"LANG", "ru_RU.UTF-8", {"ru"}, "ru", "ru:douquit"},
      {"LANG", "zh_CN.UTF-8", {"cn"}, "cn", "cn:douquit"},
      {"LANG", "zh_TW.UTF-8", {"cn", "en"}, "en", "Leave?"},  // 1028 is not 2052
      {"LC_ALL", "de_DE.UTF-8", {"de"}, "de", "de:douquit"},
      {"LANG", "C", {"de"}, "en", "Do you want to quit?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.locale);
    // A fresh folder per case, so tables written for one case are absent in the next.
    TempDir folder("kest-language");
    SetLanguageFolder(folder.path());
    for (const std::string& code : c.tables) {
      std::string quit = code == "en" ? "Leave?" : code + ":douquit";
      WriteFile(folder / (code + ".xml"), Table(Entry("douquit", quit)));
    }
    ::setenv(c.variable, c.locale, 1);
    SelectUiLanguage();
    ::unsetenv(c.variable);
    EXPECT_EQ(CurrentUiLanguage(), c.code);
    EXPECT_EQ(GetLangString("douquit"), c.quit);
  }
}

// With both set, LC_ALL decides: the table is ru, not de.
TEST_F(LanguageTableTest, LcAllOutranksLang) {
  Put("ru", Table(Entry("quit", "Выход")));
  ::setenv("LANG", "de_DE.UTF-8", 1);
  ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
  SelectUiLanguage();
  EXPECT_EQ(CurrentUiLanguage(), "ru");
  EXPECT_EQ(GetLangString("quit"), "Выход");
}

// Of two "quit" entries the first, "Beenden", wins. "Quit" is a key of its own, and "QUIT" and the
// empty key find nothing.
TEST_F(LanguageTableTest, FirstOccurrenceOfAKeyWinsAndKeysAreCaseSensitive) {
  Put("de", Table(Entry("quit", "Beenden") + Entry("quit", "Schluss") + Entry("Quit", "QUIT")));
  ASSERT_TRUE(LoadLanguageTable("de"));
  EXPECT_EQ(GetLangString("quit"), "Beenden");
  EXPECT_EQ(GetLangString("Quit"), "QUIT");
  EXPECT_EQ(GetLangString("QUIT"), kLangNotFound);
  EXPECT_EQ(GetLangString(""), kLangNotFound);
}

// A value is the element's text with entities and CDATA decoded and child tags dropped. Inner
// blanks stay, but the line breaks and indentation around "Mehrzeilig" are trimmed. Any element
// with a name attribute counts, whatever the element is called.
TEST_F(LanguageTableTest, ValuesAreTheElementTextAsWritten) {
  Put("de", Table(Entry("status", "Status  Suche") +                // two blanks stay
                  Entry("amp", "A &amp; B &lt;C&gt;") +            // entities
                  Entry("cdata", "<![CDATA[x < y]]>") +            // character data
                  Entry("mixed", "eins <b>zwei</b> drei") +        // all text, in order
                  "  <string name=\"layout\">\n    Mehrzeilig\n  </string>\n"
                  "  <!-- comments are no entries -->\n"
                  "  <other name=\"anyname\">element names are not examined</other>\n"
                  "  <string>no name: the key is empty</string>\n"
                  "  <string name=\"empty\"></string>\n"));
  ASSERT_TRUE(LoadLanguageTable("de"));
  EXPECT_EQ(GetLangString("status"), "Status  Suche");
  EXPECT_EQ(GetLangString("amp"), "A & B <C>");
  EXPECT_EQ(GetLangString("cdata"), "x < y");
  EXPECT_EQ(GetLangString("mixed"), "eins zwei drei");
  EXPECT_EQ(GetLangString("layout"), "Mehrzeilig");
  EXPECT_EQ(GetLangString("anyname"), "element names are not examined");
  EXPECT_EQ(GetLangString("empty"), "");
}

// Each broken file drops the whole table in favour of the embedded English, so "Halb" from good
// entries before an error never shows. LoadLanguageTable still returns true and the code becomes
// en.
TEST_F(LanguageTableTest, ABrokenTableIsNeverUsedInPart) {
  const std::pair<const char*, std::string> broken[] = {
      {"empty file", ""},
      {"only blanks", "  \n\n"},
      {"unclosed root", "<resources>" + Entry("quit", "Halb")},
      {"error after good entries", "<resources>" + Entry("quit", "Halb") + "<string name=\"x\">"},
      {"two roots", Table(Entry("quit", "Halb")) + "<resources/>"},
      {"binary garbage", std::string("\x00\xff\xfe<\x01\x02quit", 9)},
      {"not XML", "quit=Beenden\n"},
  };
  for (const auto& [what, content] : broken) {
    SCOPED_TRACE(what);
    Put("de", content);
    EXPECT_TRUE(LoadLanguageTable("de"));  // the English fallback
    EXPECT_EQ(CurrentUiLanguage(), "en");
    EXPECT_EQ(GetLangString("quit"), "Quit");
  }
  // A table above the limit is not read at all, and standard error says why.
  std::string entries;
  while (entries.size() <= kMaxLanguageTableBytes) entries += Entry("quit", "Halb");
  const std::pair<const char*, std::string> sizes[] = {
      {"one byte above the limit", std::string(kMaxLanguageTableBytes + 1, ' ') +
                                       Table(Entry("quit", "Beenden"))},
      {"entries above the limit", Table(entries)},
  };
  for (const auto& [what, content] : sizes) {
    SCOPED_TRACE(what);
    Put("de", content);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(LoadLanguageTable("de"));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(CurrentUiLanguage(), "en");
    EXPECT_EQ(GetLangString("quit"), "Quit");
    EXPECT_NE(said.find("de.xml is larger than 1024 KiB and was not read"), std::string::npos)
        << said;
  }
  // At the limit it is read.
  std::string at_limit = Table(Entry("quit", "Beenden"));
  // Blanks in front pad the file to exactly kMaxLanguageTableBytes, a size that is still read.
  Put("de", std::string(kMaxLanguageTableBytes - at_limit.size(), ' ') + at_limit);
  EXPECT_TRUE(LoadLanguageTable("de"));
  EXPECT_EQ(GetLangString("quit"), "Beenden");

  // A folder where the file should be cannot be read as one.
  std::filesystem::create_directories(folder_ / "ru.xml");
  // A folder named ru.xml cannot be read as a table, so the English fallback applies.
  EXPECT_TRUE(LoadLanguageTable("ru"));
  EXPECT_EQ(CurrentUiLanguage(), "en");
}

// A relative climb, a subfolder, an empty code and an absolute path are all refused, even where a
// file exists at the place named; the English fallback is loaded instead.
TEST_F(LanguageTableTest, CodesThatNameAnotherPlaceAreRefused) {
  WriteFile(folder_ / "elsewhere.xml", Table(Entry("quit", "outside")));
  Put("sub/x", Table(Entry("quit", "sub")));
  for (const char* code : {"../elsewhere", "sub/x", "", "/etc/passwd"}) {
    SCOPED_TRACE(code);
    LoadLanguageTable(code);
    EXPECT_EQ(CurrentUiLanguage(), "en");
    EXPECT_EQ(GetLangString("quit"), "Quit");
  }
}

TEST_F(LanguageTableTest, NoTableAtAllGivesNotFoundAndTheProgramGoesOn) {
  // Before any load: in a fresh process of its own (the "threadsafe" style starts this test
  // again in a new process), since the tests before this one in the same process loaded
  // tables.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Under the threadsafe style the child is a fresh process in which no table has been loaded, so
  // the lookup must give kLangNotFound; the exit code carries that answer back.
  EXPECT_EXIT(std::exit(GetLangString("quit") == kLangNotFound ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  // With no embedded path and no de.xml the load fails, the code is en, and every lookup gives
  // kLangNotFound.
  SetEnXmlPath("");
  EXPECT_FALSE(LoadLanguageTable("de"));
  EXPECT_EQ(CurrentUiLanguage(), "en");
  EXPECT_EQ(GetLangString("quit"), kLangNotFound);
  // A failed load also drops an earlier table: nothing stale is shown.
  Put("de", Table(Entry("quit", "Beenden")));
  ASSERT_TRUE(LoadLanguageTable("de"));
  // After a good load, removing de.xml makes the next load fail, and "Beenden" is dropped with it.
  std::filesystem::remove(folder_ / "de.xml");
  EXPECT_FALSE(LoadLanguageTable("de"));
  EXPECT_EQ(GetLangString("quit"), kLangNotFound);
}

// Six readers do 20000 lookups each while the main thread alternates 50 loads between de and a
// code with no file. Each read must give the de value or the English fallback's "Quit", and an
// unknown key must stay kLangNotFound.
TEST_F(LanguageTableTest, LookUpsFromManyThreadsWhileTheTableIsReplaced) {
  Put("de", Table(Entry("quit", "Beenden") + Entry("end", "Stopp")));
  ASSERT_TRUE(LoadLanguageTable("de"));
  std::atomic<bool> wrong{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::string quit = GetLangString("quit");
        if (quit != "Beenden" && quit != "Quit") wrong = true;
        if (GetLangString("nokey") != kLangNotFound) wrong = true;
      }
    });
  }
  for (int i = 0; i < 50; ++i) LoadLanguageTable(i % 2 ? "de" : "en-missing");
  for (std::thread& t : readers) t.join();
  EXPECT_FALSE(wrong);
}

}  // namespace
}  // namespace kest
