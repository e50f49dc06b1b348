// Requests over HTTPS to the stand-in server with certificates of the test's own: which
// certificates are trusted (the system's, SSL_CERT_FILE, SSL_CERT_DIR), a self-signed server
// refused, and redirects that would leave HTTPS for plain HTTP refused before anything is
// sent there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "server/http_get.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/update_server_fixture.h"

namespace kest {
namespace {

class HttpsTest : public ::testing::Test {
 protected:
  HttpsTest() { test::CopyExampleCatalogue(catalogue_.path()); }
  ~HttpsTest() override {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
  }

  // Fetches the example's menu configuration from `base`: Ok when it arrived whole.
  Status Fetch(const std::string& base) {
    const std::string target = out_ / "menu.xml";
    if (Status got = HttpGetToFile(base + "/files/config/menu_en.xml", target, {}); !got) {
      return got;
    }
    if (test::ReadFile(target) == test::ReadFile(catalogue_ / "config/menu_en.xml")) return Ok();
    return Error{0, "the menu configuration arrived otherwise"};
  }

  test::TestCertificates certificates_;
  test::TempDir catalogue_{"kest-catalogue"};
  test::TempDir out_;
};

TEST_F(HttpsTest, TheAuthorityIsTrustedThroughSslCertFileOrSslCertDir) {
  test::UpdateServerFixture server(catalogue_.path(), certificates_.Signed());
  ASSERT_EQ(server.url().substr(0, 8), "https://");
  struct Case {
    const char* what;
    std::string file, dir;  // empty: unset
    bool trusted;
  } cases[] = {
      {"the system's authorities alone", "", "", false},
      {"SSL_CERT_FILE", certificates_.Authority(), "", true},
      {"SSL_CERT_DIR", "", certificates_.AuthorityFolder(), true},
      {"SSL_CERT_DIR, a list", "", "/nonexistent:" + certificates_.AuthorityFolder(), true},
      {"SSL_CERT_FILE naming no file", "/nonexistent/authority.pem", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto [variable, value] : {std::pair{"SSL_CERT_FILE", &c.file},
                                   std::pair{"SSL_CERT_DIR", &c.dir}}) {
      if (value->empty()) {
        ::unsetenv(variable);
      } else {
        ::setenv(variable, value->c_str(), 1);
      }
    }
    const Status got = Fetch(server.url());
    EXPECT_EQ(got.ok(), c.trusted) << (got ? "" : got.error().message);
    if (!c.trusted && !got) {
      EXPECT_NE(got.error().message.find("certificate"), std::string::npos) << got.error().message;
    }
  }
}

TEST_F(HttpsTest, ASelfSignedServerIsRefused) {
  ::setenv("SSL_CERT_FILE", certificates_.Authority().c_str(), 1);
  test::UpdateServerFixture server(catalogue_.path(), certificates_.SelfSigned());
  const Status got = Fetch(server.url());
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message.find("self-signed certificate"), std::string::npos)
      << got.error().message;
  EXPECT_EQ(server.server().RequestCount("files"), 0u);
}

// A server that sends an HTTPS request on: to another HTTPS address it is followed, to a
// plain HTTP one it is refused, and that server never sees the request (with its password).
TEST_F(HttpsTest, ARedirectFromHttpsToPlainHttpIsRefused) {
  ::setenv("SSL_CERT_FILE", certificates_.Authority().c_str(), 1);
  test::UpdateServerFixture plain(catalogue_.path());
  test::UpdateServerFixture secure(catalogue_.path(), certificates_.Signed());
  test::UpdateServerFixture moved(catalogue_.path(), certificates_.Signed());
  struct Case {
    test::UpdateServerFixture* from;
    test::UpdateServerFixture* to;
    bool followed;
  } cases[] = {
      {&secure, &plain, false},
      {&secure, &moved, true},
      {&plain, &moved, true},
      {&moved, &secure, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from->url() + " -> " + c.to->url());
    c.from->SetFault("*", "redirect:" + c.to->url());
    c.to->ClearFaults();
    c.to->server().ClearRequests();
    const std::string login = "/autodown/login?memberAccount=anna&password=secret";
    const std::string target = out_ / "answer.json";
    const Status got = HttpGetToFile(c.from->url() + login, target, {});
    EXPECT_EQ(got.ok(), c.followed);
    EXPECT_EQ(c.to->server().RequestCount("login"), c.followed ? 1u : 0u);
    if (!c.followed && !got) {
      EXPECT_EQ(got.error().message,
                c.from->url() +
                    "/autodown/login: the server redirected this HTTPS request to a "
                    "plain HTTP address (" +
                    c.to->url() +
                    "/autodown/login); refused, so that nothing of it is sent unencrypted");
    }
    c.from->ClearFaults();
  }
}

}  // namespace
}  // namespace kest
