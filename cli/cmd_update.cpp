// kest update: brings the card up to date: the rows kest search ticks, or the named ones.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include "app/kest_helper_app.h"
#include "catalogue/card_layout.h"
#include "catalogue/card_places.h"
#include "catalogue/kest_pro_item.h"
#include "cli/cmd_search.h"
#include "cli/interrupt_stop.h"
#include "cli/json_output.h"
#include "cli/card_command.h"
#include "cli/package_cache_use.h"
#include "cli/terminal_text.h"
#include "card/card_folder.h"
#include "platform/text.h"
#include "platform/job_control.h"
#include "server/http_get.h"
#include "settings/language_table.h"
#include "settings/option_file.h"
#include "update/grid_rows.h"
#include "update/transfer_meter.h"
#include "update/update_run.h"

namespace kest::cli {
namespace {

// What became of one row, for --json.
struct RowOutcome {
  std::optional<RowStatus> state;     // the last one; none: the run did not reach the row
  std::string reason;                 // why it failed, when the run said
  std::vector<std::string> warnings;  // what the user must know although it was installed
  uint64_t received = 0;              // the package's bytes that arrived, of
  uint64_t total = 0;                 // its size, once the server said it
  bool from_cache = false;            // the package came from the package cache
};

// Prints the run's reports as lines; asks on the terminal when the card is full. While a
// package downloads, a terminal shows a live progress bar, other outputs a line per quarter.
// Keeps what became of each row and how the run ended.
class TerminalReporter final : public RunReporter {
 public:
  // `job` is the run's: the answer to "continue?" resumes or stops it. One of several cards
  // updated at once (`prefix` before each of its lines, "[A] "): plain lines, no live bar, and
  // a full card stops its own update without asking.
  TerminalReporter(const ListedRows& rows, std::FILE* out, JobControl& job, std::string card,
                   std::string prefix = {})
      : rows_(rows),
        out_(out),
        job_(job),
        card_(std::move(card)),
        prefix_(std::move(prefix)),
        transfer_words_{GetLangString("bytesof"), GetLangString("timeleft")},
        transfer_(prefix_.empty() && ::isatty(::fileno(out)) == 1, transfer_words_) {}

