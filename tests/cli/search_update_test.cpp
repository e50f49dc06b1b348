// kest search and kest update as a user runs them: the program as a child process, against
// the stand-in server (in this process) with demo packages, on a card in a desktop folder of
// the test's own.

#include <gtest/gtest.h>

#include <regex>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/kest_child.h"
#include "tests/support/sized_mount.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/update_server_fixture.h"
#include "tools/update-server/demo_catalogue.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::KestChild;

class KestUpdateCliTest : public ::testing::Test {
 protected:
  // The desktop is `desktop` (default: a folder of the test's own, holding the card).
  // The server speaks HTTPS with `tls` when given.
  void Start(uint64_t data_bytes = 2048, const std::string& desktop = {},
             const update_server::TlsFiles& tls = {}) {
    demo::DemoOptions options;
    options.carKinds = 3;
    options.versionsPerKind = 2;
    options.dataBytes = data_bytes;
    options.languages = {{"1", "EN", "English"}, {"2", "DE", "Deutsch"}};
    Status made = demo::MakeDemoCatalogue(catalogue_.path(), options);
    ASSERT_TRUE(made.ok()) << made.error().message;
    server_ = std::make_unique<test::UpdateServerFixture>(catalogue_.path(), tls);
    test::SetUserSession(desktop_.path(), config_.path(),
                         desktop.empty() ? desktop_.path() : desktop);
    fs::create_directories(card_);
  }
  std::vector<std::string> Args(const std::string& card, std::vector<std::string> rest) {
    return test::CardCommandArgs(server_->url(), card, rest);
  }
  CommandResult Kest(std::vector<std::string> rest, const std::string& card = {}) {
    return KestChild(Args(card.empty() ? card_ : card, std::move(rest))).Finish();
  }
  // The output without its first line (which names the free space).
  static std::string Table(const std::string& out) { return out.substr(out.find('\n') + 1); }

  test::ScopedTmpDir tmp_;
  test::TempDir catalogue_{"kest-catalogue"};
  test::TempDir desktop_{"kest-desktop"};
  test::TempDir config_{"kest-config"};
  std::string card_ = desktop_ / "KEST card";
  std::unique_ptr<test::UpdateServerFixture> server_;
};

TEST_F(KestUpdateCliTest, SearchThenUpdateThenNothingIsLeft) {
  Start();
  test::WriteFile(card_ + "/CarDB/AUDI/V5.10/data.en", "old");
  CommandResult search = Kest({"search"});
  EXPECT_EQ(search.status, 0) << search.out;
  EXPECT_EQ(search.out.substr(0, search.out.find(" (")),
            "Scanner KS0100001, language EN, card " + card_);
  EXPECT_EQ(Table(search.out),
            "  update  name      path     server  card\n"
            "  [ ]     ecudata            V2.00   -\n"
            "  [x]     firmware           V3.00   -\n"
            "  [x]     system             V1.10   -\n"
            "  [x]     Audi      AUDI     V5.20   V5.10\n"
            "  [x]     BMW       BMW      V6.20   -\n"
            "  [x]     Citroën   CITROEN  V7.20   -\n");

  CommandResult update = Kest({"update"});
  EXPECT_EQ(update.status, 0) << update.out;
  // Line by line: a debug build's trace lines on standard error come in between.
  for (const char* line : {"Updating 5 of 6 item(s) for KS0100001 on ",
                           "\n[4/6] Audi V5.20: Downloading\n", "\n[4/6] Audi V5.20: Installing\n",
                           "\n[4/6] Audi V5.20: Update completed\nProgress: 50%\n",
                           "\nUpdate completed\nProgress: 100%\n"}) {
    EXPECT_NE(update.out.find(line), std::string::npos) << line << "\n" << update.out;
  }
  EXPECT_EQ(update.out.find("Extracting"), std::string::npos) << update.out;
  // Not a terminal: the package's bytes come as plain lines, the last with the whole package
  // ("  Audi V5.20 · 16.2 of 16.2 KB").
  EXPECT_TRUE(std::regex_search(
      update.out, std::regex("\n  Audi V5\\.20 \xC2\xB7 ([0-9.]+) of \\1 (B|KB|MB)[^\n]*\n")))
      << update.out;

  search = Kest({"search"});
  EXPECT_EQ(Table(search.out).find("[x]     Audi"), std::string::npos) << search.out;
  EXPECT_NE(Table(search.out).find("[ ]     Citroën   CITROEN  V7.20   V7.20"), std::string::npos)
      << search.out;
}

