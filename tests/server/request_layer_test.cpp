// The request layer against the stand-in server over real HTTP on loopback: URL building, the
// percent encoding, the outcomes of ServerGet and the answer files they leave (none).

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "server/http_get.h"
#include "server/json_read.h"
#include "server/login.h"
#include "server/server_get.h"
#include "server/url_encode.h"
#include "settings/option_file.h"
#include "tests/server/test_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server_fixture.h"

namespace kest {
namespace {

using test::TempDir;

// Entry names in the folder without "." and "..", in readdir order; a folder that cannot be opened
// yields an empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
  // Binding to port 0 lets the kernel pick a free loopback port, read back with getsockname. The
  // socket is closed without ever listening, so a connection to that port finds nothing.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // sin_port is in network byte order; ntohs turns it into the number used in the URL.
  return ntohs(addr.sin_port);
}

// Records a test failure when the outcome is an Answer, and then returns TransportFailed so the
// caller's own comparison still runs.
NoAnswerReason ReasonOf(const ServerOutcome& outcome) {
  const auto* none = std::get_if<NoAnswer>(&outcome);
  EXPECT_NE(none, nullptr) << "expected no answer";
  return none ? none->reason : NoAnswerReason::TransportFailed;
}

// Only ASCII letters and digits stay as they are. Every other byte becomes %XX in upper-case hex,
// '-', '.', '_' and '~' included.
TEST(UrlEncodeUtf8, EncodesAllButLettersAndDigits) {
  struct Case {
    std::string text, encoded;
  } cases[] = {
      {"a b", "a%20b"},
      {"\xC3\xA4", "%C3%A4"},  // ä
      {"x-y.z", "x%2Dy%2Ez"},
      {"AZaz09", "AZaz09"},
      {"_~+&=%/?#", "%5F%7E%2B%26%3D%25%2F%3F%23"},
      {"\xE4\xB8\xAD", "%E4%B8%AD"},  // 中
      {"a\r\nb\t", "a%0D%0Ab%09"},    // never a raw line break in the request line
      {"\xFF", "%EF%BF%BD"},          // malformed input goes out as U+FFFD
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlEncodeUtf8(c.text), c.encoded) << c.text;
}

// The limit counts input bytes: 256 'a' pass unchanged, 257 give the empty string.
TEST(UrlEncodeUtf8, TextsAboveTheLimitEncodeAsEmpty) {
  EXPECT_EQ(UrlEncodeUtf8(std::string(256, 'a')), std::string(256, 'a'));
  EXPECT_EQ(UrlEncodeUtf8(std::string(257, 'a')), "");
  // 128 two-byte characters are 256 bytes; one more is over, though only 129 characters.
  std::string umlauts;
  for (int i = 0; i < 128; ++i) umlauts += "\xC3\xA4";
  // Each two-byte character encodes as two %XX triples, six characters, so 128 of them give 768 =
  // 256 * 3.
  EXPECT_EQ(UrlEncodeUtf8(umlauts).size(), 256u * 3);
  EXPECT_EQ(UrlEncodeUtf8(umlauts + "\xC3\xA4"), "");
}

// The scheme test is a plain search for "http" anywhere in the base. The base is joined to the
// path as written, so a trailing slash gives "//".
TEST(BuildRequestUrl, AddsTheSchemeOnlyWhenHttpIsMissing) {
  struct Case {
    std::string base, url;
  } cases[] = {
      {"127.0.0.1:47080", "http://127.0.0.1:47080/autodown/login?a=1"},
      {"http://h:1", "http://h:1/autodown/login?a=1"},
      {"https://h", "https://h/autodown/login?a=1"},
      {"myhttphost", "myhttphost/autodown/login?a=1"},   // "http" anywhere counts
      {"http://h/", "http://h//autodown/login?a=1"},     // no normalisation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildRequestUrl(c.base, "/autodown/login?", "a=1"), c.url) << c.base;
  }
}

// ServerGet runs against the fixture server on loopback; after each request the tests list tmp_ to
// see that no answer file stayed.
class ServerGetTest : public ::testing::Test {
 protected:
  test::ScopedTmpDir tmp_;  // answer files land here, so a leftover is visible
  test::TestCatalogueDir catalogue_;
  test::UpdateServerFixture server_{catalogue_.path()};
};

TEST_F(ServerGetTest, BareHostAndPortReachesTheServer) {
  const ServerAccess bare{"127.0.0.1:" + std::to_string(server_.port()), {}};
  LoginData data;
  ServerOutcome outcome =
      ServerGet(bare, kLoginEndpoint, "memberAccount=workshop1&password=secret01", nullptr,
                [&data](json::Value& value) { ReadLoginData(value, data); });
  const Answer* answer = AsAnswer(outcome);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->status, 0);
  EXPECT_EQ(data.user.memberID, 1001);
}