  void WorkStarted() override {}
  void WorkFinished() override {}
  void WorkerEnded() override {}
  void StatusText(const std::string& text) override { Print(text); }
  void Progress(int percent) override {
    if (percent < 100) Print(Format("Progress: %d%%", percent));
  }
  void RowStatusChanged(int row, RowStatus status) override {
    if (last_[row] == status) return;  // retries repeat "Installing"
    last_[row] = status;
    outcomes_[row].state = status;
    Print(Format("[%d/%zu] %s: %s", row, rows_count(), RowLabel(row).c_str(),
                 GetLangString(RowStatusKey(status)).c_str()));
  }
  // Under the row that failed.
  void RowFailureReason(int row, const std::string& reason) override {
    outcomes_[row].reason = reason;
    Print("  " + reason);
  }
  void RowWarning(int row, const std::string& text) override {
    outcomes_[row].warnings.push_back(text);
    Print("  warning: " + text);
  }
  void RowsDone(int done, int total) override {
    Print(Format("Progress: %d%%", RunPercent(done, total)));
  }
  void CardFull(int row, uint64_t pending_bytes) override {
    if (!prefix_.empty()) {
      // Nobody can answer for one card among several: it stops, the others go on.
      Print(Format("[%d/%zu] %s: %s", row, rows_count(), RowLabel(row).c_str(),
                   GetLangString("sdspacetooless").c_str()));
      Print(CardRoomText(pending_bytes + kInstallMarginBytes, GetCardFreeSpace(card_)));
      job_.Stop();
      return;
    }
    for (;;) {
      Print(Format("[%d/%zu] %s: %s", row, rows_count(), RowLabel(row).c_str(),
                   GetLangString("stopin").c_str()));
      Print(GetLangString("sdspacetooless"));
      Print(CardRoomText(pending_bytes + kInstallMarginBytes, GetCardFreeSpace(card_)));
      Write("continue? [y/N] ");
      std::string answer;
      if (!std::getline(std::cin, answer)) std::fprintf(out_, "\n");
      answer = ToLowerAscii(Trim(answer));
      if (answer != "y" && answer != "yes") {
        Print("Stopping.");
        job_.Stop();
        return;
      }
      if (RoomToResume(GetCardFreeSpace(card_), pending_bytes)) {
        job_.Resume();
        return;
      }
    }
  }
  void ShowClosingMessage(ClosingMessage message,
                          const std::vector<std::string>& reasons) override {
    closing_ = message;
    closing_reasons_ = reasons;
    if (message == ClosingMessage::kCardInUse || message == ClosingMessage::kCardNotLocked) {
      // Nothing was done: an error, not an outcome.
      std::fprintf(stderr, "kest update: %s\n", GetLangString(ClosingMessageKey(message)).c_str());
      for (const std::string& reason : reasons) std::fprintf(stderr, "  %s\n", reason.c_str());
      return;
    }
    Print(GetLangString(ClosingMessageKey(message)));
    // The rows a stop (or a card that went away) left untried, by name.
    std::string untried;
    for (size_t i = 0; i < rows_count(); ++i) {
      const int row = static_cast<int>(i) + 1;
      if (rows_.rows()[i].ticked && !last_.contains(row)) {
        untried += (untried.empty() ? "" : ", ") + RowLabel(row);
      }
    }
    if (!untried.empty()) Print("Not tried: " + untried);
  }
  void TransferProgress(int row, uint64_t received, uint64_t total) override {
    outcomes_[row].received = received;
    outcomes_[row].total = total;
    const double now = std::chrono::duration<double>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    Write(transfer_.Report(RowLabel(row), received, total, now));
  }
  void TransferFromCache(int row) override {
    RowOutcome& outcome = outcomes_[row];
    outcome.from_cache = true;
    Print("  " + RowLabel(row) + " · " +
          TransferAmount(outcome.received, outcome.total, transfer_words_) + " · " +
          GetLangString("fromcache"));
  }

  // What became of `row` (1-based), and how the run ended (none: it never said).
  RowOutcome OutcomeOf(int row) const {
    auto it = outcomes_.find(row);
    return it == outcomes_.end() ? RowOutcome{} : it->second;
  }
  std::optional<ClosingMessage> closing() const { return closing_; }
  const std::vector<std::string>& closingReasons() const { return closing_reasons_; }

 private:
  size_t rows_count() const { return rows_.rows().size(); }
  std::string RowLabel(int row) const {
    const GridRow& cells = rows_.rows().at(static_cast<size_t>(row) - 1);
    std::string label = ChosenVersionLabel(cells.versionText);
    return cells.name + (label.empty() ? "" : " " + label);
  }
  void Print(const std::string& line) { Write(transfer_.Clear() + line + "\n"); }
  void Write(const std::string& text) {
    if (text.empty()) return;
    // The cards' threads write whole lines, one at a time.
    static std::mutex output;
    std::lock_guard lock(output);
    std::string lines = text;
    if (!prefix_.empty()) {
      lines.clear();
      for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size() - 1);
        lines += prefix_ + text.substr(start, end + 1 - start);
        start = end + 1;
      }
    }
    std::fputs(lines.c_str(), out_);
    std::fflush(out_);
  }

  const ListedRows& rows_;
  std::FILE* out_;
  JobControl& job_;
  std::string card_;
  std::string prefix_;
  std::map<int, RowStatus> last_;
  std::map<int, RowOutcome> outcomes_;
  std::optional<ClosingMessage> closing_;
  std::vector<std::string> closing_reasons_;
  TransferWords transfer_words_;
  TransferDisplay transfer_;
};