// Over HTTPS, with a server certificate of an authority that only SSL_CERT_FILE names: the
// login, the search and the update of a car kind, its package fetched from the https://
// address the answers give. Without the authority nothing gets past the login.
TEST_F(KestUpdateCliTest, UpdatesOverHttpsWithTheAuthorityOfSslCertFile) {
  test::TestCertificates certificates;
  Start(2048, {}, certificates.Signed());
  ASSERT_EQ(server_->url().substr(0, 8), "https://");
  ::setenv("SSL_CERT_FILE", certificates.Authority().c_str(), 1);
  CommandResult update = Kest({"update", "audi"});
  EXPECT_EQ(update.status, 0) << update.out;
  EXPECT_NE(update.out.find("\nUpdate completed\n"), std::string::npos) << update.out;
  EXPECT_TRUE(test::Exists(card_ + "/CarDB/AUDI/V5.20/data.en"));
  EXPECT_EQ(server_->server().RequestCount("files"), 1u);

  ::unsetenv("SSL_CERT_FILE");
  server_->server().ClearRequests();
  CommandResult refused = Kest({"search"});
  EXPECT_EQ(refused.status, 3) << refused.out;
  EXPECT_NE(refused.out.find("certificate"), std::string::npos) << refused.out;
  EXPECT_EQ(server_->server().Requests().size(), 0u);
}

// kest --json for scripts: the search's rows with their versions on the server and the card,
// then what became of every row of an update, a failed one with its reason; standard output
// holds the document alone (the progress goes to standard error).
TEST_F(KestUpdateCliTest, JsonSearchAndUpdateForScripts) {
  Start();
  test::WriteFile(card_ + "/CarDB/AUDI/V5.10/data.en", "old");
  test::JsonResult search = test::RunKestJson(Args(card_, {"search"}));
  ASSERT_TRUE(search.document.isObject()) << search.out;
  const Json::Value& doc = search.document;
  EXPECT_EQ(doc["command"], "search");
  EXPECT_EQ(doc["status"], 0);
  EXPECT_EQ(doc["card"]["folder"], card_);
  EXPECT_GT(doc["card"]["freeBytes"].asUInt64(), 0u);
  EXPECT_TRUE(doc["systemProgramsFailure"].isNull());
  ASSERT_EQ(doc["rows"].size(), 6u);
  const Json::Value& audi = doc["rows"][3];
  EXPECT_EQ(audi["kind"], "car kind");
  EXPECT_EQ(audi["name"], "Audi");
  EXPECT_EQ(audi["path"], "AUDI");
  EXPECT_EQ(audi["update"], true);
  EXPECT_EQ(test::Compact(audi["serverVersions"]), "[\"V5.20\",\"V5.10\"]");
  EXPECT_EQ(test::Compact(audi["cardVersions"]), "[\"V5.10\"]");
  EXPECT_EQ(doc["rows"][0]["name"], "ecudata");
  EXPECT_EQ(doc["rows"][0]["update"], false);
  EXPECT_TRUE(doc["rows"][0]["cardVersions"].isNull());  // a system program's are not listed
  EXPECT_EQ(doc["rows"][5]["name"], "Citroën");

  test::JsonResult update = test::RunKestJson(Args(card_, {"update", "audi", "bmw=V6.10"}));
  ASSERT_TRUE(update.document.isObject()) << update.out;
  EXPECT_EQ(update.status, 0) << update.errors;
  EXPECT_EQ(update.document["outcome"], "completed");
  EXPECT_NE(update.errors.find("[4/6] Audi V5.20: Update completed"), std::string::npos)
      << update.errors;
  const Json::Value& rows = update.document["rows"];
  ASSERT_EQ(rows.size(), 6u);
  struct Expected {
    const char* name;
    const char* version;
    bool chosen;
    const char* state;  // nullptr: none
  } expected[] = {
      {"ecudata", "V2.00", false, nullptr}, {"firmware", "V3.00", false, nullptr},
      {"system", "V1.10", false, nullptr},  {"Audi", "V5.20", true, "completed"},
      {"BMW", "V6.10", true, "completed"},  {"Citroën", "V7.20", false, nullptr},
  };
  for (Json::ArrayIndex i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(rows[i]["name"], expected[i].name);
    EXPECT_EQ(rows[i]["version"], expected[i].version);
    EXPECT_EQ(rows[i]["chosen"], expected[i].chosen);
    EXPECT_EQ(rows[i]["state"], expected[i].state ? Json::Value(expected[i].state)
                                                  : Json::Value());
    EXPECT_TRUE(rows[i]["reason"].isNull());
    if (expected[i].chosen) {
      EXPECT_GT(rows[i]["bytes"].asUInt64(), 0u);
      EXPECT_EQ(rows[i]["bytes"], rows[i]["totalBytes"]);
    }
  }

  server_->SetFault("files", "drop");
  update = test::RunKestJson(Args(card_, {"update", "citroen"}));
  ASSERT_TRUE(update.document.isObject()) << update.out;
  EXPECT_EQ(update.status, 1);
  EXPECT_EQ(update.document["status"], 1);
  EXPECT_EQ(update.document["outcome"], "please-retry");
  const Json::Value& failed = update.document["rows"][5];
  EXPECT_EQ(failed["state"], "download-failed");
  EXPECT_EQ(failed["stateText"], "Download failed");
  EXPECT_NE(failed["reason"].asString().find("/files/"), std::string::npos) << update.out;
  // The closing message's reasons: the distinct ones of the rows that failed. (Built by
  // appending: GCC 12 at -O3 warns falsely on a concatenation here.)
  std::string reasons = "[";
  reasons.append(test::Compact(failed["reason"])).append("]");
  EXPECT_EQ(test::Compact(update.document["outcomeReasons"]), reasons);
  std::string under_the_row = "  ";
  under_the_row.append(failed["reason"].asString()).append("\n");
  EXPECT_NE(update.errors.find(under_the_row), std::string::npos) << update.errors;
}

