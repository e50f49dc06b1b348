// kest languages: the package languages that the update server offers for a scanner.

#include <cstdio>

#include "app/kest_helper_app.h"
#include "cli/cli_options.h"
#include "cli/cmd_login.h"
#include "cli/json_output.h"
#include "server/package_languages.h"

namespace kest::cli {
namespace {

// Rejects any argument, logs in through LogInForCommand, then asks the server for the scanner's
// languages. It prints them as a table or, with --json, as one document. Each early return carries
// its own exit status.
int RunLanguages(const CommonOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: kest languages\n");
    return kExitUsage;
  }
  if (int status = LogInForCommand(options, "languages"); status != kExitOk) return status;
  const LoginSession& session = TheApp().session;
  // A successful login does not promise a scanner. With no current serial there is nothing to ask
  // about, so this exits with kExitFailed before any request.
  if (session.currentSerial.empty()) {
    std::fprintf(stderr, "kest languages: the account %s has no scanner\n",
                 session.account.c_str());
    return kExitFailed;
  }
  const Expected<int32_t> fetched = FetchServerLanguages(session, CommandServer(options));
  // There are two failure levels. No value means no usable answer (kExitNoServer). A value other
  // than 0 is the server's refusal code, which is printed and mapped to kExitRefused.
  if (!fetched) {
    std::fprintf(stderr, "kest languages: Server connection failed: no usable language list\n");
    return kExitNoServer;
  }
  if (const int32_t reader = *fetched; reader != 0) {
    std::fprintf(stderr, "kest languages: the server refused the language list (code %d)\n",
                 reader);
    return kExitRefused;
  }
  // The list is read only after the fetch answered 0.
  std::vector<CLanObject::MyLan> languages = ServerLanguages();
  if (options.json) {
    Json::Value doc(Json::objectValue);
    doc["serial"] = session.currentSerial;
    doc["languages"] = Json::Value(Json::arrayValue);
    for (const CLanObject::MyLan& lan : languages) {
      Json::Value language(Json::objectValue);
      // The JSON keys follow the text table's columns: lan.name is the code and lan.langname is
      // the name.
      language["langID"] = lan.langID;
      language["code"] = lan.name;
      language["name"] = lan.langname;
      doc["languages"].append(language);
    }
    return PrintJson(std::move(doc), "languages", kExitOk);
  }
  // An empty list prints the heading ending in " none" and no column header.
  std::printf("Package languages for %s:%s\n", session.currentSerial.c_str(),
              languages.empty() ? " none" : "");
  if (!languages.empty()) std::printf("  %-8s %-6s %s\n", "langID", "code", "name");
  for (const CLanObject::MyLan& lan : languages) {
    std::printf("  %-8s %-6s %s\n", lan.langID.c_str(), lan.name.c_str(), lan.langname.c_str());
  }
  return kExitOk;
}

}  // namespace

extern const Command kLanguagesCommand = {
    "languages",
    "list the package languages the server offers for a scanner",
    "usage: kest [--server URL] [--serial SN] languages\n"
    "\n"
    "Logs in (as kest login does) and lists the data languages that the update server offers\n"
    "for the scanner: the account's first serial number, or the one --serial names. Each line\n"
    "shows the language's identifier for requests, its code and its name.\n"
    "\n"
    "Exit status: 0 listed, 1 the account has no scanner, 2 wrong command line, 3 no usable\n"
    "answer from the server, 4 refused by the server.\n",
    RunLanguages,
};

}  // namespace kest::cli