// The rows as the grid shows them after the search, then ticked as the arguments say:
// "NAME" (a car kind's name or path, or a system program's name, ignoring case) ticks that
// row with its newest version, "NAME=VERSION" with that version.
int ChooseRows(const std::vector<std::string>& args, const SearchResult& search,
               std::vector<GridRow>& rows) {
  const CKestProduct& catalogue = search.catalogue;
  rows = RowsAfterSearch(catalogue);
  if (args.empty()) return kExitOk;
  for (GridRow& row : rows) row.ticked = false;
  for (const std::string& arg : args) {
    size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    std::string version = equals == std::string::npos ? "" : arg.substr(equals + 1);
    bool found = false;
    const size_t items = catalogue.proItems.size();
    for (size_t i = 0; i < rows.size(); ++i) {
      const VersionList& versions = i < items ? catalogue.proItems[i].serverVersions
                                              : catalogue.cars[i - items].serverVersions;
      bool named = EqualsIgnoreCase(rows[i].name, name) ||
                   (i >= items && EqualsIgnoreCase(rows[i].path, name));
      if (!named) continue;
      found = true;
      if (versions.empty()) {
        std::fprintf(stderr, "kest update: the server offers no version of %s\n", name.c_str());
        return kExitUsage;
      }
      const CKestVer* chosen = &versions.front();
      if (!version.empty()) {
        chosen = FindVersion(versions, version);
        for (size_t v = 0; !chosen && v < versions.size(); ++v) {
          if (EqualsIgnoreCase(versions[v].version, version)) chosen = &versions[v];
        }
      }
      if (!chosen) {
        std::string offered;
        for (const CKestVer& v : versions) offered += " " + v.version;
        std::fprintf(stderr, "kest update: %s has no version %s (offered:%s)\n", name.c_str(),
                     version.c_str(), offered.c_str());
        return kExitUsage;
      }
      rows[i].versionText = VersionText(*chosen);
      rows[i].ticked = true;
    }
    if (!found && !search.productItemsFailure.empty()) {
      // It may well be one of the system programs, which did not arrive.
      std::fprintf(stderr,
                   "kest update: %s is no car kind, and the system programs could not be "
                   "fetched (%s)\n",
                   name.c_str(), search.productItemsFailure.c_str());
      return kExitNoServer;
    }
    if (!found) {
      std::fprintf(stderr, "kest update: the server offers nothing named %s (see kest search)\n",
                   name.c_str());
      return kExitUsage;
    }
  }
  return kExitOk;
}

// The run as JSON: the card, how the run ended, and every row of the search with what became
// of it ("state" null for a row not chosen, "not-tried" for one the run did not reach).
Json::Value UpdateJson(const SearchResult& search, const ListedRows& rows,
                       const TerminalReporter& reporter, const std::string& card) {
  Json::Value doc(Json::objectValue);
  doc["serial"] = TheApp().session.currentSerial;
  doc["language"] = search.languageCode;
  doc["card"] = CardJson(card);
  const std::optional<ClosingMessage> closing = reporter.closing();
  doc["outcome"] = closing ? Json::Value(ClosingName(*closing)) : Json::Value(Json::nullValue);
  doc["outcomeText"] = closing ? Json::Value(GetLangString(ClosingMessageKey(*closing)))
                               : Json::Value(Json::nullValue);
  // The distinct reasons of the rows that failed, or why the card could not be locked.
  doc["outcomeReasons"] = Json::Value(Json::arrayValue);
  for (const std::string& reason : reporter.closingReasons()) {
    doc["outcomeReasons"].append(reason);
  }
  doc["rows"] = Json::Value(Json::arrayValue);
  const size_t items = search.catalogue.proItems.size();
  for (size_t i = 0; i < rows.rows().size(); ++i) {
    const GridRow& cells = rows.rows()[i];
    const RowOutcome outcome = reporter.OutcomeOf(static_cast<int>(i) + 1);
    Json::Value row(Json::objectValue);
    row["kind"] = i < items ? "system program" : "car kind";
    row["name"] = cells.name;
    row["path"] = cells.path;
    row["version"] = ChosenVersionLabel(cells.versionText);
    row["chosen"] = cells.ticked;
    row["state"] = outcome.state ? Json::Value(RowStateName(*outcome.state))
                   : cells.ticked ? Json::Value("not-tried")
                                  : Json::Value(Json::nullValue);
    row["stateText"] = outcome.state
                           ? Json::Value(GetLangString(RowStatusKey(*outcome.state)))
                           : Json::Value(Json::nullValue);
    row["reason"] = outcome.reason.empty() ? Json::Value(Json::nullValue)
                                           : Json::Value(outcome.reason);
    row["warnings"] = Json::Value(Json::arrayValue);
    for (const std::string& warning : outcome.warnings) row["warnings"].append(warning);
    row["bytes"] = Json::UInt64(outcome.received);
    row["totalBytes"] = Json::UInt64(outcome.total);
    row["fromCache"] = outcome.from_cache;
    doc["rows"].append(std::move(row));
  }
  return doc;
}

