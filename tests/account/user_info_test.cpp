// The member's contact details: the local checks at their bounds, the change's query (encoded,
// empty fields left out), the answer codes, and the load against the stand-in server.

#include <gtest/gtest.h>

#include <string>

#include "account/user_info.h"
#include "server/login.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server_fixture.h"

namespace kest {
namespace {

std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(UserInfoChecks, RefuseInTheirOrderAndPassAtTheirBounds) {
  const UserRecord valid{"workshop1", "+49 30 1234567", "a@b", "1 Main Street"};
  // Each case changes one field of the valid record. The value is copied in from a string
  // (GCC 12 at -O3 raises a false -Wrestrict when a short literal is assigned in its place).
  struct Case {
    const char* what;
    std::string UserRecord::*field;
    std::string value;
    std::string key;  // empty: passes
  };
  const Case cases[] = {
      {"phone of 20", &UserRecord::phone, Repeat("1", 20), ""},
      {"phone of 21", &UserRecord::phone, Repeat("1", 21), "modifyphonelenleast20"},
      {"address of 50", &UserRecord::address, Repeat("a", 50), ""},
      {"address of 51", &UserRecord::address, Repeat("a", 51), "modifyaddrlenleast50"},
      // Characters, not bytes: 50 umlauts are 100 bytes and pass.
      {"address of 50 umlauts", &UserRecord::address, Repeat("ä", 50), ""},
      {"name of 5", &UserRecord::name, "abcde", "modifyuselenleast4top15"},
      {"name of 6", &UserRecord::name, "abcdef", ""},
      {"name of 15", &UserRecord::name, Repeat("n", 15), ""},
      {"name of 16", &UserRecord::name, Repeat("n", 16), "modifyuselenleast4top15"},
      {"empty name", &UserRecord::name, "", "modifyuselenleast4top15"},
      {"empty e-mail", &UserRecord::email, "", ""},
      {"e-mail without @", &UserRecord::email, "workshop.example.com", "modifyemailformatwrong"},
      {"@ first", &UserRecord::email, "@", ""},
      {"e-mail of 256 bytes", &UserRecord::email, Repeat("a", 250) + "@b.com", ""},
      {"e-mail of 257 bytes", &UserRecord::email, Repeat("a", 251) + "@b.com",
       "modifyemailformatwrong"},
  };
  EXPECT_EQ(CheckUserInfoChange(valid), "");
  for (const Case& c : cases) {
    UserRecord typed = valid;
    typed.*c.field = c.value;
    EXPECT_EQ(CheckUserInfoChange(typed), c.key) << c.what;
  }
  // The first failing check wins: the telephone comes before the name.
  UserRecord both_wrong = valid;
  both_wrong.phone = Repeat("1", 21);
  both_wrong.name = Repeat("a", 3);
  EXPECT_EQ(CheckUserInfoChange(both_wrong), "modifyphonelenleast20");
}

TEST(UserInfoQuery, LeavesEmptyFieldsOutAndEncodesTheRest) {
  EXPECT_EQ(BuildUpdateUserQuery(1001, {"workshop1", "", "", ""}),
            "memberID=1001&memberAccount=workshop1");
  EXPECT_EQ(BuildUpdateUserQuery(1001, {"work shop", "+49 30", "a&b@c.de", "Straße 1"}),
            "memberID=1001&memberAccount=work%20shop&phone=%2B49%2030&email=a%26b%40c%2Ede"
            "&address=Stra%C3%9Fe%201");
}

TEST(UserInfoMessages, EachCodeHasItsKey) {
  EXPECT_EQ(UserInfoChangeMessageKey(0), "altersucc");
  EXPECT_EQ(UserInfoChangeMessageKey(4004), "usernamerename");
  EXPECT_EQ(UserInfoChangeMessageKey(4050), "regemailformaterror");
  EXPECT_EQ(UserInfoChangeMessageKey(4051), "usernameformaterror");
  EXPECT_EQ(UserInfoChangeMessageKey(4007), "modifyfailed");
  EXPECT_EQ(UserInfoChangeMessageKey(-1), "modifyfailed");
}

class UserInfoServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::CopyExampleCatalogue(dir_.path());
    session_.account = "workshop1";
    session_.password = "secret01";
  }

  test::ScopedTmpDir tmp_;
  test::TempDir dir_{"kest-user-info"};
  LoginSession session_;
};

TEST_F(UserInfoServerTest, LoadFillsTheRecordAndMemberIdOnlyOnSuccess) {
  test::UpdateServerFixture server(dir_.path());
  UserRecord record;
  ASSERT_TRUE(LoadUserRecord(session_, record, server.access()));
  EXPECT_EQ(record, (UserRecord{"workshop1", "+49 30 1234567", "workshop1@example.com",
                                "1 Main Street"}));
  EXPECT_EQ(session_.memberID, 1001);
  // The load reads only the record: the login's other fields stay as they were.
  EXPECT_TRUE(session_.serialNumbers.empty());
  EXPECT_TRUE(session_.token.empty());

  const UserRecord before = record;
  for (const char* fault : {"code:4000", "html404", "notjson"}) {
    server.SetFault("login", fault);
    session_.memberID = 7;
    EXPECT_FALSE(LoadUserRecord(session_, record, server.access())) << fault;
    EXPECT_EQ(record, before) << fault;
    EXPECT_EQ(session_.memberID, 7) << fault;
  }
}

TEST_F(UserInfoServerTest, ChangeReachesTheServerAndItsRefusalsComeBack) {
  test::UpdateServerFixture server(dir_.path());
  UserRecord record;
  ASSERT_TRUE(LoadUserRecord(session_, record, server.access()));

  EXPECT_EQ(ChangeUserInfo(session_, {"workshop1", "", "new@example.com", "Königsallee 1"},
                           server.access()),
            0);
  UserRecord stored;
  ASSERT_TRUE(LoadUserRecord(session_, stored, server.access()));
  // The telephone was left out, so the server kept it.
  EXPECT_EQ(stored, (UserRecord{"workshop1", "+49 30 1234567", "new@example.com",
                                "Königsallee 1"}));

  EXPECT_EQ(ChangeUserInfo(session_, {"dealer01", "", "", ""}, server.access()), kUserNameTaken);
  server.SetFault("updateuser", "code:4051");
  EXPECT_EQ(ChangeUserInfo(session_, {"workshop1", "", "", ""}, server.access()), kUserNameRefused);
  server.SetFault("updateuser", "html404");
  EXPECT_EQ(ChangeUserInfo(session_, {"workshop1", "", "", ""}, server.access()), -1);
}

}  // namespace
}  // namespace kest
