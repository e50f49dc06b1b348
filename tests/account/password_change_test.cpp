// Password changes: the local checks of members and dealers, the encoded queries, and the
// answer codes of both requests against the stand-in server.

#include <gtest/gtest.h>

#include <string>

#include "account/password_change.h"
#include "server/login.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server_fixture.h"

namespace kest {
namespace {

// A member session with password "secret01" and memberID 1001; identity is left as constructed, so
// the checks apply the member rules.
LoginSession Member() {
  LoginSession session;
  session.password = "secret01";
  session.memberID = 1001;
  return session;
}

// memberID 2001 and identity kDealer switch CheckPasswordChange to the dealer rules, where the new
// password and its confirmation are the default one.
LoginSession Dealer() {
  LoginSession session;
  session.password = "dealer01pw";
  session.memberID = 2001;
  session.identity = LoginSession::kDealer;
  return session;
}

// Each case pairs the four input fields (serial number, old, new, confirmation) with the expected
// message key, and an empty key means every check passed. The length bounds are inclusive: 6 and
// 20 characters pass, 5 and 21 give "passwordlenleast6top20".
TEST(PasswordChecks, MemberCasesInTheirOrder) {
  struct Case {
    PasswordChangeInput input;
    std::string key;
  };
  const Case cases[] = {
      {{"", "secret01", "newpass1", "newpass1"}, ""},
      {{"", "SECRET01", "newpass1", "newpass1"}, "regpasswdwrong"},  // letter case counts
      {{"", "", "newpass1", "newpass1"}, "regpasswdwrong"},
      {{"", "secret01", "12345", "12345"}, "passwordlenleast6top20"},
      {{"", "secret01", "123456", "123456"}, ""},
      {{"", "secret01", std::string(20, 'x'), std::string(20, 'x')}, ""},
      {{"", "secret01", std::string(21, 'x'), std::string(21, 'x')}, "passwordlenleast6top20"},
      {{"", "secret01", "newpass1", "newpass2"}, "altercodenotequal"},
      {{"", "secret01", "secret01", "secret01"}, "newoldpasswordsame"},
      // The length comes before the comparison of the two new ones.
      {{"", "secret01", "short", "other"}, "passwordlenleast6top20"},
  };
  const LoginSession member = Member();
  for (const Case& c : cases) {
    EXPECT_EQ(CheckPasswordChange(member, c.input), c.key)
        << c.input.oldPassword << " / " << c.input.newPassword << " / " << c.input.confirmation;
  }
}

TEST(PasswordChecks, DealerCasesInTheirOrder) {
  const LoginSession dealer = Dealer();
  // Copied into a std::string so one value fills both the new password and the confirmation.
  const std::string reset = kDealerDefaultPassword;
  EXPECT_EQ(CheckPasswordChange(dealer, {"KS0100001", "dealer01pw", reset, reset}), "");
  // An empty field is first compared with the dealer's password.
  EXPECT_EQ(CheckPasswordChange(dealer, {"KS0100001", "", reset, reset}), "regpasswdwrong");
  // With no password in the session, the same empty old-password field gives "inputdealercode"
  // instead of "regpasswdwrong", so the check looks at the session before comparing.
  LoginSession without_password = dealer;
  without_password.password.clear();
  EXPECT_EQ(CheckPasswordChange(without_password, {"KS0100001", "", reset, reset}),
            "inputdealercode");
  // A dealer's own password may equal the default one; only members are held to differ.
  LoginSession same = dealer;
  same.password = reset;
  // Old, new and confirmation are the same text here; for a member this would give
  // "newoldpasswordsame".
  EXPECT_EQ(CheckPasswordChange(same, {"KS0100001", reset, reset, reset}), "");
}

// Letters and digits pass unchanged, while '&' becomes %26, '#' %23, space %20, '%' %25 and '='
// %3D, so the "KS01&x=1" serial stays one sn value instead of adding x=1. The member query takes
// the new password before the old one.
TEST(PasswordQueries, ValuesArePercentEncodedLettersAndDigitsUnchanged) {
  EXPECT_EQ(BuildMemberPasswordQuery(1001, "abcXYZ123", "secret01"),
            "memberID=1001&password=abcXYZ123&oldPassword=secret01");
  EXPECT_EQ(BuildMemberPasswordQuery(1001, "n3w&pass#1", "a b%c"),
            "memberID=1001&password=n3w%26pass%231&oldPassword=a%20b%25c");
  EXPECT_EQ(BuildDealerResetQuery(2001, "KS0100001"), "memberID=2001&sn=KS0100001");
  EXPECT_EQ(BuildDealerResetQuery(2001, "KS01&x=1"), "memberID=2001&sn=KS01%26x%3D1");
}

class PasswordServerTest : public ::testing::Test {
 protected:
  // Each test starts from its own copy of the example catalogue in dir_, which the server fixture
  // is built on.
  void SetUp() override { test::CopyExampleCatalogue(dir_.path()); }