TEST_F(KestUpdateCliTest, UpdateTheNamedRowsWithChosenVersions) {
  Start();
  CommandResult run = Kest({"--lang", "de", "update", "audi=v5.10", "citroen"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Updating 2 of 6 item(s)"), std::string::npos) << run.out;
  EXPECT_TRUE(test::Exists(card_ + "/CarDB/AUDI/V5.10/data.de"));
  EXPECT_TRUE(test::Exists(card_ + "/CarDB/CITROEN/V7.20/data.de"));
  EXPECT_FALSE(test::Exists(card_ + "/CarDB/BMW"));
  EXPECT_FALSE(test::Exists(card_ + "/sys"));
}

TEST_F(KestUpdateCliTest, MistakesAreReportedBeforeAnythingIsInstalled) {
  Start();
  test::WriteFile(desktop_ / "a file", "x");
  struct Case {
    std::vector<std::string> args;
    std::string card;
    int status;
    const char* message;
  } cases[] = {
      {{"search"}, " ", 2, "Path cannot be empty"},
      {{"search"}, desktop_ / "missing", 2, "Invalid SD path"},
      {{"search"}, desktop_ / "a file", 2, "Invalid SD path"},
      {{"search"}, catalogue_.path(), 2, "Select SD card or a desktop folder"},
      {{"--lang", "fr", "search"}, "", 2, "offers no language fr for KS0100001 (offered: EN DE)"},
      {{"--serial", "KS0100002", "--lang", "de", "search"}, "", 2, "(offered: EN)"},
      {{"update", "opel"}, "", 2, "offers nothing named opel"},
      {{"update", "audi=V9"}, "", 2, "audi has no version V9 (offered: V5.20 V5.10)"},
      {{"search", "extra"}, "", 2, "usage: kest search"},
  };
  for (const Case& c : cases) {
    CommandResult run = Kest(c.args, c.card);
    EXPECT_EQ(run.status, c.status) << c.message << ": " << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
  EXPECT_EQ(server_->server().RequestCount("files"), 0u);
  EXPECT_TRUE(fs::is_empty(card_));

  server_->SetFault("listinfo", "code:4010");
  CommandResult run = Kest({"update"});
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(run.out.find("Web access failed"), std::string::npos) << run.out;
}

// A failed request says which request failed and why; after a failed login nothing is listed;
// when the system programs did not arrive, kest says so instead of listing the car kinds alone
// as all there is, or claiming that the server offers no "system".
TEST_F(KestUpdateCliTest, AFailedRequestSaysWhichAndWhy) {
  Start();
  struct Case {
    const char* endpoint;
    const char* fault;
    std::vector<std::string> args;
    int status;
    std::string message;
    bool listed;  // the header and the table are printed
  } cases[] = {
      {"getfile4member", "html404", {"search"}, 3,
       "kest search: the system programs could not be fetched: /autodown/getfile4member: HTTP "
       "404, no JSON answer\n",
       true},
      {"getfile4member", "html404", {"update", "audi", "system"}, 3,
       "kest update: system is no car kind, and the system programs could not be fetched "
       "(/autodown/getfile4member: HTTP 404, no JSON answer)\n",
       false},
      {"login", "drop", {"search"}, 3,
       "kest search: Server connection failed: no usable answer from " + server_->url() +
           ": /autodown/login: Empty reply from server",
       false},
      {"login", "code:50000", {"search"}, 3,
       "kest search: Server connection failed: no usable answer from " + server_->url() +
           ": /autodown/login: the server answered code 50000",
       false},
      {"listlang", "notjson", {"search"}, 3, "/autodown/listlang: no JSON answer", false},
      {"listinfo", "code:4010", {"search"}, 3,
       "the server gave no list of car kinds: /autodown/listinfo: the server answered code 4010",
       true},
      {"getdownloadurl", "code:5", {"update", "audi"}, 1,
       "[4/6] Audi V5.20: Download failed\n  The server named no download address for this "
       "package. (/autodown/getdownloadurl: the server answered code 5)\n",
       false},
      {"getmenuconfig", "code:1", {"update", "system"}, 1,
       "The scanner's menu configuration could not be fetched. (/autodown/getmenuconfig: the "
       "server answered code 1)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.endpoint) + "=" + c.fault);
    server_->ClearFaults();
    server_->SetFault(c.endpoint, c.fault);
    CommandResult run = Kest(c.args);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("offers nothing named"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Scanner KS0100001") != std::string::npos, c.listed) << run.out;
    EXPECT_EQ(run.out.find("  update  name") != std::string::npos, c.listed) << run.out;
  }
  // Only car kinds asked for: the missing system programs do not stand in the way.
  server_->ClearFaults();
  server_->SetFault("getfile4member", "code:7");
  CommandResult run = Kest({"update", "audi"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("[1/3] Audi V5.20: Update completed"), std::string::npos) << run.out;
}

TEST_F(KestUpdateCliTest, AFailedItemMakesTheExitStatusOne) {
  Start();
  Status made = demo::MakeCarKindPackage(catalogue_ / "packages/bmw_V6.20_en.7z", "BMW", "V6.20",
                                         "en", 100, /*with_data_file=*/false);
  ASSERT_TRUE(made.ok());
  CommandResult run = Kest({"update", "bmw", "audi"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("[5/6] BMW V6.20: Installation failed\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[4/6] Audi V5.20: Update completed\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nPlease reinstall the failed item(s)\n"), std::string::npos)
      << run.out;
}

TEST_F(KestUpdateCliTest, AFullCardAsksOnTheTerminal) {
  test::SizedMount card(32 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  Start(4 << 20, fs::path(card.path()).parent_path().string());
  auto fill = [&] {
    std::ofstream filler(card.path() + "/filler", std::ios::binary);
    filler << std::string(20 << 20, 'f');  // 12 MiB stay: less than 4 MiB + 10 MiB
  };

  fill();
  {
    KestChild kest(Args(card.path(), {"update", "bmw"}));
    ASSERT_TRUE(kest.ReadUntil("Insufficient SD card memory"));
    ASSERT_TRUE(kest.ReadUntil("continue? [y/N] "));
    kest.Answer("y\n");  // no room made yet: asked again
    ASSERT_TRUE(kest.ReadUntil("continue? [y/N] "));
    fs::remove(card.path() + "/filler");
    kest.Answer("y\n");
    CommandResult run = kest.Finish();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("[5/6] BMW V6.20: stopped\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[5/6] BMW V6.20: Update completed\n"), std::string::npos) << run.out;
    EXPECT_TRUE(test::Exists(card.path() + "/CarDB/BMW/V6.20/data.en"));
  }

  fill();
  KestChild kest(Args(card.path(), {"update", "citroen"}));
  ASSERT_TRUE(kest.ReadUntil("continue? [y/N] "));
  kest.Answer("n\n");
  CommandResult run = kest.Finish();
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("[6/6] Citroën V7.20: Installation aborted.\n"), std::string::npos)
      << run.out;
  EXPECT_FALSE(test::Exists(card.path() + "/CarDB/CITROEN"));
}

}  // namespace
}  // namespace kest