// Login takes its status from "code"; the language list fault "code:1" comes back as status 1; an
// object with no status member is status 0.
TEST_F(ServerGetTest, StatusComesFromCodeOrFromReaderForTheLanguageList) {
  server_.SetFault("login", "code:4000");
  const Answer* login = nullptr;
  ServerOutcome a = ServerGet(server_.access(), kLoginEndpoint, "memberAccount=x&password=y");
  ASSERT_NE(login = AsAnswer(a), nullptr);
  EXPECT_EQ(login->status, 4000);

  server_.SetFault("listlang", "code:1");
  ServerOutcome b =
      ServerGet(server_.access(), kListLangEndpoint, "token=x&sns=SN-A&lang=en&memberID=1");
  ASSERT_NE(AsAnswer(b), nullptr);
  EXPECT_EQ(AsAnswer(b)->status, 1);

  server_.SetFault("login", "body:{\"data\": 5}");  // no status member: success
  ServerOutcome c = ServerGet(server_.access(), kLoginEndpoint, "");
  ASSERT_NE(AsAnswer(c), nullptr);
  EXPECT_EQ(AsAnswer(c)->status, 0);
}

// Each failure also says which request failed and why, without the query (it carries the
// password here).
TEST_F(ServerGetTest, UnusableAnswersAreNoAnswerAndLeaveNoFileBehind) {
  // NotJson means bytes arrived but gave no usable object, so AnswerArrived is true.
  // TransportFailed means the transfer itself broke, and AnswerArrived is false.
  struct Case {
    const char* fault;
    NoAnswerReason reason;
    const char* why;
  } cases[] = {
      {"html404", NoAnswerReason::NotJson, "HTTP 404, no JSON answer"},  // no error code
      {"notjson", NoAnswerReason::NotJson, ": no JSON answer"},
      {"body:[1, 2]", NoAnswerReason::NotJson, "no JSON object"},
      {"body:{\"code\": \"0\"}", NoAnswerReason::NotJson, "status is no integer"},
      {"body:{\"code\": 1.5}", NoAnswerReason::NotJson, "status is no integer"},
      {"truncate", NoAnswerReason::TransportFailed, "transfer closed"},
      {"drop", NoAnswerReason::TransportFailed, "Empty reply from server"},
  };
  for (const Case& c : cases) {
    server_.SetFault("login", c.fault);
    ServerOutcome outcome =
        ServerGet(server_.access(), kLoginEndpoint, "memberAccount=workshop1&password=secret01");
    EXPECT_EQ(ReasonOf(outcome), c.reason) << c.fault;
    EXPECT_EQ(AnswerArrived(outcome), c.reason == NoAnswerReason::NotJson) << c.fault;
    EXPECT_EQ(FilesIn(tmp_.path()), std::vector<std::string>{}) << c.fault;
    std::string why = DescribeFailure(kLoginEndpoint, outcome);
    // The description starts with the endpoint path and must never contain the query, which here
    // carries the password.
    EXPECT_EQ(why.find("/autodown/login: "), 0u) << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(why.find("secret01"), std::string::npos) << why;
  }
  // With the faults cleared a normal login answers, and it too leaves no file.
  server_.ClearFaults();
  EXPECT_NE(AsAnswer(ServerGet(server_.access(), kLoginEndpoint, "memberAccount=a&password=b")),
            nullptr);
  EXPECT_EQ(FilesIn(tmp_.path()), std::vector<std::string>{});
}

TEST_F(ServerGetTest, HostileNestingIsNotJsonAndDoesNotThrow) {
  // A hundred thousand nested opening brackets must come back as NotJson, without an exception
  // escaping ServerGet.
  std::string deep = "body:{\"code\": 0, \"data\": " + std::string(100000, '[') + "}";
  server_.SetFault("login", deep);
  EXPECT_EQ(ReasonOf(ServerGet(server_.access(), kLoginEndpoint, "")), NoAnswerReason::NotJson);
}

TEST_F(ServerGetTest, AnswerAboveTheBoundIsRefusedUnparsed) {
  // The body `{"code": 0}` is 11 bytes, so this answer is kMaxAnswerBytes + 11 and is refused. The
  // second body is kMaxAnswerBytes - 89 and is parsed.
  std::string padding(kMaxAnswerBytes, ' ');
  server_.SetFault("login", "body:{\"code\": 0}" + padding);
  ServerOutcome outcome = ServerGet(server_.access(), kLoginEndpoint, "");
  EXPECT_EQ(ReasonOf(outcome), NoAnswerReason::NotJson);
  EXPECT_EQ(FilesIn(tmp_.path()), std::vector<std::string>{});

  server_.SetFault("login", "body:{\"code\": 7}" + padding.substr(100));
  ServerOutcome below = ServerGet(server_.access(), kLoginEndpoint, "");
  ASSERT_NE(AsAnswer(below), nullptr);
  EXPECT_EQ(AsAnswer(below)->status, 7);
  // A parsed non-zero status is still described as a failure that names the code.
  EXPECT_EQ(DescribeFailure(kLoginEndpoint, below), "/autodown/login: the server answered code 7");
}

// A refused connection is a transport failure; the description keeps the transport's own "Couldn't
// connect" text.
TEST(ServerGetTransport, RefusedConnectionIsTransportFailure) {
  test::ScopedTmpDir tmp;
  const ServerAccess closed{"http://127.0.0.1:" + std::to_string(ClosedPort()), {}};
  ServerOutcome outcome = ServerGet(closed, kLoginEndpoint, "memberAccount=a&password=b");
  EXPECT_EQ(ReasonOf(outcome), NoAnswerReason::TransportFailed);
  EXPECT_NE(DescribeFailure(kLoginEndpoint, outcome).find("Couldn't connect"), std::string::npos)
      << DescribeFailure(kLoginEndpoint, outcome);
  EXPECT_EQ(FilesIn(tmp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kest