  test::ScopedTmpDir tmp_;
  test::TempDir dir_{"kest-password"};
};

TEST_F(PasswordServerTest, MemberChangeWithSpecialCharactersLogsInAfterwards) {
  test::UpdateServerFixture server(dir_.path());
  const LoginSession member = Member();
  // The new password comes before the old one, and 0 is success. Logging in afterwards with the
  // same text, '&' and '#' included, shows it reached the server intact.
  EXPECT_EQ(ChangeMemberPassword(member, "n3w&pass#1", "secret01", server.access()), 0);
  LoginSession fresh;
  // value_or(kLoginNoAnswer) gives a missing answer its own value, so it can't pass as kLoginOk.
  EXPECT_EQ(Login(fresh, "workshop1", "n3w&pass#1", server.access()).value_or(kLoginNoAnswer),
            kLoginOk);
  EXPECT_EQ(Login(fresh, "workshop1", "secret01", server.access()).value_or(kLoginNoAnswer),
            kLoginWrongPassword);
}

TEST_F(PasswordServerTest, MemberCodesAndTheirMessages) {
  test::UpdateServerFixture server(dir_.path());
  const LoginSession member = Member();
  struct Case {
    const char* fault;  // nullptr: the real answer
    std::string oldPassword;
    std::string newPassword;
    int code;
    std::string key;
  };
  // A null fault takes the server's real answer: a wrong old password gives 4008, and a
  // 31-character new one gives 4009. "code:N" forces that code and "html404" an answer without
  // one, which ChangeMemberPassword returns as -1. Codes 4007 and 4008 share "regpasswdwrong",
  // while 4010 and -1 fall to "altercodefail".
  const Case cases[] = {
      {nullptr, "not-the-password", "newpass1", 4008, "regpasswdwrong"},
      {nullptr, "secret01", std::string(31, 'x'), 4009, "passwoldformaterror"},
      {"code:4007", "secret01", "newpass1", 4007, "regpasswdwrong"},
      {"code:4010", "secret01", "newpass1", 4010, "altercodefail"},
      {"html404", "secret01", "newpass1", -1, "altercodefail"},
  };
  for (const Case& c : cases) {
    // Cleared every round so a fault set for one case doesn't reach the next.
    server.ClearFaults();
    if (c.fault) server.SetFault("resetPassword", c.fault);
    int code = ChangeMemberPassword(member, c.newPassword, c.oldPassword, server.access());
    EXPECT_EQ(code, c.code) << (c.fault ? c.fault : c.oldPassword);
    EXPECT_EQ(MemberPasswordMessageKey(code), c.key);
  }
  // Every case above fails, so the success key of code 0 is checked on its own.
  EXPECT_EQ(MemberPasswordMessageKey(0), "altercodesucc");
}

TEST_F(PasswordServerTest, DealerCodesAndTheirMessages) {
  test::UpdateServerFixture server(dir_.path());
  struct Case {
    const char* what;
    LoginSession session;
    std::string serial;
    const char* fault;
    int code;
    std::string key;
  };
  // A member session sent to the dealer endpoint, which the server answers with 4055.
  LoginSession not_dealer = Member();
  // The first case really resets KS0100002, which the login at the end relies on. For the same
  // code, the dealer keys differ from the member ones: 4007 gives "userwrong" and 4008 gives
  // "dealercodeerror".
  const Case cases[] = {
      {"reset", Dealer(), "KS0100002", nullptr, 0, "altercodesucc"},
      {"not the dealer's scanner", Dealer(), "KS0999999", nullptr, 3007, "equipmenterror"},
      {"no workshop holds it", Dealer(), "KS0100003", nullptr, 4007, "userwrong"},
      {"not a dealer", not_dealer, "KS0100001", nullptr, 4055, "usernotdealer"},
      {"dealer password refused", Dealer(), "KS0100001", "code:4008", 4008, "dealercodeerror"},
      {"format", Dealer(), "KS0100001", "code:4009", 4009, "passwoldformaterror"},
      {"other code", Dealer(), "KS0100001", "code:4010", 4010, "altercodefail"},
      {"no answer", Dealer(), "KS0100001", "drop", -1, "altercodefail"},
  };
  for (const Case& c : cases) {
    server.ClearFaults();
    if (c.fault) server.SetFault("resetPasswordbytrader", c.fault);
    int code = ResetPasswordByDealer(c.session, c.serial, server.access());
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(DealerResetMessageKey(code), c.key) << c.what;
  }
  // The reset gave the workshop account of KS0100002 the default password.
  LoginSession fresh;
  EXPECT_EQ(
      Login(fresh, "workshop1", kDealerDefaultPassword, server.access()).value_or(kLoginNoAnswer),
      kLoginOk);
}

}  // namespace
}  // namespace kest