int RunUpdateOnCards(const CommonOptions& options, const std::vector<std::string>& args);

int RunUpdate(const CommonOptions& options, const std::vector<std::string>& args) {
  if (options.cards.size() > 1 || options.allCards) return RunUpdateOnCards(options, args);
  SearchResult search;
  if (int status = SearchForCommand(options, "update", search); status != kExitOk) return status;
  std::vector<GridRow> chosen;
  if (int status = ChooseRows(args, search, chosen); status != kExitOk) return status;
  Expected<std::optional<PackageCache>> cache = CacheForUpdate(options);
  if (!cache) {
    std::fprintf(stderr, "kest update: %s\n", cache.error().message.c_str());
    return kExitUsage;
  }
  size_t ticked = 0;
  for (const GridRow& row : chosen) ticked += row.ticked ? 1 : 0;
  // With --json the lines go to standard error: standard output holds the document alone.
  std::FILE* out = options.json ? stderr : stdout;
  std::fprintf(out, "Updating %zu of %zu item(s) for %s on %s (language %s)\n", ticked,
               chosen.size(), TheApp().session.currentSerial.c_str(), CardFolder().c_str(),
               search.languageCode.c_str());
  std::fflush(out);

  // The unpacking's list of every file it writes would bury the progress lines: the run
  // drops it (no unpack output given).
  JobControl job;
  const std::string card = CardFolder();
  ListedRows rows(std::move(chosen));
  TerminalReporter reporter(rows, out, job, card);
  RunInputs inputs{.control = job,
                   .session = TakeJobSession(TheApp().session),
                   .cardFolder = card,
                   .server = CommandServer(options),
                   .productInfoID = lastProductInfoID.load(),
                   .languageCode = search.languageCode};
  inputs.readBack = !options.noVerify && VerifyCardWrites();
  std::optional<PackageCache>& through = cache.value();
  inputs.cache = through ? &*through : nullptr;
  UpdateRun run(search.catalogue, rows, reporter, std::move(inputs));
  StopOnInterrupt interrupt("update", "item", job);
  run.Run();
  int status = kExitOk;
  // Anything chosen that is not on the card now, for whatever reason, is a failure.
  if (!run.EveryChosenRowInstalled()) {
    status = kExitFailed;
  } else if (args.empty() && !search.productItemsFailure.empty()) {
    // Everything the search ticked is on the card, but the system programs were never seen.
    status = kExitNoServer;
  }
  if (options.json) return PrintJson(UpdateJson(search, rows, reporter, card), "update", status);
  return status;
}

