// The server language list and the card language files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "server/login.h"
#include "server/package_languages.h"
#include "tests/server/test_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server_fixture.h"

namespace kest {
namespace {

using Lan = CLanObject::MyLan;

// Each test starts and ends with an empty process-wide server language list, so a list left by one
// test cannot satisfy another.
class ServerLanguagesTest : public ::testing::Test {
 protected:
  // The list is cleared before the login so a test sees only what its own fetch stores. The login
  // must answer kLoginOk, or session_ holds no token for the requests below.
  ServerLanguagesTest() {
    SetServerLanguages({});
    EXPECT_EQ(Login(session_, "workshop1", "secret01", server_.access()).value_or(kLoginNoAnswer),
              kLoginOk);
  }
  // Clears the shared list again so it does not reach later tests in the same process.
  ~ServerLanguagesTest() override { SetServerLanguages({}); }

  // The two languages the fixture server lists for this login, in its answer order. The outcome
  // cases also use it as the list in place before each fetch.
  const std::vector<Lan> kOffered{{"1", "EN", "English"}, {"2", "DE", "Deutsch"}};
  test::ScopedTmpDir tmp_;
  test::TestCatalogueDir catalogue_;
  // Declared after catalogue_: members initialise in declaration order, so the catalogue path
  // exists when the server is built.
  test::UpdateServerFixture server_{catalogue_.path()};
  LoginSession session_;
};

TEST_F(ServerLanguagesTest, FetchFillsTheListInAnswerOrder) {
  EXPECT_EQ(FetchServerLanguages(session_, server_.access()).value_or(-1), 0);
  EXPECT_EQ(ServerLanguages(), kOffered);
  // The query carries the session token, the current serial, lang=en and member ID 1001, in that
  // order.
  EXPECT_EQ(server_.server().Requests().back().target,
            "/autodown/listlang?token=" + session_.token + "&sns=SN-A&lang=en&memberID=1001");
}

TEST_F(ServerLanguagesTest, ListFollowsTheSerialNumberAndKeepsNonAsciiNames) {
  LoginSession other;
  ASSERT_EQ(Login(other, "jürgen.müller", "pässwört", server_.access()).value_or(kLoginNoAnswer),
            kLoginOk);
  EXPECT_EQ(FetchServerLanguages(other, server_.access()).value_or(-1), 0);
  // Another login gives another serial, and the list follows it: a single entry whose UTF-8 name
  // comes through unchanged.
  EXPECT_EQ(ServerLanguages(), (std::vector<Lan>{{"3", "FR", "Français"}}));
}

TEST_F(ServerLanguagesTest, OutcomesAndTheListTheyLeave) {
  // The two languages after a pad of a megabyte, and the same with a fault after them.
  const std::string pad = R"("pad": ")" + std::string(1 << 20, ' ') + R"(", )";
  const std::string languages =
      R"([{"langs": [{"langID": "1", "name": "EN", "langname": "English"}, )"
      R"({"langID": "2", "name": "DE", "langname": "Deutsch"})";
  // Each case first puts kOffered in place, injects a fault into listlang, then checks the result
  // and the list left. A status answer, an unparsable answer or an empty "langs" array empties the
  // list. Only "drop", where nothing arrived, keeps it. A malformed entry after the two good ones
  // also empties it, rather than keeping those two.
  struct Case {
    std::string fault;
    int32_t result;
    std::vector<Lan> list;  // the list afterwards (kOffered before)
  } cases[] = {
      {"code:1", 1, {}},        // "reader" 1 empties the list
      {"notjson", -1, {}},      // an answer arrived: emptied
      {"body:{\"reader\":0,\"data\":{\"langs\":[]}}", 0, {}},
      {"drop", -1, kOffered},   // nothing arrived: kept
      {R"(body:{"reader": 0, )" + pad + R"("data": )" + languages + "]}]}", 0, kOffered},
      {R"(body:{"reader": 0, )" + pad + R"("data": )" + languages + ", ]}]}", -1, {}},
      {R"(body:{"reader": 0, )" + pad + R"("data": )" + languages + "]}, [ , ]]}", -1, {}},
      {R"(body:{"reader": 0, )" + pad + R"("data": [ , ]})", -1, {}},
  };
  for (const Case& c : cases) {
    SetServerLanguages(kOffered);
    server_.SetFault("listlang", c.fault);
    // The long faults carry the megabyte pad, so only their last 40 characters go into a failure
    // message; that tail holds the part in which they differ.
    const std::string fault =
        c.fault.size() < 80 ? c.fault : c.fault.substr(c.fault.size() - 40);
    EXPECT_EQ(FetchServerLanguages(session_, server_.access()).value_or(-1), c.result) << fault;
    EXPECT_EQ(ServerLanguages(), c.list) << fault;
  }
}

TEST_F(ServerLanguagesTest, ForeignTokenOrSerialIsRefused) {
  LoginSession forged = session_;
  forged.token = "0123";
  // A made-up token must not give success; the exact refusal code is not pinned.
  EXPECT_NE(FetchServerLanguages(forged, server_.access()).value_or(-1), 0);
  LoginSession foreign = session_;
  foreign.currentSerial = "SN-C";  // belongs to another member
  // A serial that belongs to another member is refused with 3007, and neither refusal fills the
  // list.
  EXPECT_EQ(FetchServerLanguages(foreign, server_.access()).value_or(-1), 3007);
  EXPECT_TRUE(ServerLanguages().empty());
}

// Each case gets a fresh folder whose lang file already holds a longer text, so leftover old bytes
// would show. lang.dat gets the code as given, and lang the English name. lang is empty for an
// unknown code, a lower-case code or an empty code.
TEST(WriteCardLanguageFiles, WritesCodeAndEnglishName) {
  struct Case {
    std::string code, name;
  } cases[] = {
      {"CN", "Chinese"}, {"EN", "English"},     {"DE", "German"}, {"AB", "Arabic"},
      {"PL", "Polski"},  {"TW", "Traditional"}, {"VN", "Vietnamese"},
      {"en", ""},        // exact comparison
      {"XX", ""},        {"", ""},
  };
  for (const Case& c : cases) {
    test::TempDir sys;
    test::WriteFile(sys / "lang", "a much longer old name");
    ASSERT_TRUE(WriteCardLanguageFiles(sys.path(), c.code)) << c.code;
    EXPECT_EQ(test::ReadFile(sys / "lang.dat"), c.code);
    EXPECT_EQ(test::ReadFile(sys / "lang"), c.name);
  }
}

// A missing folder is not created, a regular file in the folder's place is refused, and an empty
// path fails too.
TEST(WriteCardLanguageFiles, FolderThatIsNoDirectoryGetsNothing) {
  test::TempDir dir;
  EXPECT_FALSE(WriteCardLanguageFiles(dir / "missing", "EN"));
  EXPECT_FALSE(test::Exists(dir / "missing"));
  test::WriteFile(dir / "file", "x");
  EXPECT_FALSE(WriteCardLanguageFiles(dir / "file", "EN"));
  EXPECT_FALSE(WriteCardLanguageFiles("", "EN"));
}

}  // namespace
}  // namespace kest
