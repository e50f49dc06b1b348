// kest search: what the update server offers for a scanner beside what its card holds.

#include "cli/cmd_search.h"

#include <algorithm>
#include <cstdio>

#include "app/kest_helper_app.h"
#include "cli/card_command.h"
#include "cli/json_output.h"
#include "cli/terminal_text.h"
#include "card/card_folder.h"
#include "platform/text.h"
#include "settings/language_table.h"
#include "update/update_search.h"

namespace kest::cli {
namespace {

// Prints a header row, then the system programs and the car kinds in catalogue order, as aligned
// columns. A system program shows "-" for the card version.
void PrintCatalogue(const SearchResult& result) {
  struct Line {
    std::string tick, name, path, server, card;
  };
  // The header row takes part in the width pass, so each column is at least as wide as its title.
  std::vector<Line> lines = {{"update", "name", "path", "server", "card"}};
  // The server column shows the first entry of serverVersions, or "-" when the server listed none.
  for (const CKestProItem& item : result.catalogue.proItems) {
    lines.push_back({item.NeedsUpdate() ? "[x]" : "[ ]", item.name, item.pathText,
                     item.serverVersions.empty() ? "-" : item.serverVersions.front().version,
                     "-"});
  }
  for (const CKestCar& car : result.catalogue.cars) {
    lines.push_back({car.NeedsUpdate() ? "[x]" : "[ ]", car.carKindName, car.path,
                     car.serverVersions.empty() ? "-" : car.serverVersions.front().version,
                     car.localVersions.empty() ? "-" : car.localVersions.front().version});
  }
  // Widths are measured with Utf8Length, so names with multibyte characters still line up. Only
  // four columns are padded; the card column comes last and is printed as it is.
  size_t widths[4] = {};
  for (const Line& l : lines) {
    widths[0] = std::max(widths[0], Utf8Length(l.tick));
    widths[1] = std::max(widths[1], Utf8Length(l.name));
    widths[2] = std::max(widths[2], Utf8Length(l.path));
    widths[3] = std::max(widths[3], Utf8Length(l.server));
  }
  for (const Line& l : lines) {
    // Columns are joined with two spaces. Padding can leave blanks at the end of a line, and the
    // loop below cuts them off before printing.
    std::string text = "  " + PadColumn(l.tick, widths[0]) + "  " +
                       PadColumn(l.name, widths[1]) + "  " + PadColumn(l.path, widths[2]) +
                       "  " + PadColumn(l.server, widths[3]) + "  " + l.card;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::printf("%s\n", text.c_str());
  }
}

// The same rows as a JSON list: what kest update would do with each, and the versions.
Json::Value CatalogueJson(const SearchResult& result) {
  // cardVersions is null for a system program, since no card list is passed, and a list for a car
  // kind. "update" is the same tick the text table shows.
  Json::Value rows(Json::arrayValue);
  auto add = [&rows](const char* kind, bool ticked, const std::string& name,
                     const std::string& path, const VersionList& server,
                     const VersionList* card) {
    Json::Value row(Json::objectValue);
    row["kind"] = kind;
    row["name"] = name;
    row["path"] = path;
    row["update"] = ticked;
    row["serverVersions"] = VersionLabelsJson(server);
    row["cardVersions"] = card ? VersionLabelsJson(*card) : Json::Value(Json::nullValue);
    rows.append(std::move(row));
  };
  for (const CKestProItem& item : result.catalogue.proItems) {
    add("system program", item.NeedsUpdate(), item.name, item.pathText, item.serverVersions,
        nullptr);
  }
  for (const CKestCar& car : result.catalogue.cars) {
    add("car kind", car.NeedsUpdate(), car.carKindName, car.path, car.serverVersions,
        &car.localVersions);
  }
  return rows;
}

// Runs the shared search, then prints whatever arrived, even under a failure status, as long as
// the search actually ran.
int RunSearch(const CommonOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: kest search --card FOLDER [--serial SN] [--lang CODE]\n");
    return kExitUsage;
  }
  SearchResult result;
  int status = SearchForCommand(options, "search", result);
  if (!result.searched) return status;  // nothing to show: the reason is printed
  const LoginSession& session = TheApp().session;
  // A list without the system programs is no whole answer.
  if (status == kExitOk && !result.productItemsFailure.empty()) status = kExitNoServer;
  if (options.json) {
    Json::Value doc(Json::objectValue);
    doc["serial"] = session.currentSerial;
    doc["language"] = result.languageCode;
    doc["card"] = CardJson();
    doc["rows"] = CatalogueJson(result);
    // Why the system programs are missing from the rows, when they are.
    doc["systemProgramsFailure"] = result.productItemsFailure.empty()
                                       ? Json::Value(Json::nullValue)
                                       : Json::Value(result.productItemsFailure);
    // The document is printed with the final status, so a partial answer still yields JSON
    // alongside exit code 3.
    return PrintJson(std::move(doc), "search", status);
  }
  std::printf("Scanner %s, language %s, card %s (%s free)\n", session.currentSerial.c_str(),
              result.languageCode.c_str(), CardFolder().c_str(),
              HumanSize(GetCardFreeSpace()).c_str());
  PrintCatalogue(result);
  return status;
}

}  // namespace

