// The two requests that complete a system program: the menu configuration and the custom
// files, and the staging folder they write into.

#include "tests/update/update_test_env.h"

#include <filesystem>

#include "update/run_requests.h"

namespace kest::test {
namespace {

class RunRequestsTest : public UpdateEngineTest {
 protected:
  std::string staging_ = tmp_.path() + "/stage/";  // a run's staging folder
};

TEST_F(RunRequestsTest, MenuConfiguration) {
  Start();
  const std::string config = staging_ + "sys/en/config.xml";
  struct Case {
    const char* fault;  // on getmenuconfig
    const char* code;
    bool ok;
    const char* first_line;  // of the stored file; empty: no file
  } cases[] = {
      {"", "en", true, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      // An answer that is no JSON is the configuration file itself.
      {"body:<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<menu/>", "en", true,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      // No "encoding" on the first line: nothing is kept that could replace the card's copy.
      {"body:<menu/>", "en", false, ""},
      {"code:4041", "en", false, ""},
      {"", "../../x", false, ""},  // a code that is no folder name: no request at all
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(staging_);
    if (*c.fault) server_->SetFault("getmenuconfig", c.fault);
    server_->server().ClearRequests();
    EXPECT_EQ(FetchMenuConfig(staging_, 2, 7, c.code, Server()).ok(), c.ok) << c.fault;
    std::string line = ReadFile(config).substr(0, ReadFile(config).find('\n'));
    EXPECT_EQ(line, c.first_line) << c.fault;
    server_->ClearFaults();
  }
  EXPECT_TRUE(server_->server().Requests().empty());
  EXPECT_FALSE(Exists(tmp_.path() + "/x"));

  // A link in the staging folder (a package can bring one) is not written through.
  TempDir elsewhere("kest-elsewhere");
  std::filesystem::remove_all(staging_);
  std::filesystem::create_directories(staging_);
  std::filesystem::create_directory_symlink(elsewhere.path(), staging_ + "sys");
  EXPECT_FALSE(FetchMenuConfig(staging_, 2, 7, "en", Server()).ok());
  EXPECT_FALSE(Exists(elsewhere / "en/config.xml"));
}

TEST_F(RunRequestsTest, CustomFilesStayInsideTheStagingFolder) {
  Start();
  std::string address = server_->url() + "/files/custom/KS0100001/dealer.ini";
  server_->SetFault("downcustom", "body:{\"code\": 0, \"data\": {"
                                  "\"../escape.txt\": \"" + address + "\", "
                                  "\"/abs.txt\": \"" + address + "\", "
                                  "\"\\\\sys\\\\lead.ini\": \"" + address + "\", "
                                  "\"sys/a/..\": \"" + address + "\", "
                                  "\"sys\\\\win\\\\dealer.ini\": \"" + address + "\", "
                                  "\"sys/custom/dealer.ini\": \"" + address + "\", "
                                  "\"sys/missing.ini\": \"" + server_->url() + ":1/x\"}}");
  // Not every file arrived: each one that did not is named, with why.
  const CustomFiles fetched = FetchCustomFiles(staging_, "KS0100001", 2, Server());
  EXPECT_TRUE(fetched.answered);
  ASSERT_EQ(fetched.undelivered.size(), 3u);
  EXPECT_NE(fetched.undelivered[0].message.find("../escape.txt"), std::string::npos);
  EXPECT_NE(fetched.undelivered[1].message.find("sys/a/.."), std::string::npos);
  EXPECT_NE(fetched.undelivered[2].message.find("sys/missing.ini could not be delivered"),
            std::string::npos)
      << fetched.undelivered[2].message;
  const std::string dealer = "[dealer]\nname=Example Motors\n";
  EXPECT_EQ(ReadFile(staging_ + "sys/custom/dealer.ini"), dealer);
  EXPECT_EQ(ReadFile(staging_ + "sys/win/dealer.ini"), dealer);  // "\" separates too
  EXPECT_FALSE(Exists(tmp_.path() + "/escape.txt"));
  // A key with a separator in front lands below the staging folder, as without it.
  EXPECT_FALSE(Exists("/abs.txt"));
  EXPECT_EQ(ReadFile(staging_ + "abs.txt"), dealer);
  EXPECT_EQ(ReadFile(staging_ + "sys/lead.ini"), dealer);
  EXPECT_FALSE(Exists(staging_ + "sys/a"));

  // The key as a server wrote it with a separator in front: fetched all the same (it used to
  // be skipped, so the file never reached the card).
  std::filesystem::remove_all(staging_ + "sys");
  server_->SetFault("downcustom", "body:{\"code\": 0, \"data\": {"
                                  "\"/sys/custom/dealer.ini\": \"" + address + "\"}}");
  EXPECT_TRUE(FetchCustomFiles(staging_, "KS0100001", 2, Server()).complete());
  EXPECT_EQ(ReadFile(staging_ + "sys/custom/dealer.ini"), dealer);

  server_->ClearFaults();
  EXPECT_TRUE(FetchCustomFiles(staging_, "KS0100001", 2, Server()).complete());
  // Nothing for that scanner: nothing to fail.
  EXPECT_TRUE(FetchCustomFiles(staging_, "KS0100002", 2, Server()).complete());
  server_->SetFault("downcustom", "code:1");
  const CustomFiles refused = FetchCustomFiles(staging_, "KS0100001", 2, Server());
  EXPECT_FALSE(refused.answered);
  EXPECT_TRUE(refused.undelivered.empty());
}

}  // namespace
}  // namespace kest::test
