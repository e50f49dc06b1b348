// kest login: logs in to the update server and shows the member, the role and the scanners'
// serial numbers.

#include <algorithm>
#include <cstdio>

#include "app/kest_helper_app.h"
#include "cli/cli_options.h"
#include "cli/cmd_login.h"
#include "cli/json_output.h"
#include "server/login.h"
#include "settings/option_file.h"

namespace kest::cli {

// The shared login step reads the account and its password, calls Login, and turns its code into
// an exit status with a message prefixed by `command`. On success it stores the credentials and
// applies --serial. Callers read TheApp().session only after it returns kExitOk.
int LogInForCommand(const CommonOptions& options, const char* command) {
  std::string account = ReadAccount();
  // No account means a usage error, before any password is read or request made.
  if (account.empty()) {
    std::fprintf(stderr, "kest %s: Username error: no account given ($KEST_ACCOUNT)\n", command);
    return kExitUsage;
  }
  std::string password = ReadPassword(account);
  LoginSession& session = TheApp().session;
  const Expected<int32_t> login = Login(session, account, password, CommandServer(options));
  // A failed Expected (no answer at all) folds into kLoginNoAnswer, so one switch covers both the
  // transport failures and the server's codes.
  const int32_t code = login.value_or(kLoginNoAnswer);
  switch (code) {
    case kLoginOk:
      break;
    case kLoginWrongPassword:
      std::fprintf(stderr, "kest %s: User name or password error\n", command);
      return kExitRefused;
    case kLoginSerialError:
      std::fprintf(stderr,
                   "kest %s: the server reports a serial-number error: log in with the member "
                   "account that the scanner belongs to\n",
                   command);
      return kExitRefused;
    case kLoginNoAnswer:
    case kLoginServerBusy: {
      // With a value, the server answered with this code, so DescribeFailure words it. Without
      // one, the transport error's own message is shown.
      const std::string why =
          login ? DescribeFailure(kLoginEndpoint, Answer{code}) : login.error().message;
      std::fprintf(stderr,
                   "kest %s: Server connection failed: no usable answer from %s: %s (check "
                   "the address, --server or option.ini, and the network)\n",
                   command, CommandServer(options).url.c_str(), why.c_str());
      return kExitNoServer;
    }
    // Any code not listed here counts as a refusal, and the number is shown.
    default:
      std::fprintf(stderr, "kest %s: Unknown error ,code = %d\n", command, code);
      return kExitRefused;
  }
  // Reached only on kLoginOk, so a refused login never writes the account and password here.
  session.account = account;
  session.password = password;
  // --serial must match one of the account's serial numbers exactly, with letter case counting, or
  // this is a usage exit. With no --serial, currentSerial is left as it is.
  if (!options.serial.empty()) {
    const auto& own = session.serialNumbers;
    if (std::find(own.begin(), own.end(), options.serial) == own.end()) {
      std::fprintf(stderr, "kest %s: serial number %s does not belong to %s\n", command,
                   options.serial.c_str(), account.c_str());
      return kExitUsage;
    }
    session.currentSerial = options.serial;
  }
  return kExitOk;
}

namespace {

// Runs the shared login, then shows the session it filled. With --json that is a JSON document;
// otherwise it is lines with the current serial marked.
int RunLogin(const CommonOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: kest login\n");
    return kExitUsage;
  }
  if (int status = LogInForCommand(options, "login"); status != kExitOk) return status;
  const LoginSession& session = TheApp().session;
  if (options.json) {
    Json::Value doc(Json::objectValue);
    doc["account"] = session.account;
    doc["memberID"] = session.memberID;
    doc["role"] = session.IsDealer() ? "dealer" : "member";
    doc["serialNumbers"] = Json::Value(Json::arrayValue);
    for (const std::string& sn : session.serialNumbers) doc["serialNumbers"].append(sn);
    doc["currentSerial"] = session.currentSerial;
    return PrintJson(std::move(doc), "login", kExitOk);
  }
  std::printf("Member: %s (memberID %d)\n", session.account.c_str(), session.memberID);
  std::printf("Role: %s\n", session.IsDealer() ? "dealer" : "member");
  // " none" ends the heading when the account has no scanners; the loop then prints nothing.
  std::printf("Serial numbers:%s\n", session.serialNumbers.empty() ? " none" : "");
  for (const std::string& sn : session.serialNumbers) {
    std::printf("  %s%s\n", sn.c_str(), sn == session.currentSerial ? "  (current)" : "");
  }
  return kExitOk;
}

}  // namespace

// The help text's exit statuses mirror LogInForCommand's returns: 2 for usage and for a serial of
// another account, 3 for no answer, 4 for every refusal.
extern const Command kLoginCommand = {
    "login",
    "log in to the update server and show the account's scanners",
    "usage: kest [--server URL] [--serial SN] login\n"
    "\n"
    "Logs in to the update server and shows the member, the role (member or dealer) and the\n"
    "serial numbers of the account's scanners. The account comes from $KEST_ACCOUNT and the\n"
    "password from $KEST_PASSWORD, or from prompts; the password is never taken from the\n"
    "command line. The server is the one of option.ini unless --server names another.\n"
    "\n"
    "Exit status: 0 logged in, 2 wrong command line or a serial number not of the account,\n"
    "3 no usable answer from the server, 4 login refused (wrong account or password, serial\n"
    "number error, another server code).\n",
    RunLogin,
};

}  // namespace kest::cli
