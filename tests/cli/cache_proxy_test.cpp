// kest update as a workshop runs it card after card: the second card takes every package from
// the package cache, and through a caching proxy (Debian's squid on loopback) two users with
// homes of their own make the server send each package once; a proxy that cannot be reached,
// refuses or demands a login is named, no_proxy and option.ini's [NET] proxy are obeyed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/kest_child.h"
#include "tests/support/squid_proxy.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/update_server_fixture.h"
#include "tools/update-server/demo_catalogue.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::KestChild;

class KestCacheProxyTest : public ::testing::Test {
 protected:
  KestCacheProxyTest() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
  }
  void Start(const update_server::TlsFiles& tls = {}) {
    demo::DemoOptions options;
    options.carKinds = 3;
    options.versionsPerKind = 1;
    options.languages = {{"1", "EN", "English"}};
    Status made = demo::MakeDemoCatalogue(catalogue_.path(), options);
    ASSERT_TRUE(made.ok()) << made.error().message;
    server_ = std::make_unique<test::UpdateServerFixture>(catalogue_.path(), tls);
    ASSERT_TRUE(server_->server().SetAccessLog(access_log_));
    test::SetUserSession(home_.path(), config_.path(), cards_.path());  // the desktop
  }
  // kest with option.ini `config` (none: no option.ini of the user's) on `card`.
  CommandResult Kest(const std::string& card, std::vector<std::string> rest,
                     const std::vector<std::string>& env = {},
                     const std::string& config = "/nonexistent/option.ini") {
    fs::create_directories(card);
    std::vector<std::string> args = {"--config", config, "--server", server_->url(), "--card",
                                     card};
    args.insert(args.end(), rest.begin(), rest.end());
    return KestChild(args, env).Finish();
  }
  // The server's access log lines for packages ("/files/packages/..."), by status: the menu
  // configuration and the custom files belong to the scanner and are fetched every time.
  std::map<std::string, int> FileRequests(int status) const {
    std::map<std::string, int> counts;
    const std::string text = test::ReadFile(access_log_);
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      const size_t path = line.find(' ') + 1;
      const size_t after = line.find(' ', path);
      if (line.compare(path, 16, "/files/packages/") != 0) continue;
      if (std::stoi(line.substr(after + 1)) == status) ++counts[line.substr(path, after - path)];
    }
    return counts;
  }

  test::ScopedTmpDir tmp_;
  test::TempDir catalogue_{"kest-catalogue"};
  test::TempDir home_{"kest-home"};
  test::TempDir config_{"kest-config"};
  test::TempDir cards_{"kest-cards"};
  std::string access_log_ = cards_ / "access.log";
  std::unique_ptr<test::UpdateServerFixture> server_;
};

TEST_F(KestCacheProxyTest, TheSecondCardTakesEveryPackageFromTheCache) {
  Start();
  CommandResult first = Kest(cards_ / "A", {"update"});
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(first.out.find("from cache"), std::string::npos) << first.out;
  const std::map<std::string, int> packages = FileRequests(200);
  ASSERT_GE(packages.size(), 3u);  // the car kinds' and the system programs'

  CommandResult second = Kest(cards_ / "B", {"update"});
  ASSERT_EQ(second.status, 0) << second.out;
  // Asked once more with their validators, each answered "not modified".
  EXPECT_EQ(FileRequests(200), packages);
  std::map<std::string, int> asked = FileRequests(304);
  EXPECT_EQ(asked.size(), packages.size());
  for (const auto& [path, count] : asked) EXPECT_EQ(count, 1) << path;
  EXPECT_NE(second.out.find(" · from cache\n"), std::string::npos) << second.out;
  EXPECT_TRUE(test::TreeSnapshot(cards_ / "A/CarDB") == test::TreeSnapshot(cards_ / "B/CarDB"));

  CommandResult listed = Kest(cards_ / "B", {"cache"});
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_NE(listed.out.find(std::to_string(packages.size()) + " package(s)"), std::string::npos)
      << listed.out;
  // --no-cache: from the server again.
  CommandResult bypass = Kest(cards_ / "C", {"--no-cache", "update"});
  ASSERT_EQ(bypass.status, 0) << bypass.out;
  EXPECT_EQ(bypass.out.find("from cache"), std::string::npos) << bypass.out;
  for (const auto& [path, count] : FileRequests(200)) EXPECT_EQ(count, 2) << path;

  CommandResult cleared = Kest(cards_ / "B", {"cache", "clear"});
  EXPECT_EQ(cleared.status, 0) << cleared.out;
  EXPECT_NE(cleared.out.find("Removed " + std::to_string(packages.size())), std::string::npos)
      << cleared.out;
  EXPECT_EQ(Kest(cards_ / "B", {"--cache-limit", "lots", "cache"}).status, 2);
}

