// The stand-in update server, driven through the program's own request layer over loopback:
// the example catalogue, the answers the update and account pages rely on, account changes
// and their persistence, the files its answers point to, and fault parsing.

#include <gtest/gtest.h>
#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "server/http_get.h"
#include "server/login.h"
#include "server/server_get.h"
#include "settings/option_file.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server_fixture.h"
#include "tools/update-server/catalogue.h"
#include "tools/update-server/fault.h"
#include "tools/update-server/json_document.h"
#include "tools/update-server/validators.h"

namespace kest {
namespace {

using update_server::FaultKind;
namespace json = update_server::json;

// One GET as the program's transport (libcurl) makes it, with `headers` ("Name: value"): the
// status, the body and the headers (names in lower case).
struct Reply {
  // Stays 0 when curl_easy_perform fails.
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  // Takes the name in lower case; a missing header gives an empty string.
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

Reply CurlGet(const std::string& url, const std::vector<std::string>& headers) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  // An empty proxy makes libcurl ignore proxy variables in the environment, so loopback requests
  // go direct.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  using Sink = size_t (*)(char*, size_t, size_t, void*);
  Sink body = [](char* data, size_t size, size_t n, void* user) {
    static_cast<Reply*>(user)->body.append(data, size * n);
    // Returning fewer bytes than given would make libcurl abort the transfer.
    return size * n;
  };
  // Called once per header line, the status line and the closing blank line included. Lines
  // without a colon are skipped, and a repeated header keeps its last value.
  Sink header = [](char* data, size_t size, size_t n, void* user) {
    const std::string line(data, size * n);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      static_cast<Reply*>(user)->headers[ToLowerAscii(line.substr(0, colon))] =
          Trim(line.substr(colon + 1));
    }
    return size * n;
  };
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  }
  // The header list has to outlive the transfer, so it is freed only after curl_easy_perform.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

// The members are built in order: the environment, then the catalogue copy, then the server on
// that copy. They are destroyed in reverse, so the server stops before its folder is removed.
class UpdateServerTest : public ::testing::Test {
 protected:
  struct ExampleCopy {
    // The copy is made while the members are being built, before server_ starts on the folder; a
    // plain TempDir member would still be empty then.
    ExampleCopy() { test::CopyExampleCatalogue(dir.path()); }
    test::TempDir dir;
  };

  // The status of one request, as the program reads it, and its whole answer as the
  // stand-in's own documents hold it; -100 when no answer came.
  std::pair<int, Json::Value> Ask(const Endpoint& endpoint, const std::string& query) {
    // One answer file in the test's folder, overwritten by each call.
    const std::string file = tmp_.path() + "/answer";
    if (!HttpGetToFile(BuildRequestUrl(at_.url, endpoint.path, query), file, at_.limits).ok()) {
      return {-100, Json::Value()};
    }
    const std::string text = test::ReadFile(file);
    const ServerOutcome outcome = ReadAnswer(text, endpoint.path);
    const Answer* answer = AsAnswer(outcome);
    Expected<Json::Value> root = json::ParseText(text);
    if (!answer || !root) return {-100, Json::Value()};
    return {answer->status, *root};
  }

  LoginSession LogIn(const std::string& account, const std::string& password) {
    LoginSession session;
    // value_or turns a missing result into a failing comparison. EXPECT lets the test go on with
    // an empty session, whose token the later requests then carry.
    EXPECT_EQ(Login(session, account, password, at_).value_or(kLoginNoAnswer), kLoginOk) << account;
    return session;
  }

