// kest login and kest languages as a user runs them: the programs kest and kest-update-server
// as child processes, talking over loopback.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/kest_child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/update_server_fixture.h"

namespace kest {
namespace {

using test::CommandResult;

// kest against `server` with `account` in the environment (and the password when one is
// given), `args` split at blanks, and `input` on its standard input.
CommandResult Kest(const std::string& server, const std::string& account,
                   const std::string& password, const std::string& args,
                   const std::string& input = "") {
  std::vector<std::string> argv = {"--config", "/nonexistent/option.ini", "--server", server};
  std::istringstream words(args);
  for (std::string word; words >> word;) argv.push_back(word);
  std::vector<std::string> env = {"KEST_ACCOUNT=" + account};
  if (!password.empty()) env.push_back("KEST_PASSWORD=" + password);
  test::KestChild kest(argv, env);
  if (!input.empty()) kest.Answer(input);
  return kest.Finish();
}

class KestCliTest : public ::testing::Test {
 protected:
  struct ExampleCopy {
    ExampleCopy() { test::CopyExampleCatalogue(dir.path()); }
    test::TempDir dir;
  };
  ExampleCopy example_;
  test::UpdateServerFixture server_{example_.dir.path()};
};

TEST_F(KestCliTest, LoginShowsMemberRoleAndSerialNumbers) {
  CommandResult run = Kest(server_.url(), "dealer01", "dealer01pw", "login");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "Member: dealer01 (memberID 2001)\n"
            "Role: dealer\n"
            "Serial numbers:\n"
            "  KS0100001  (current)\n"
            "  KS0100002\n"
            "  KS0100003\n");
}

TEST_F(KestCliTest, PasswordFromThePromptWhenNotInTheEnvironment) {
  CommandResult run = Kest(server_.url(), "workshop1", "", "login", "secret01\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Role: member"), std::string::npos) << run.out;
}

TEST_F(KestCliTest, FailuresHaveTheirOwnExitStatus) {
  struct Case {
    std::string server, account, password, args, message;
    int status;
  } cases[] = {
      {server_.url(), "workshop1", "wrong", "login", "User name or password error", 4},
      {server_.url(), "", "x", "login", "Username error", 2},
      {"http://127.0.0.1:1", "workshop1", "secret01", "login", "Server connection failed", 3},
      {server_.url(), "workshop1", "secret01", "--serial KS0100003 login", "does not belong", 2},
      {server_.url(), "workshop1", "secret01", "login extra", "usage: kest login", 2},
  };
  for (const Case& c : cases) {
    CommandResult run = Kest(c.server, c.account, c.password, c.args);
    EXPECT_EQ(run.status, c.status) << c.args << ": " << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
  server_.SetFault("login", "html404");
  EXPECT_EQ(Kest(server_.url(), "workshop1", "secret01", "login").status, 3);
  server_.SetFault("login", "code:-2");
  EXPECT_EQ(Kest(server_.url(), "workshop1", "secret01", "login").status, 4);
}

// What a user or an administrator may leave in the settings and the temporary folder: quoted
// values work as the Windows profile reader reads them (they used to break every request), a
// settings file that is no regular file is passed by with a warning (a FIFO blocked for ever,
// /dev/zero ended in std::bad_alloc), and a temporary folder that others may write stops kest
// with the reason.
TEST_F(KestCliTest, SettingsAndTemporaryFolderAsTheyMayBeFound) {
  test::TempDir dir("kest-settings");
  const std::string fifo = dir / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  test::WriteFile(dir / "double.ini", "[SERVER]\nhttp=\"" + server_.url() + "\"\n");
  test::WriteFile(dir / "single.ini", "[SERVER]\nhttp='" + server_.url() + "'\n");
  const std::string open_folder = dir / "open";
  ASSERT_EQ(::mkdir(open_folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(open_folder.c_str(), 0777), 0);
  struct Case {
    std::vector<std::string> args;
    std::string tmpdir;  // empty: the test's own
    int status;
    std::string message;  // empty: none expected
  } cases[] = {
      {{"--config", dir / "double.ini", "login"}, "", 0, ""},
      {{"--config", dir / "single.ini", "login"}, "", 0, ""},
      {{"--config", "/dev/zero", "--server", server_.url(), "login"}, "", 0,
       "kest: warning: /dev/zero is no regular file; the defaults apply\n"},
      {{"--config", fifo, "--server", server_.url(), "login"}, "", 0,
       "kest: warning: " + fifo + " is no regular file; the defaults apply\n"},
      {{"--config", "/nonexistent/option.ini", "--server", server_.url(), "login"}, open_folder,
       1, "the folder " + open_folder + " is open to other users (mode 0777)"},
  };
  test::ScopedTmpDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    test::KestChild kest(c.args, {"KEST_ACCOUNT=workshop1", "KEST_PASSWORD=secret01",
                                  "TMPDIR=" + (c.tmpdir.empty() ? tmp.path() : c.tmpdir)});
    CommandResult run = kest.Finish();
    EXPECT_EQ(run.status, c.status) << run.out;
    if (c.status == 0) {
      EXPECT_NE(run.out.find("Role: member"), std::string::npos) << run.out;
    }
    if (!c.message.empty()) {
      EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
    }
  }
  EXPECT_TRUE(test::Exists(fifo));  // still the FIFO it was
}

// The command line: options before or after the command, as "--opt value" or "--opt=value";
// generated help; a clear error and status 2 for what is not understood.
TEST_F(KestCliTest, CommandLineFormsAndErrors) {
  struct Case {
    std::string args, message;
    int status;
  } cases[] = {
      {"--serial KS0100002 login", "KS0100002  (current)", 0},
      {"--serial=KS0100002 login", "KS0100002  (current)", 0},
      {"login --serial=KS0100002", "KS0100002  (current)", 0},
      {"--help", "Commands:", 0},
      {"update --help", "usage: kest --card FOLDER", 0},
      {"", "usage: kest", 2},
      {"--bogus login", "kest: The following argument was not expected: --bogus", 2},
      {"bogus", "kest: The following argument was not expected: bogus", 2},
      {"login --serial", "kest: --serial: 1 required", 2},
  };
  for (const Case& c : cases) {
    CommandResult run = Kest(server_.url(), "dealer01", "dealer01pw", c.args);
    EXPECT_EQ(run.status, c.status) << c.args << ": " << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.args << ": " << run.out;
  }
}

TEST_F(KestCliTest, LanguagesOfTheChosenScanner) {
  CommandResult run = Kest(server_.url(), "workshop1", "secret01", "--serial KS0100002 languages");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "Package languages for KS0100002:\n"
            "  langID   code   name\n"
            "  1        EN     English\n");
  run = Kest(server_.url(), "workshop1", "secret01", "languages");
  EXPECT_NE(run.out.find("  2        DE     Deutsch\n"), std::string::npos) << run.out;

  server_.SetFault("listlang", "code:1");
  run = Kest(server_.url(), "workshop1", "secret01", "languages");
  EXPECT_EQ(run.status, 4) << run.out;
}

