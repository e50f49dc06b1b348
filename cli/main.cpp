// kest: the update utility's jobs from the command line.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "app/program_version.h"
#include "app/startup.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "server/http_proxy.h"
#include "settings/option_file.h"

namespace kest::cli {
namespace {

// Shown as the footer of the top-level help.
constexpr const char* kAccountNote =
    "The account and password come from $KEST_ACCOUNT and $KEST_PASSWORD, or from\n"
    "a prompt; the password is never taken from the command line.\n";

// The command line: options common to every command, before or after it, as "--card F" or
// "--card=F"; one command and its own arguments. CLI11 parses it and writes the help.
struct Parsed {
  CommonOptions options;
  std::string output = "text";  // --output
  // Stays null unless a subcommand's callback runs, and Main treats null as a missing command.
  const Command* command = nullptr;
  // Shared by every subcommand; it receives all positional arguments that follow the command.
  std::vector<std::string> args;
};

// Registers every common option on the top-level parser; because each subcommand falls through,
// the options are also accepted after the command.
void AddCommonOptions(CLI::App& app, CommonOptions& options) {
  app.add_option("--server", options.server, "the update server (default: from option.ini)")
      ->option_text("URL");
  app.add_option("--config", options.config, "read settings from FILE instead of option.ini")
      ->option_text("FILE");
  // Each --card takes one value and TakeAll keeps all of them in order; Main later copies the
  // first into options.card.
  app.add_option("--card", options.cards,
                 "the storage card's folder (kest update: repeat it to update several cards)")
      ->option_text("FOLDER")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_flag("--all-cards", options.allCards,
               "kest update: every removable drive mounted now that holds a card's content");
  app.add_option("--serial", options.serial,
                 "the scanner serial number (default: the account's first)")
      ->option_text("SN");
  app.add_option("--lang", options.lang, "the data language (default: en)")
      ->option_text("CODE");
  app.add_flag("--no-verify", options.noVerify,
               "do not read back what an update copied onto the card (also: option.ini "
               "[CARD] verify=0)");
  app.add_flag("--no-cache", options.noCache,
               "download every package from the server and keep none in the package cache");
  app.add_option("--cache-limit", options.cacheLimit,
                 "the package cache's size limit, e.g. 20G (default 10G; also: option.ini "
                 "[CACHE] limit)")
      ->option_text("SIZE");
  app.add_flag("--json", options.json,
               "write one JSON document on standard output instead of the text");
}

}  // namespace

// Uses --server when it is non-empty, otherwise GetServerUrl, with default HttpLimits.
ServerAccess CommandServer(const CommonOptions& options) {
  return {options.server.empty() ? GetServerUrl() : options.server, HttpLimits{}};
}

// Uses $KEST_ACCOUNT only when it is set and non-empty; otherwise the prompt goes to standard
// error, keeping standard output free for JSON, and one line is read from standard input.
std::string ReadAccount() {
  if (const char* env = std::getenv("KEST_ACCOUNT"); env && *env) return env;
  std::fprintf(stderr, "Account: ");
  std::string account;
  std::getline(std::cin, account);
  return account;
}

std::string ReadPassword(const std::string& account) {
  // Unlike the account, the variable is taken whenever it is set, even when it is empty.
  if (const char* env = std::getenv("KEST_PASSWORD")) return env;
  std::fprintf(stderr, "Password for %s: ", account.c_str());
  termios saved{};
  // Echo is turned off only when standard input is a terminal whose settings could be read; piped
  // input is read as it is. Restoring the saved settings afterwards and printing a newline are
  // needed because the Enter key was not echoed.
  bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  return password;
}

// Parses the command line, then applies it in order: help and version exit early, a command is
// required, --output json becomes --json, several cards are refused outside update, the settings
// file and proxy are set before the start-up checks, the command runs, and a bare JSON document is
// printed if the command wrote none.
int Main(int argc, char** argv) {
  Parsed parsed;
  CLI::App app("Keeps a KEST scanner's storage card up to date from the update server.", "kest");
  app.set_help_flag("-h,--help", "this text, or a command's own with COMMAND --help");
  app.set_version_flag("--version", std::string("kest ") + kProgramVersion,
                       "the program's version");
  app.footer(kAccountNote);
  // "usage:" as the commands' own usage lines have it, and scripts look for.
  app.get_formatter()->label("Usage", "usage");
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  // Zero commands must be allowed so that --help and --version parse alone; at most one command is
  // accepted.
  app.require_subcommand(0, 1);
  AddCommonOptions(app, parsed.options);
  app.add_option("--output", parsed.output, "text (the default) or json, as --json")
      ->option_text("FORMAT")
      ->check(CLI::IsMember({"text", "json"}));
  for (const Command& c : AllCommands()) {
    CLI::App* sub = app.add_subcommand(c.name, c.synopsis);
    sub->fallthrough();  // the common options may follow the command
    sub->group("Commands");
    sub->set_help_flag("-h,--help", "this text");
    sub->footer(c.help);
    sub->add_option("args", parsed.args, "the command's arguments");
    // Records which command was given; c refers into the static array of AllCommands, so the
    // pointer stays valid.
    sub->callback([&parsed, &c] { parsed.command = &c; });
  }
  // CLI11 reports through exceptions; none leaves this function.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "kest: %s (see kest --help)\n", e.what());
    return kExitUsage;
  }
  // Without a command, the help goes to standard error and the status is kExitUsage.
  if (!parsed.command) {
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  if (parsed.output == "json") parsed.options.json = true;
  if (!parsed.options.cards.empty()) parsed.options.card = parsed.options.cards.front();
  // For example, "--card A --card B" gives a size of 2, which makes it several cards, as does
  // --all-cards; only update accepts that.
  const bool several = parsed.options.cards.size() > 1 || parsed.options.allCards;
  if (several && std::string_view(parsed.command->name) != "update") {
    std::fprintf(stderr, "kest: only kest update works on several cards (--card given %zu "
                 "times%s)\n", parsed.options.cards.size(),
                 parsed.options.allCards ? ", --all-cards" : "");
    return kExitUsage;
  }
  // Set before StartUpProblem and the command run.
  if (!parsed.options.config.empty()) SetOptionFilePath(parsed.options.config);
  SetProxyOverride(ProxyOption());
  // Every command puts answers, packages or the archive tool into the temporary folder.
  int status = kExitFailed;
  if (Status problem = StartUpProblem(); !problem) {
    std::fprintf(stderr, "kest: %s\n", problem.error().message.c_str());
  } else {
    // A problem with the option files is only a warning; the command still runs.
    if (Status options = CheckOptionFiles(); !options) {
      std::fprintf(stderr, "kest: warning: %s\n", options.error().message.c_str());
    }
    status = parsed.command->run(parsed.options, parsed.args);
  }
  // A command that ended before it had anything to show: its status alone, so that a script
  // always reads one document (the reason is on standard error).
  if (parsed.options.json && !JsonPrinted()) {
    return PrintJson(Json::Value(Json::objectValue), parsed.command->name, status);
  }
  return status;
}

}  // namespace kest::cli

int main(int argc, char** argv) { return kest::cli::Main(argc, argv); }