// Several cards in one run (--card A --card B ..., --all-cards): each card searched and
// updated as one card is, all of them at once (one run per card, each under its card's own
// locks), every package downloaded once through one package cache for the run.
int RunUpdateOnCards(const CommonOptions& options, const std::vector<std::string>& args) {
  std::vector<std::string> texts = options.cards;
  if (options.allCards) {
    for (const CardPlace& place : FindCardPlaces()) {
      if (place.removable && HoldsCardContent(place.path)) texts.push_back(place.path);
    }
    if (texts.empty()) {
      std::fprintf(stderr, "kest update: --all-cards: no removable drive mounted now holds a "
                           "card's content (CarDB or sys)\n");
      return kExitUsage;
    }
  }
  // The first card as kest update takes one (the login, the language), then the others.
  std::vector<SearchResult> searches(1);
  CommonOptions first = options;
  first.card = texts[0];
  if (int status = SearchForCommand(first, "update", searches[0]); status != kExitOk) {
    return status;
  }
  std::vector<std::string> folders = {CardFolder()};
  for (size_t i = 1; i < texts.size(); ++i) {
    std::string folder;
    if (int status = CheckCardFolder(texts[i], "update", folder); status != kExitOk) {
      return status;
    }
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
  // Everything is searched and chosen before any card is written to.
  const size_t n = folders.size();
  searches.resize(n);
  std::vector<std::vector<GridRow>> chosen(n);
  const PackageLanguage language{searches[0].languageId, searches[0].languageCode};
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) {
      if (int status = SearchCard(options, folders[i], language, "update", searches[i]);
          status != kExitOk) {
        return status;
      }
    }
    if (int status = ChooseRows(args, searches[i], chosen[i]); status != kExitOk) return status;
  }
  Expected<std::optional<PackageCache>> user_cache = CacheForUpdate(options);
  if (!user_cache) {
    std::fprintf(stderr, "kest update: %s\n", user_cache.error().message.c_str());
    return kExitUsage;
  }
  // Without the user's cache, one of the run's own, gone at its end: still one download each.
  std::optional<RunPackageCache> own;
  if (!*user_cache) own.emplace();
  PackageCache& cache = *user_cache ? *user_cache.value() : own->cache();

  std::FILE* out = options.json ? stderr : stdout;
  std::fprintf(out, "Updating %zu cards for %s (language %s)\n", n,
               TheApp().session.currentSerial.c_str(), language.code.c_str());
  JobControl whole;
  std::vector<std::unique_ptr<JobControl>> jobs;
  std::vector<std::unique_ptr<ListedRows>> rows;
  std::vector<std::unique_ptr<TerminalReporter>> reporters;
  std::vector<std::unique_ptr<UpdateRun>> runs;
  for (size_t i = 0; i < n; ++i) {
    jobs.push_back(std::make_unique<JobControl>(whole));
    rows.push_back(std::make_unique<ListedRows>(std::move(chosen[i])));
    const std::string name = folders[i].substr(folders[i].rfind('/') + 1);
    reporters.push_back(std::make_unique<TerminalReporter>(*rows[i], out, *jobs[i], folders[i],
                                                           "[" + name + "] "));
    RunInputs inputs{.control = *jobs[i],
                     .session = TakeJobSession(TheApp().session),
                     .cardFolder = folders[i],
                     .server = CommandServer(options),
                     .productInfoID = lastProductInfoID.load(),
                     .languageCode = language.code};
    inputs.readBack = !options.noVerify && VerifyCardWrites();
    inputs.cache = &cache;
    runs.push_back(std::make_unique<UpdateRun>(searches[i].catalogue, *rows[i], *reporters[i],
                                               std::move(inputs)));
  }
  {
    StopOnInterrupt interrupt("update", "item", whole);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; ++i) threads.emplace_back([&run = *runs[i]] { run.Run(); });
    for (std::thread& thread : threads) thread.join();
  }
  // Each card's own account, in the order given.
  int status = kExitOk;
  Json::Value doc(Json::objectValue);
  doc["cards"] = Json::Value(Json::arrayValue);
  for (size_t i = 0; i < n; ++i) {
    const std::optional<ClosingMessage> closing = reporters[i]->closing();
    std::fprintf(out, "%s: %s\n", folders[i].c_str(),
                 closing ? GetLangString(ClosingMessageKey(*closing)).c_str() : "not updated");
    for (const std::string& reason : reporters[i]->closingReasons()) {
      std::fprintf(out, "  %s\n", reason.c_str());
    }
    if (!runs[i]->EveryChosenRowInstalled()) {
      status = kExitFailed;
    } else if (status == kExitOk && args.empty() && !searches[i].productItemsFailure.empty()) {
      status = kExitNoServer;
    }
    if (options.json) {
      doc["cards"].append(UpdateJson(searches[i], *rows[i], *reporters[i], folders[i]));
    }
  }
  if (options.json) return PrintJson(std::move(doc), "update", status);
  return status;
}

}  // namespace