// kest --json login and languages; a command that fails still writes its document, with
// its status, and says why on standard error. --output json is the same as --json.
TEST_F(KestCliTest, JsonLoginAndLanguages) {
  const std::vector<std::string> server = {"--config", "/nonexistent/option.ini", "--server",
                                           server_.url()};
  auto with = [&](std::vector<std::string> rest) {
    rest.insert(rest.begin(), server.begin(), server.end());
    return rest;
  };
  const std::vector<std::string> workshop = {"KEST_ACCOUNT=workshop1", "KEST_PASSWORD=secret01"};
  test::JsonResult login = test::RunKestJson(with({"login"}), workshop);
  ASSERT_TRUE(login.document.isObject()) << login.out;
  EXPECT_EQ(test::Compact(login.document),
            "{\"account\":\"workshop1\",\"command\":\"login\",\"currentSerial\":\"KS0100001\","
            "\"memberID\":1001,\"role\":\"member\",\"serialNumbers\":[\"KS0100001\","
            "\"KS0100002\"],\"status\":0}");

  test::JsonResult languages =
      test::RunKestJson(with({"--serial", "KS0100002", "languages"}), workshop);
  ASSERT_TRUE(languages.document.isObject()) << languages.out;
  EXPECT_EQ(languages.document["serial"], "KS0100002");
  ASSERT_EQ(languages.document["languages"].size(), 1u);
  EXPECT_EQ(languages.document["languages"][0]["langID"], "1");
  EXPECT_EQ(languages.document["languages"][0]["code"], "EN");
  EXPECT_EQ(languages.document["languages"][0]["name"], "English");

  test::JsonResult refused =
      test::RunKestJson(with({"login"}), {"KEST_ACCOUNT=workshop1", "KEST_PASSWORD=wrong"});
  EXPECT_EQ(refused.status, 4);
  ASSERT_TRUE(refused.document.isObject()) << refused.out;
  EXPECT_EQ(refused.document.size(), 2u);
  EXPECT_EQ(refused.document["command"], "login");
  EXPECT_EQ(refused.document["status"], 4);
  EXPECT_EQ(refused.errors, "kest login: User name or password error\n");

  // --output json: the same document; --output text: the text.
  std::vector<std::string> output_json = with({"--output", "json", "login"});
  test::CommandResult run = test::RunKest(output_json, workshop);
  EXPECT_EQ(run.out.rfind("{\n", 0), 0u) << run.out;
  run = test::RunKest(with({"login", "--output", "text"}), workshop);
  EXPECT_EQ(run.out.rfind("Member: workshop1", 0), 0u) << run.out;
  run = test::RunKest(with({"--output", "xml", "login"}), workshop);
  EXPECT_EQ(run.status, 2) << run.out;
}