  test::ScopedTmpDir tmp_;
  ExampleCopy example_;
  test::UpdateServerFixture server_{example_.dir.path()};
  // Reassigned when a test restarts the server, so Ask and LogIn follow it.
  ServerAccess at_ = server_.access();  // where Ask and LogIn go
};

TEST_F(UpdateServerTest, ExampleCatalogueNamesOnlyFilesItHas) {
  update_server::Catalogue catalogue;
  std::string warnings;
  ASSERT_TRUE(catalogue.Load(example_.dir.path(), &warnings));
  EXPECT_EQ(warnings, "");
}

TEST_F(UpdateServerTest, CatalogueAnswersLeadToThePackageBytes) {
  LoginSession s = LogIn("workshop1", "secret01");
  auto [code, cars] = Ask(kListInfoEndpoint,
                          "token=" + s.token + "&sns=KS0100001&langId=1&region=2");
  ASSERT_EQ(code, 0);
  const Json::Value& list = json::ReadArray(cars, "data");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(json::ReadString(list[0], "carKindName"), "Audi");
  EXPECT_EQ(json::ReadString(list[0], "path"), "AUDI");
  // Index 1: the test expects Audi's second file to be its newest.
  const Json::Value& newest = json::ReadArray(list[0], "carKindFiles")[1];
  EXPECT_EQ(json::ReadString(newest, "version"), "V10.20");
  EXPECT_EQ(json::ReadString(newest, "publishTime"), "2019-04-01");

  auto [url_code, url] = Ask(kGetDownloadUrlEndpoint,
                             "path=" + json::ReadString(newest, "path") + "&region=2");
  ASSERT_EQ(url_code, 0);
  EXPECT_EQ(json::ReadString(url, "data"),
            server_.url() + "/files/packages/audi_V10.20_en.7z");
  test::TempDir out;
  // The download URL is fetched with default limits, and the bytes must equal the package in the
  // catalogue folder.
  ASSERT_TRUE(HttpGetToFile(json::ReadString(url, "data"), out / "p.7z", {}));
  EXPECT_EQ(test::ReadFile(out / "p.7z"),
            test::ReadFile(example_.dir / "packages/audi_V10.20_en.7z"));

  auto [items_code, items] = Ask(kGetFile4MemberEndpoint,
                                 "token=" + s.token +
                                     "&sns=KS0100001&fileFolderType=0&region=2&langId=2");
  ASSERT_EQ(items_code, 0);
  ASSERT_EQ(json::ReadArray(items, "data").size(), 1u);  // the German list: system only
  EXPECT_EQ(json::ReadInt(json::ReadArray(items, "data")[0], "productInfoID"), 7);
}

TEST_F(UpdateServerTest, ConfigurationAndCustomFilesAreServed) {
  auto [code, config] = Ask(kGetMenuConfigEndpoint, "productInfoID=7&region=2&lang=de");
  ASSERT_EQ(code, 0);
  test::TempDir out;
  ASSERT_TRUE(HttpGetToFile(json::ReadString(config, "data"), out / "config.xml", {}));
  EXPECT_EQ(test::ReadFile(out / "config.xml"),
            test::ReadFile(example_.dir / "config/menu_de.xml"));
  // No French menu configuration exists for product 7.
  EXPECT_EQ(Ask(kGetMenuConfigEndpoint, "productInfoID=7&region=2&lang=fr").first,
            update_server::kCodeNoMenuConfig);

  auto [custom_code, custom] = Ask(kDownCustomEndpoint, "sn=KS0100001&region=2");
  ASSERT_EQ(custom_code, 0);
  // data maps a path on the card to the URL of the scanner's custom file.
  EXPECT_EQ(json::ReadString(json::ReadObject(custom, "data"), "sys/custom/dealer.ini"),
            server_.url() + "/files/custom/KS0100001/dealer.ini");
  // KS0100002 has no custom files: an empty object, not an error.
  EXPECT_EQ(json::ReadObject(Ask(kDownCustomEndpoint, "sn=KS0100002&region=2").second, "data")
                .size(),
            0u);
}

TEST_F(UpdateServerTest, OnlyFilesTheCatalogueNamesAreServed) {
  // The catalogue itself, a folder, a literal ".." and a percent-encoded ".." must all get the 404
  // page.
  for (const char* path : {"catalogue.json", "packages", "packages/../catalogue.json",
                           "packages/%2E%2E/catalogue.json"}) {
    test::TempDir out;
    // The fetch itself succeeds, so the 404 is checked in the body.
    ASSERT_TRUE(HttpGetToFile(server_.url() + "/files/" + path, out / "f", {})) << path;
    EXPECT_NE(test::ReadFile(out / "f").find("404 Not Found"), std::string::npos) << path;
  }
}

// A workshop's caching proxy and the program's own package cache rely on these answers: the
// validators on every file, 304 for a condition that holds, the whole file for a range of
// another version, and account answers that no cache keeps. The access log counts each.
TEST_F(UpdateServerTest, FilesAnswerAsACacheableOriginAndEveryRequestIsLogged) {
  const std::string log = tmp_.path() + "/access.log";
  ASSERT_TRUE(server_.server().SetAccessLog(log));
  const std::string path = "/files/packages/audi_V10.20_en.7z";
  const std::string url = server_.url() + path;
  // The file's own size, the length of every full answer below.
  const size_t size = test::ReadFile(example_.dir / "packages/audi_V10.20_en.7z").size();
  const Reply plain = CurlGet(url, {});
  ASSERT_EQ(plain.status, 200);
  const std::string etag = plain.Header("etag");
  const std::string modified = plain.Header("last-modified");
  // A strong validator begins with a quote.
  ASSERT_EQ(etag.front(), '"');
  ASSERT_TRUE(update_server::ParseHttpDate(modified)) << modified;
  EXPECT_EQ(plain.Header("cache-control"), "public, max-age=3600");
  EXPECT_TRUE(update_server::ParseHttpDate(plain.Header("date")));
  // A date before the file's Last-Modified, so the file counts as modified since then.
  const std::string older = update_server::HttpDate(*update_server::ParseHttpDate(modified) - 1);

  struct Case {
    std::vector<std::string> headers;
    long status;
    size_t body;
  };
  // Each case gives its request headers, the expected status and the body length. The cases cover
  // If-None-Match alone and together with If-Modified-Since, an unparsable date such as
  // "yesterday" that is ignored, and If-Range with a matching or mismatching validator.
  const Case cases[] = {
      {{"If-None-Match: " + etag}, 304, 0},
      {{"If-None-Match: \"other\", W/" + etag}, 304, 0},  // a list, weakly compared
      {{"If-None-Match: *"}, 304, 0},
      {{"If-None-Match: \"other\""}, 200, size},
      // If-None-Match decides alone when both come.
      {{"If-None-Match: \"other\"", "If-Modified-Since: " + modified}, 200, size},
      {{"If-Modified-Since: " + modified}, 304, 0},
      {{"If-Modified-Since: " + older}, 200, size},
      {{"If-Modified-Since: yesterday"}, 200, size},
      {{"Range: bytes=0-9", "If-Range: " + etag}, 206, 10},
      {{"Range: bytes=0-9", "If-Range: " + modified}, 206, 10},
      {{"Range: bytes=0-9", "If-Range: \"other\""}, 200, size},
      {{"Range: bytes=0-9", "If-Range: " + older}, 200, size},
  };
  // The line for the plain fetch above; each case adds its status and body length.
  std::string expected_log = "GET " + path + " 200 " + std::to_string(size) + "\n";
  for (const Case& c : cases) {
    const std::string name = c.headers.front() + " " + c.headers.back();
    const Reply answer = CurlGet(url, c.headers);
    EXPECT_EQ(answer.status, c.status) << name;
    EXPECT_EQ(answer.body.size(), c.body) << name;
    // Every answer carries the validator, 304 included.
    EXPECT_EQ(answer.Header("etag"), etag) << name;
    // A 304 tells the length of the file the client holds: a cache that takes its headers
    // over keeps the right one.
    if (c.status == 304) {
      EXPECT_EQ(answer.Header("content-length"), std::to_string(size));
    }
    expected_log += "GET " + path + " " + std::to_string(c.status) + " " +
                    std::to_string(c.body) + "\n";
  }

  const Reply login =
      CurlGet(server_.url() + "/autodown/login?memberAccount=workshop1&password=secret01", {});
  // Account answers must never be cached and carry no validator.
  EXPECT_EQ(login.Header("cache-control"), "private, no-store");
  EXPECT_EQ(login.Header("etag"), "");
  expected_log += "GET /autodown/login 200 " + std::to_string(login.body.size()) + "\n";
  // A line follows its answer, and an answer on a new connection (the server ends one after
  // five requests) may be logged before the last one of the old: compare them sorted.
  auto sorted = [](const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // The log line is written after the answer, so the log is polled until it matches.
  ASSERT_TRUE(
      test::WaitUntil([&] { return sorted(test::ReadFile(log)) == sorted(expected_log); }))
      << test::ReadFile(log);
}

TEST_F(UpdateServerTest, TokenAndSerialAreChecked) {
  LoginSession s = LogIn("workshop1", "secret01");
  struct Case {
    std::string token, sn;
    int code;
  } cases[] = {
      {s.token, "KS0100002", 0},
      {"", "KS0100001", update_server::kCodeBadToken},
      {"feedbeef", "KS0100001", update_server::kCodeBadToken},
      {s.token, "KS0100003", 3007},  // the dealer's scanner, not this member's
  };
  for (const Case& c : cases) {
    std::string q = "token=" + c.token + "&sns=" + c.sn;
    // The same token and serial check is expected on all three endpoints.
    EXPECT_EQ(Ask(kListInfoEndpoint, q + "&langId=1&region=2").first, c.code) << c.sn;
    EXPECT_EQ(Ask(kGetFile4MemberEndpoint, q + "&fileFolderType=0&region=2&langId=1").first,
              c.code);
    EXPECT_EQ(Ask(kListLangEndpoint, q + "&lang=en&memberID=1001").first, c.code);
  }
}

TEST_F(UpdateServerTest, UserChangesAreCheckedKeptAndWrittenBack) {
  struct Case {
    std::string query;
    int code;
  } cases[] = {
      {"memberID=999&phone=1", 4007},
      {"memberID=1001&memberAccount=short", 4051},
      {"memberID=1001&memberAccount=" + std::string(21, 'a'), 4051},
      {"memberID=1001&memberAccount=dealer01", 4004},
      {"memberID=1001&email=nobody.example.com", 4050},
      {"memberID=1001&memberAccount=workshop1", 0},  // its own name is no clash
      {"memberID=1001&memberAccount=werkstatt%C3%A4&phone=%2B49%201&email=%40", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(kUpdateUserEndpoint, c.query).first, c.code) << c.query;
  }

  // Kept across a restart: the change is in catalogue.json.
  server_.server().Stop();
  update_server::UpdateServer restarted;
  ASSERT_TRUE(restarted.Start(example_.dir.path()));
  // Ask and Login now reach the restarted server.
  at_ = {restarted.BaseUrl(), {}};
  LoginSession s;
  ASSERT_EQ(Login(s, "werkstattä", "secret01", at_).value_or(kLoginNoAnswer), kLoginOk);
  auto [code, answer] = Ask(kLoginEndpoint, "memberAccount=werkstatt%C3%A4&password=secret01");
  const Json::Value& user = json::ReadObject(json::ReadObject(answer, "data"), "user");
  EXPECT_EQ(json::ReadString(user, "phone"), "+49 1");
  EXPECT_EQ(json::ReadString(user, "email"), "@");
  EXPECT_EQ(json::ReadString(user, "address"), "1 Main Street");  // not sent: unchanged
  // The old account name no longer logs in.
  EXPECT_EQ(Login(s, "workshop1", "secret01", at_).value_or(kLoginNoAnswer), kLoginWrongPassword);
}

TEST_F(UpdateServerTest, MemberPasswordChange) {
  struct Case {
    std::string query;
    int code;
  } cases[] = {
      {"memberID=999&password=newpass1&oldPassword=secret01", 4007},
      {"memberID=1001&password=newpass1&oldPassword=wrong", 4008},
      {"memberID=1001&password=12345&oldPassword=secret01", 4009},
      {"memberID=1001&password=" + std::string(31, 'p') + "&oldPassword=secret01", 4009},
      {"memberID=1001&password=newpass1&oldPassword=secret01", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(kResetPasswordEndpoint, c.query).first, c.code) << c.query;
  }
  LoginSession s;
  EXPECT_EQ(Login(s, "workshop1", "secret01", at_).value_or(kLoginNoAnswer), kLoginWrongPassword);
  EXPECT_EQ(Login(s, "workshop1", "newpass1", at_).value_or(kLoginNoAnswer), kLoginOk);
  // The new password is written back to catalogue.json as plain text.
  EXPECT_NE(test::ReadFile(example_.dir / "catalogue.json").find("newpass1"), std::string::npos);
}

TEST_F(UpdateServerTest, DealerResetsTheScannerOwnersPassword) {
  struct Case {
    std::string query;
    int code;
  } cases[] = {
      {"memberID=999&sn=KS0100001", 4007},
      {"memberID=1001&sn=KS0100001", 4055},  // a workshop is no dealer
      {"memberID=2001&sn=KS9999999", 3007},  // not one of the dealer's scanners
      {"memberID=2001&sn=KS0100003", 4007},  // no workshop account holds it
      {"memberID=2001&sn=KS0100002", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(kResetPasswordByTraderEndpoint, c.query).first, c.code) << c.query;
  }
  LoginSession s;
  // After the dealer's reset, the workshop logs in with the dealer default password, and the
  // dealer's own login is unchanged.
  EXPECT_EQ(
      Login(s, "workshop1", update_server::kDealerDefaultPassword, at_).value_or(kLoginNoAnswer),
      kLoginOk);
  EXPECT_EQ(Login(s, "dealer01", "dealer01pw", at_).value_or(kLoginNoAnswer), kLoginOk);
}

TEST_F(UpdateServerTest, FaultsApplyPerEndpointAndToEverything) {
  // A code fault on listinfo alone: login still gives its own 4000 for unknown credentials.
  server_.SetFault("listinfo", "code:77");
  EXPECT_EQ(Ask(kListInfoEndpoint, "").first, 77);
  EXPECT_EQ(Ask(kLoginEndpoint, "memberAccount=x&password=y").first, 4000);
  // "*" reaches every endpoint: the login answer is no longer JSON, and Ask gives -100.
  server_.SetFault("*", "notjson");
  EXPECT_EQ(Ask(kLoginEndpoint, "memberAccount=x&password=y").first, -100);
  // The faulted request is counted too.
  EXPECT_EQ(server_.server().RequestCount("login"), 2u);
}

// A port another server listens on is refused with the reason, and the first server keeps
// every connection; once it is stopped, the port is free again at once (its connections'
// TIME_WAIT does not hold it), and port 0 still finds a free one.
TEST_F(UpdateServerTest, APortInUseIsRefused) {
  const int port = server_.port();
  update_server::UpdateServer second;
  // The same port as the running server must fail with a message that names it.
  Expected<int> bound = second.Start(example_.dir.path(), "127.0.0.1", port);
  ASSERT_FALSE(bound.ok());
  EXPECT_EQ(bound.error().message, "cannot listen on 127.0.0.1:" + std::to_string(port) +
                                       ": the port is in use (another server listens there)");
  // Six requests: more than one connection's five, so the first server is shown to serve past a
  // reconnect.
  for (int i = 0; i < 6; ++i) Ask(kLoginEndpoint, "memberAccount=x&password=y");
  EXPECT_EQ(server_.server().RequestCount("login"), 6u);

  server_.server().Stop();
  // Right after Stop the same port binds again.
  bound = second.Start(example_.dir.path(), "127.0.0.1", port);
  ASSERT_TRUE(bound.ok()) << bound.error().message;
  EXPECT_EQ(*bound, port);
  update_server::UpdateServer third;
  bound = third.Start(example_.dir.path(), "127.0.0.1", 0);
  ASSERT_TRUE(bound.ok()) << bound.error().message;
  // With the port held by the second server, port 0 finds another one.
  EXPECT_NE(*bound, port);
}

// A file is no JSON answer: "code:N" on the files answers with the HTTP status N, also when
// it comes through "*" (a status an HTTP answer cannot carry leaves the files alone there).
TEST_F(UpdateServerTest, CodeFaultsAnswerFilesWithThatHttpStatus) {
  const std::string file = server_.url() + "/files/config/menu_de.xml";
  struct Case {
    const char* endpoint;
    const char* fault;
    const char* failure;  // empty: the file arrives
  } cases[] = {
      {"files", "code:503", ": HTTP 503"},
      {"files", "code:404", ": HTTP 404"},
      {"*", "code:500", ": HTTP 500"},
      {"*", "code:77", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.endpoint) + "=" + c.fault);
    // Faults are cleared each round so that cases do not stack.
    server_.ClearFaults();
    server_.SetFault(c.endpoint, c.fault);
    test::TempDir out;
    const Status got = HttpDownloadFile(file, out / "menu.xml", {});
    EXPECT_EQ(got.ok(), *c.failure == '\0');
    // The failure message is the URL followed by ": HTTP N".
    EXPECT_EQ(got ? "" : got.error().message, *c.failure ? file + c.failure : "");
  }
  // Named for the files directly, a status no HTTP answer can carry is refused; through "*" it is
  // accepted and leaves the files alone.
  EXPECT_FALSE(update_server::ParseEndpointFault("files=code:77").ok());
  EXPECT_TRUE(update_server::ParseEndpointFault("files=code:503").ok());
}

TEST(ParseFault, CommandLineForms) {
  struct Case {
    const char* text;
    bool ok;
    FaultKind kind;
    long arg;
  } cases[] = {
      {"html404", true, FaultKind::kHtml404, 0},  {"notjson", true, FaultKind::kNotJson, 0},
      {"code:-2", true, FaultKind::kCode, -2},    {"delay:1500", true, FaultKind::kDelay, 1500},
      {"truncate", true, FaultKind::kTruncate, 0}, {"drop", true, FaultKind::kDrop, 0},
      {"bandwidth:65536", true, FaultKind::kBandwidth, 65536},
      {"norange", true, FaultKind::kNoRange, 0},
      {"redirect:https://127.0.0.1:1", true, FaultKind::kRedirect, 0},
      {"redirect", false, {}, 0},   {"redirect:", false, {}, 0},
      {"code", false, {}, 0},       {"code:x", false, {}, 0},   {"delay:0", false, {}, 0},
      {"delay:-5", false, {}, 0},   {"drop:1", false, {}, 0},   {"slow", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const Case& c : cases) {
    Expected<update_server::Fault> fault = update_server::ParseFault(c.text);
    ASSERT_EQ(fault.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(fault->kind, c.kind) << c.text;
    EXPECT_EQ(fault->arg, c.arg) << c.text;
    // Each accepted form prints back as the same text.
    EXPECT_EQ(update_server::FaultText(*fault), c.text);
  }
  Expected<update_server::EndpointFault> ef =
      update_server::ParseEndpointFault("body=body:{\"code\":1}");
  ASSERT_TRUE(ef.ok());
  EXPECT_EQ(ef->endpoint, "body");
  EXPECT_EQ(ef->fault.text, "{\"code\":1}");
  // An empty endpoint and a text without '=' are both refused.
  EXPECT_FALSE(update_server::ParseEndpointFault("=drop").ok());
  EXPECT_FALSE(update_server::ParseEndpointFault("login").ok());
}

}  // namespace
}  // namespace kest