// Two users (homes of their own, so no package cache helps) update a card each through the
// workshop's caching proxy: the server sends each package once.
TEST_F(KestCacheProxyTest, TwoUsersBehindACachingProxyFetchEachPackageOnce) {
  test::SquidProxy proxy;
  if (!proxy.running()) GTEST_SKIP() << proxy.problem();
  Start();
  const std::vector<std::string> env = {"http_proxy=" + proxy.url()};
  CommandResult first = Kest(cards_ / "A", {"update"}, env);
  ASSERT_EQ(first.status, 0) << first.out;
  test::TempDir other_cache{"kest-cache-2"};
  std::vector<std::string> other = env;
  other.push_back("XDG_CACHE_HOME=" + other_cache.path());
  CommandResult second = Kest(cards_ / "B", {"update"}, other);
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find("from cache"), std::string::npos) << second.out;

  const std::map<std::string, int> sent = FileRequests(200);
  ASSERT_GE(sent.size(), 3u);
  for (const auto& [path, count] : sent) EXPECT_EQ(count, 1) << path;
  EXPECT_TRUE(FileRequests(304).empty());
  // Both users' requests went through the proxy, the answers of the account too.
  const std::string log = proxy.AccessLog();
  EXPECT_NE(log.find("TCP_MEM_HIT"), std::string::npos) << log;
  EXPECT_NE(log.find("/autodown/login"), std::string::npos) << log;
  EXPECT_TRUE(test::TreeSnapshot(cards_ / "A/CarDB") == test::TreeSnapshot(cards_ / "B/CarDB"));
}

// HTTPS through the proxy's CONNECT: the proxy carries the encrypted stream and sees only the
// host and port.
TEST_F(KestCacheProxyTest, HttpsGoesThroughTheProxysTunnel) {
  test::SquidProxy proxy;
  if (!proxy.running()) GTEST_SKIP() << proxy.problem();
  test::TestCertificates certificates;
  Start(certificates.Signed());
  CommandResult update = Kest(cards_ / "A", {"update"},
                              {"https_proxy=" + proxy.url(),
                               "SSL_CERT_FILE=" + certificates.Authority()});
  ASSERT_EQ(update.status, 0) << update.out;
  EXPECT_NE(proxy.AccessLog().find("CONNECT 127.0.0.1:" + std::to_string(server_->port())),
            std::string::npos)
      << proxy.AccessLog();
}

TEST_F(KestCacheProxyTest, AProxyThatFailsIsNamedAndNoProxyAndTheOptionAreObeyed) {
  Start();
  test::SquidProxy refusing({.access = test::SquidProxy::Access::kDenyAll});
  test::SquidProxy login({.access = test::SquidProxy::Access::kLogin});
  if (!refusing.running() || !login.running()) {
    GTEST_SKIP() << refusing.problem() << login.problem();
  }
  // A port nothing listens on: the proxy is gone.
  const std::string gone = "http://127.0.0.1:1";
  const std::string with_password = "http://workshop:proxy-pw@127.0.0.1:" +
                                    std::to_string(login.port());
  const std::string option_ini = config_ / "option.ini";
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string option;  // option.ini's [NET] proxy
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"gone", {"http_proxy=" + gone}, "", 3,
       "the proxy " + gone + " cannot be reached"},
      {"refusing", {"http_proxy=" + refusing.url()}, "", 3,
       "the proxy " + refusing.url() + " refused the request (HTTP 403)"},
      {"login", {"http_proxy=" + login.url()}, "", 3,
       "the proxy " + login.url() + " demands a login (HTTP 407)"},
      {"wrong password",
       {"http_proxy=http://workshop:wrong@127.0.0.1:" + std::to_string(login.port())}, "", 3,
       "demands a login (HTTP 407)"},
      {"logged in", {"http_proxy=" + with_password}, "", 0, ""},
      {"no_proxy", {"http_proxy=" + gone, "no_proxy=localhost,127.0.0.1"}, "", 0, ""},
      {"option direct", {"http_proxy=" + gone}, "direct", 0, ""},
      {"option over the environment", {"http_proxy=" + refusing.url()}, with_password, 0, ""},
      {"option gone", {}, gone, 3, "the proxy " + gone + " cannot be reached"},
  };
  for (const Case& c : cases) {
    test::WriteFile(option_ini, "[NET]\nproxy=" + c.option + "\n");
    CommandResult search = Kest(cards_ / "A", {"search"}, c.env, option_ini);
    EXPECT_EQ(search.status, c.status) << c.name << "\n" << search.out;
    if (!c.says.empty()) {
      EXPECT_NE(search.out.find(c.says), std::string::npos) << c.name << "\n" << search.out;
    }
    // The password never shows.
    EXPECT_EQ(search.out.find("proxy-pw"), std::string::npos) << c.name << "\n" << search.out;
  }
}

}  // namespace
}  // namespace kest