// A failure in PrepareCardCommand is returned unchanged and leaves result.searched false, which
// RunSearch reads as nothing to show.
int SearchForCommand(const CommonOptions& options, const char* command, SearchResult& result) {
  PackageLanguage language;
  if (int status = PrepareCardCommand(options, command, language); status != kExitOk) {
    return status;
  }
  return SearchCard(options, CardFolder(), language, command, result);
}

// Records the language in `result` first, then runs an UpdateSearch whose CatalogueCollector fills
// result.catalogue. It reports the two failures separately: missing system programs only as a
// message, missing car kinds as kExitNoServer.
int SearchCard(const CommonOptions& options, const std::string& card,
               const PackageLanguage& language, const char* command, SearchResult& result) {
  result.languageCode = language.code;
  result.languageId = language.id;
  JobControl job;
  // Each search gets its own JobControl and a session taken from the app's through TakeJobSession.
  SearchInputs inputs{.control = job,
                      .session = TakeJobSession(TheApp().session),
                      .cardFolder = card,
                      .server = CommandServer(options),
                      .languageId = language.id,
                      .languageCode = language.code};
  CatalogueCollector collector(result.catalogue);
  UpdateSearch search(collector, std::move(inputs));
  SearchOutcome outcome = search.Run();
  // Set whatever the outcome, so callers can show the part of the catalogue that did arrive.
  result.searched = true;
  result.productItemsFailure = search.ProductItemsFailure();
  // This is not an error status here; RunSearch and kest update decide what missing system
  // programs cost.
  if (!result.productItemsFailure.empty()) {
    std::fprintf(stderr, "kest %s: the system programs could not be fetched: %s\n", command,
                 result.productItemsFailure.c_str());
  }
  // Any outcome other than kReady means no car-kind list, and the message carries the search's own
  // reason.
  if (outcome != SearchOutcome::kReady) {
    std::fprintf(stderr, "kest %s: %s: the server gave no list of car kinds: %s\n", command,
                 GetLangString("expressxmlerror").c_str(), search.CarKindsFailure().c_str());
    return kExitNoServer;
  }
  return kExitOk;
}

// The help text lists the exit statuses that RunSearch and SearchCard return, including 3 when
// either list is missing.
extern const Command kSearchCommand = {
    "search",
    "show what the server offers beside what the card holds",
    "usage: kest --card FOLDER [--serial SN] [--lang CODE] search\n"
    "\n"
    "Logs in (as kest login does) and asks the update server which packages it offers for\n"
    "the scanner (the account's first serial number, or --serial) in the package language\n"
    "--lang (default en): the system programs, then the car kinds. Each line shows whether\n"
    "kest update would update it ([x]), its name, its folder below CarDB/ on the card, the\n"
    "newest version on the server and the newest on the card.\n"
    "\n"
    "FOLDER is the card's root: a folder on a removable drive or inside the desktop folder.\n"
    "\n"
    "Exit status: 0 listed, 1 the account has no scanner, 2 wrong command line, card folder\n"
    "or language, 3 no usable answer from the server (also when the system programs or the\n"
    "car kinds could not be fetched: what arrived is listed), 4 refused by the server.\n",
    RunSearch,
};

}  // namespace kest::cli
