// Login against the stand-in server: result codes and what each does to the session.

#include <gtest/gtest.h>

#include "server/login.h"
#include "tests/server/test_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server_fixture.h"

namespace kest {
namespace {

// Members are built in declaration order, so the scratch folder and catalogue exist before server_
// is started on the catalogue's path.
class LoginTest : public ::testing::Test {
 protected:
  // A session as an earlier successful login of workshop1 left it.
  LoginSession LoggedIn() {
    LoginSession session;
    // value_or(kLoginNoAnswer) turns an empty result into kLoginNoAnswer, so a call that produced
    // no code compares as no answer.
    EXPECT_EQ(Login(session, "workshop1", "secret01", server_.access()).value_or(kLoginNoAnswer),
              kLoginOk);
    return session;
  }

  test::ScopedTmpDir tmp_;
  test::TestCatalogueDir catalogue_;
  test::UpdateServerFixture server_{catalogue_.path()};
};

// dealer01's identity 2 makes IsDealer true; the current serial is SN-A, the first of the three it
// receives.
TEST_F(LoginTest, SuccessFillsTheSession) {
  LoginSession session;
  ASSERT_EQ(Login(session, "dealer01", "dealer01pw", server_.access()).value_or(kLoginNoAnswer),
            kLoginOk);
  EXPECT_EQ(session.memberID, 2001);
  EXPECT_EQ(session.identity, 2);
  EXPECT_TRUE(session.IsDealer());
  EXPECT_EQ(session.token.size(), 32u);
  EXPECT_EQ(session.serialNumbers, (std::vector<std::string>{"SN-A", "SN-B", "SN-D"}));
  EXPECT_EQ(session.currentSerial, "SN-A");
  EXPECT_EQ(session.account, "");  // the caller stores what was typed
}

// Every non-zero outcome after an earlier login: the code comes back, the serial numbers and
// the role are gone once an answer arrived, token and member stay.
TEST_F(LoginTest, FailuresKeepTokenAndMemberButClearSerialsOnceAnAnswerArrived) {
  // answer_arrived is false for drop and truncate, where no whole answer came and the session must
  // stay exactly as before. The other cases still count as arrived, including an HTML 404 and
  // bodies of the wrong shape. Codes without a name, like 777, come back unchanged, while -1
  // becomes kLoginNoAnswer.
  struct Case {
    const char* account;
    const char* password;
    const char* fault;  // on "login", or nullptr
    int32_t result;
    bool answer_arrived;
  } cases[] = {
      {"workshop1", "wrong", nullptr, kLoginWrongPassword, true},
      {"", "", nullptr, kLoginWrongPassword, true},
      {"blocked1", "blocked1pw", nullptr, kLoginSerialError, true},
      {"workshop1", "secret01", "code:50000", kLoginServerBusy, true},
      {"workshop1", "secret01", "code:-1", kLoginNoAnswer, true},
      {"workshop1", "secret01", "code:777", 777, true},
      {"workshop1", "secret01", "html404", kLoginNoAnswer, true},
      {"workshop1", "secret01", "body:{\"code\": \"0\"}", kLoginNoAnswer, true},
      {"workshop1", "secret01", "body:{\"code\": 0, \"data\": 5}", kLoginNoAnswer, true},
      {"workshop1", "secret01", "drop", kLoginNoAnswer, false},
      {"workshop1", "secret01", "truncate", kLoginNoAnswer, false},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh login of workshop1 (member 1001, identity 1, serial SN-A), so
    // no case's changes carry into the next.
    LoginSession session = LoggedIn();
    LoginSession before = session;
    if (c.fault) server_.SetFault("login", c.fault);
    EXPECT_EQ(Login(session, c.account, c.password, server_.access()).value_or(kLoginNoAnswer),
              c.result)
        << c.account << " " << c.fault;
    // Faults are cleared right after the call so the next case's LoggedIn login succeeds.
    server_.ClearFaults();
    EXPECT_EQ(session.token, before.token);
    EXPECT_EQ(session.memberID, 1001);
    EXPECT_EQ(session.currentSerial, "SN-A");
    if (c.answer_arrived) {
      EXPECT_TRUE(session.serialNumbers.empty()) << c.fault;
      EXPECT_EQ(session.identity, 0);
    } else {
      EXPECT_EQ(session.serialNumbers, before.serialNumbers) << c.fault;
      EXPECT_EQ(session.identity, 1);
    }
  }
}

// nosns01 gets no serials: a fresh session's current serial stays "", and one that had SN-A keeps
// it, while memberID still changes to 1003.
TEST_F(LoginTest, EmptySerialListKeepsTheCurrentSerial) {
  LoginSession fresh;
  ASSERT_EQ(Login(fresh, "nosns01", "nosns01pw", server_.access()).value_or(kLoginNoAnswer),
            kLoginOk);
  EXPECT_TRUE(fresh.serialNumbers.empty());
  EXPECT_EQ(fresh.currentSerial, "");

  LoginSession session = LoggedIn();
  ASSERT_EQ(Login(session, "nosns01", "nosns01pw", server_.access()).value_or(kLoginNoAnswer),
            kLoginOk);
  EXPECT_EQ(session.memberID, 1003);
  EXPECT_TRUE(session.serialNumbers.empty());
  EXPECT_EQ(session.currentSerial, "SN-A");
}

// Both fields go out as UTF-8, percent-encoded byte by byte, and even '.' becomes %2E. The server
// is new for each test, so this login is its only request.
TEST_F(LoginTest, NonAsciiAccountIsSentPercentEncodedUtf8) {
  LoginSession session;
  ASSERT_EQ(Login(session, "jürgen.müller", "pässwört", server_.access()).value_or(kLoginNoAnswer),
            kLoginOk);
  EXPECT_EQ(session.memberID, 1002);
  auto requests = server_.server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target,
            "/autodown/login?memberAccount=j%C3%BCrgen%2Em%C3%BCller&password=p%C3%A4ssw%C3%B6rt");
}

// A login as another account replaces token, member, identity and serials, and the current serial
// moves to SN-C.
TEST_F(LoginTest, SecondLoginReplacesTheFirst) {
  LoginSession session = LoggedIn();
  std::string first_token = session.token;
  ASSERT_EQ(Login(session, "jürgen.müller", "pässwört", server_.access()).value_or(kLoginNoAnswer),
            kLoginOk);
  EXPECT_EQ(session.memberID, 1002);
  EXPECT_NE(session.token, first_token);
  EXPECT_EQ(session.identity, 1);
  EXPECT_EQ(session.serialNumbers, std::vector<std::string>{"SN-C"});
  EXPECT_EQ(session.currentSerial, "SN-C");
}

// Bodies are injected through the "body:" fault. Wrong-shaped parts read as empty and the login
// still returns 0: sns that is no list gives no serials, non-text entries are dropped, and
// memberID as text, beyond int32 or under a non-object user gives 0. Only a code that is no number
// or data that is no object yields kLoginNoAnswer, and then memberID keeps LoggedIn's 1001.
TEST_F(LoginTest, AnswersOfTheWrongShapeNeverThrow) {
  struct Case {
    const char* body;
    int32_t result;
    std::vector<std::string> serials;
    int32_t member_id;
  } cases[] = {
      // sns as an object or with non-text entries: no serial numbers, login stands
      {R"({"code":0,"data":{"token":"t","sns":{"a":"SN-1"},"user":{"memberID":5}}})", 0, {}, 5},
      {R"({"code":0,"data":{"token":"t","sns":["SN-1",7,null,{}],"user":{"memberID":5}}})", 0,
       {"SN-1"}, 5},
      // user of the wrong type, memberID as text or out of range: 0
      {R"({"code":0,"data":{"token":"t","sns":[],"user":[1]}})", 0, {}, 0},
      {R"({"code":0,"data":{"token":5,"sns":[],"user":{"memberID":"5","identity":"2"}}})", 0,
       {}, 0},
      {R"({"code":0,"data":{"user":{"memberID":99999999999}}})", 0, {}, 0},
      {R"({"code":[0]})", kLoginNoAnswer, {}, 1001},
      {R"({"code":0,"data":"ok"})", kLoginNoAnswer, {}, 1001},
  };
  for (const Case& c : cases) {
    // Cleared before LoggedIn, or the previous case's body fault would answer that login too.
    server_.ClearFaults();
    LoginSession session = LoggedIn();
    server_.SetFault("login", std::string("body:") + c.body);
    EXPECT_EQ(Login(session, "a", "b", server_.access()).value_or(kLoginNoAnswer), c.result)
        << c.body;
    EXPECT_EQ(session.serialNumbers, c.serials) << c.body;
    EXPECT_EQ(session.memberID, c.member_id) << c.body;
    EXPECT_EQ(session.identity, 0) << c.body;
  }
}

}  // namespace
}  // namespace kest