// Logging in over HTTPS: a self-signed server is refused, and so is a server that sends the
// login (with its password) on to a plain HTTP address, which never sees it.
TEST_F(KestCliTest, HttpsLoginRefusesSelfSignedServersAndRedirectsToPlainHttp) {
  test::TestCertificates certificates;
  ::setenv("SSL_CERT_FILE", certificates.Authority().c_str(), 1);
  test::UpdateServerFixture self_signed(example_.dir.path(), certificates.SelfSigned());
  CommandResult run = Kest(self_signed.url(), "workshop1", "secret01", "login");
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(run.out.find("SSL certificate problem: self-signed certificate"), std::string::npos)
      << run.out;

  test::UpdateServerFixture secure(example_.dir.path(), certificates.Signed());
  run = Kest(secure.url(), "workshop1", "secret01", "login");
  EXPECT_EQ(run.status, 0) << run.out;
  secure.SetFault("login", "redirect:" + server_.url());
  run = Kest(secure.url(), "workshop1", "secret01", "login");
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(run.out.find(secure.url() + "/autodown/login: the server redirected this HTTPS "
                                        "request to a plain HTTP address (" +
                         server_.url() + "/autodown/login); refused"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("secret01"), std::string::npos) << run.out;
  EXPECT_EQ(server_.server().RequestCount("login"), 0u);
}

// The server program on a catalogue, its standard output and error on a pipe of ours.
class ServerProgram final {
 public:
  ServerProgram(const std::string& catalogue, const std::string& listen,
                const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {KEST_SERVER_PATH, "--catalogue", catalogue, "--listen",
                                     listen};
    args.insert(args.end(), more.begin(), more.end());
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    log_ = ::fdopen(out[0], "r");
  }
  ~ServerProgram() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (log_) std::fclose(log_);
  }
  // The address it printed once it listens; empty when it ended first.
  std::string Url() {
    for (std::string text; (text = Line()).size();) {
      size_t at = text.find("listening on ");
      if (at != std::string::npos) return text.substr(at + 13, text.find(',', at) - at - 13);
      output_ += text;
    }
    return "";
  }
  std::string Line() {
    char line[512] = {};
    return log_ && std::fgets(line, sizeof line, log_) ? line : "";
  }
  // What it printed besides the address, to its end, and its exit status.
  int Wait() {
    for (std::string text; (text = Line()).size();) output_ += text;
    int status = 0;
    waited_ = ::waitpid(pid_, &status, 0) == pid_;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Stop() {
    ::kill(pid_, SIGTERM);
    return Wait();
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  FILE* log_ = nullptr;
  bool waited_ = false;
  std::string output_;
};

// The whole way a newcomer goes: the server program on the example catalogue, then kest login.
// A second server program on the same port refuses to start, and the first keeps answering.
TEST(KestWithServerProgram, LoginAgainstARunningServer) {
  test::TempDir catalogue;
  test::CopyExampleCatalogue(catalogue.path());
  ServerProgram server(catalogue.path(), "127.0.0.1:0");
  const std::string url = server.Url();
  ASSERT_FALSE(url.empty()) << "the server printed no address: " << server.output();

  const std::string port = url.substr(url.rfind(':') + 1);
  ServerProgram second(catalogue.path(), "127.0.0.1:" + port);
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_EQ(second.output(), "kest-update-server: cannot listen on 127.0.0.1:" + port +
                                 ": the port is in use (another server listens there)\n");

  CommandResult run = Kest(url, "workshop1", "secret01", "login");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("  KS0100001  (current)\n  KS0100002\n"), std::string::npos)
      << run.out;
  const std::string line = server.Line();  // its log line for our request
  EXPECT_NE(line.find("GET /autodown/login?memberAccount=workshop1&password=***"),
            std::string::npos)
      << line;
  EXPECT_EQ(server.Stop(), 0);
}

// The server program over HTTPS with --tls-cert and --tls-key.
TEST(KestWithServerProgram, LoginOverHttps) {
  test::TempDir catalogue;
  test::CopyExampleCatalogue(catalogue.path());
  test::TestCertificates certificates;
  const update_server::TlsFiles tls = certificates.Signed();
  ServerProgram server(catalogue.path(), "127.0.0.1:0",
                       {"--tls-cert", tls.certificate, "--tls-key", tls.key});
  const std::string url = server.Url();
  ASSERT_EQ(url.substr(0, 8), "https://") << server.output();
  ::setenv("SSL_CERT_FILE", certificates.Authority().c_str(), 1);
  CommandResult run = Kest(url, "workshop1", "secret01", "login");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(server.Stop(), 0);

  ServerProgram unpaired(catalogue.path(), "127.0.0.1:0", {"--tls-cert", tls.certificate});
  EXPECT_EQ(unpaired.Wait(), 2);
  EXPECT_NE(unpaired.output().find("--tls-cert requires --tls-key"), std::string::npos)
      << unpaired.output();
}

}  // namespace
}  // namespace kest