extern const Command kUpdateCommand = {
    "update",
    "update the card: the items search ticks, or the named ones",
    "usage: kest --card FOLDER [--card FOLDER...] [--serial SN] [--lang CODE] update "
    "[NAME[=VERSION]...]\n"
    "       kest --all-cards update [NAME[=VERSION]...]\n"
    "\n"
    "Searches as kest search does, then installs onto the card every item that search ticks\n"
    "([x]), or only the named ones: NAME is a car kind's name or path, or a system program's\n"
    "name (letter case ignored), with its newest version or, as NAME=VERSION, the version\n"
    "given. Each item is downloaded, unpacked into the staging folder, checked and copied\n"
    "onto the card; a car kind is tried up to five times, unless it was refused for a reason\n"
    "that another try cannot change (an unsafe package, one too large for the temporary\n"
    "folder, a card that refuses writes, a package the server does not have). A line shows\n"
    "each item's state, the reason under an item that failed, and the progress; while a\n"
    "package downloads, a bar on a terminal (a line per quarter of the package elsewhere)\n"
    "shows the amount, the speed and the time left. A custom file the server names but does\n"
    "not deliver is named in a warning.\n"
    "\n"
    "Packages come through the package cache (see kest cache): one downloaded before is\n"
    "taken from the disk once the server says it has not changed, and its line ends\n"
    "\"from cache\"; --no-cache downloads everything and keeps nothing.\n"
    "\n"
    "With --card given several times, or --all-cards (every removable drive mounted now that\n"
    "holds a card's content), each card is searched and chosen for as one card is, then all\n"
    "are updated at once, each line starting with the card's name (\"[CARD1] ...\"), and each\n"
    "card ends with its own line. Each package is downloaded once for every card. A card\n"
    "that fills up stops without asking, one that is pulled out ends; the others go on.\n"
    "\n"
    "An item reaches the card whole or not at all: the card keeps what it held until the new\n"
    "files are complete. Every file copied onto the card is read back from it and compared\n"
    "before the item counts (--no-verify, or [CARD] verify=0 in option.ini, leaves that out);\n"
    "a card that stores other bytes fails the item. A package whose names the card cannot\n"
    "hold, or whose names are one to the card (it ignores letter case), is refused before\n"
    "anything is written, with the reason. One update at a time may run on a card, whatever\n"
    "the user and the environment of the other one: another one on the same card is refused\n"
    "at once, and so is an update on a card that cannot be locked. An update that was killed\n"
    "is tidied up by the next one on that card.\n"
    "\n"
    "When the card has too little room for a car kind (counted as the card stores files, in\n"
    "whole allocation units, plus 10 MiB), the update says how much is needed and free, pauses\n"
    "and asks \"continue? [y/N]\": make room (for instance delete older versions), then\n"
    "answer y; any other answer stops the update. Ctrl-C (or SIGTERM, SIGHUP) stops it: a\n"
    "package on its way is given up, an item being copied onto the card is finished first, and\n"
    "the items not tried are named; a second signal quits at once. A card that is pulled out\n"
    "ends the update.\n"
    "\n"
    "Exit status: 0 everything chosen is on the card (on every card), 1 an item failed or\n"
    "was not tried on a card (the update was stopped, the card was removed, is being updated\n"
    "by another run or cannot be locked), 2 wrong command line, card folder, language, name\n"
    "or version, 3 no usable\n"
    "answer from the server (also when the system programs could not be fetched and were\n"
    "asked for, by name or by updating everything), 4 refused by the server.\n",
    RunUpdate,
};

}  // namespace kest::cli
