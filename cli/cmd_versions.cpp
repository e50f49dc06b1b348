// kest versions: the car kinds of which the card holds two versions or more.

#include "cli/cmd_versions.h"

#include <algorithm>

#include "app/kest_helper_app.h"
#include "cli/card_command.h"
#include "cli/terminal_text.h"
#include "card/card_folder.h"
#include "platform/text.h"
#include "server/http_get.h"
#include "settings/language_table.h"
#include "settings/option_file.h"
#include "versions/version_folder.h"
#include "versions/version_list_thread.h"

namespace kest::cli {
namespace {

// Collects the records, as the page's car list does; the rest is for windows.
class CarListCollector final : public ListingReporter {
 public:
  // Keeps a reference to the caller's vector, so that vector must outlive the collector; each
  // CarFound appends a copy of the record in the order the listing reports it, and every other
  // callback is left empty because text and JSON output are written only after the listing ends.
  explicit CarListCollector(std::vector<CKestCar>& cars) : cars_(cars) {}
  void WorkStarted() override {}
  void WorkFinished() override {}
  void WorkerEnded() override {}
  void StatusText(const std::string&) override {}
  void Progress(int) override {}
  void CarFound(const CKestCar& car) override { cars_.push_back(car); }
  void FillGrid() override {}
  void ShowMessage(const std::string&) override {}  // the caller tells what the list holds

 private:
  // Not owned: it refers to the VersionListing's cars, which ListVersionsForCommand passes in.
  std::vector<CKestCar>& cars_;
};

// Takes no positional arguments; any of them prints the usage and gives kExitUsage. Otherwise
// ListVersionsForCommand prepares the card, logs in and lists, and its result is printed either as
// one JSON document or as a header line followed by the table.
int RunVersions(const CommonOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: kest versions --card FOLDER [--serial SN] [--lang CODE]\n");
    return kExitUsage;
  }
  VersionListing listing;
  // A failing status is returned unchanged, because ListVersionsForCommand has already written the
  // reason on standard error.
  if (int status = ListVersionsForCommand(options, "versions", listing); status != kExitOk) {
    return status;
  }
  // PrintJson adds "command" and "status" to these four members; "kinds" is an empty array when no
  // car kind has older versions.
  if (options.json) {
    Json::Value doc(Json::objectValue);
    doc["serial"] = TheApp().session.currentSerial;
    doc["language"] = listing.languageCode;
    doc["card"] = CardJson();
    doc["kinds"] = VersionTableJson(listing.cars);
    return PrintJson(std::move(doc), "versions", kExitOk);
  }
  // The header line is printed even when the list turns out empty, so the card, its free space,
  // the serial and the language are always shown.
  std::printf("Card %s (%s free), scanner %s, language %s\n", CardFolder().c_str(),
              HumanSize(GetCardFreeSpace()).c_str(), TheApp().session.currentSerial.c_str(),
              listing.languageCode.c_str());
  // With an empty list, the language table's "notfindolder" text is shown in place of the table
  // and its column headings.
  if (listing.cars.empty()) {
    std::printf("%s\n", GetLangString("notfindolder").c_str());
  } else {
    PrintVersionTable(listing.cars, stdout);
  }
  return kExitOk;
}

}  // namespace

// Runs PrepareCardCommand first, and nothing is listed unless it returns kExitOk. The listing
// thread's Run returns an outcome, and the switch below turns it into an exit status and a message
// on standard error.
int ListVersionsForCommand(const CommonOptions& options, const char* command,
                           VersionListing& result) {
  PackageLanguage language;
  if (int status = PrepareCardCommand(options, command, language); status != kExitOk) {
    return status;
  }
  // Set before the listing runs, so the caller has the language code even when the server later
  // fails.
  result.languageCode = language.code;
  // Cars are appended to whatever result.cars already holds.
  CarListCollector collector(result.cars);
  JobControl job;
  // The server is the one CommandServer picks: --server when it is given, otherwise the URL from
  // the settings.
  VersionListThread listing(collector,
                            ListingInputs{job, TakeJobSession(TheApp().session), CardFolder(),
                                          CommandServer(options), language.id, language.code});
  switch (listing.Run()) {
    case ListingOutcome::kListed:
    // Counts as success; RunVersions then tells the two cases apart only by whether cars is empty.
    case ListingOutcome::kNothingOlder:
      return kExitOk;
    // Gives kExitRefused and shows the refusal code the listing reports.
    case ListingOutcome::kRefused:
      std::fprintf(stderr, "kest %s: the server refused the list of car kinds (code %d)\n",
                   command, listing.refusalCode());
      return kExitRefused;
    // This outcome and the two below all give kExitNoServer; only their messages differ.
    case ListingOutcome::kNoConnection:
      std::fprintf(stderr, "kest %s: Server connection failed: no answer from %s: %s\n", command,
                   CommandServer(options).url.c_str(), listing.RequestFailure().c_str());
      return kExitNoServer;
    case ListingOutcome::kAnswerUnreadable:
      std::fprintf(stderr, "kest %s: Content error:2: the server's answer could not be read: %s\n",
                   command, listing.RequestFailure().c_str());
      return kExitNoServer;
    case ListingOutcome::kNotJson:
      std::fprintf(stderr, "kest %s: %s: the server's answer is no list of car kinds: %s\n",
                   command, GetLangString("expressxmlerror").c_str(),
                   listing.RequestFailure().c_str());
      return kExitNoServer;
  }
  // Reached only if Run returns a value outside the enumerators handled above.
  return kExitNoServer;
}

// Makes two passes: the first finds each column's width, starting from the width of its heading so
// the heading always fits, and the second prints padded rows. For example, with names "BMW" and
// "Mercedes" the name width is max(4, 3, 8) = 8.
void PrintVersionTable(const std::vector<CKestCar>& cars, std::FILE* out) {
  size_t name_width = Utf8Length("name");
  size_t path_width = Utf8Length("path");
  for (const CKestCar& car : cars) {
    name_width = std::max(name_width, Utf8Length(car.carKindName));
    path_width = std::max(path_width, Utf8Length(car.path));
  }
  // The headings are padded the same way as the rows, so the columns line up; the last column is
  // not padded.
  std::fprintf(out, "  %s  %s  versions (newest first)\n",
               PadColumn("name", name_width).c_str(), PadColumn("path", path_width).c_str());
  for (const CKestCar& car : cars) {
    // Joins the labels with two spaces and no leading separator, in localVersions order, giving
    // for example "3.2  3.1  3.0".
    std::string versions;
    for (const CKestVer& v : car.localVersions) {
      versions += (versions.empty() ? "" : "  ") + v.version;
    }
    std::fprintf(out, "  %s  %s  %s\n", PadColumn(car.carKindName, name_width).c_str(),
                 PadColumn(car.path, path_width).c_str(), versions.c_str());
  }
}

// Builds one object per car kind; each version's "bytes" comes from VersionRoom, which is given
// the current card folder, the car and the version label.
Json::Value VersionTableJson(const std::vector<CKestCar>& cars) {
  Json::Value kinds(Json::arrayValue);
  for (const CKestCar& car : cars) {
    Json::Value kind(Json::objectValue);
    kind["name"] = car.carKindName;
    kind["path"] = car.path;
    // Set to an empty array first, so a kind with no versions on the card still gets "versions":
    // [].
    kind["versions"] = Json::Value(Json::arrayValue);
    for (const CKestVer& v : car.localVersions) {
      Json::Value version(Json::objectValue);
      version["version"] = v.version;
      version["bytes"] = Json::UInt64(VersionRoom(CardFolder(), car, v.version));
      kind["versions"].append(std::move(version));
    }
    kinds.append(std::move(kind));
  }
  return kinds;
}

// Defined with external linkage so that commands.cpp can list it. main uses the name as the
// subcommand, the synopsis in the command list and the help text as that subcommand's --help
// footer, then calls RunVersions with the parsed options and arguments.
extern const Command kVersionsCommand = {
    "versions",
    "list the car kinds with two or more versions on the card",
    "usage: kest --card FOLDER [--serial SN] [--lang CODE] versions\n"
    "\n"
    "Logs in (as kest login does), asks the update server for the car kinds of the scanner\n"
    "(the account's first serial number, or --serial) in the package language --lang\n"
    "(default en), and lists those of which the card holds two versions or more: the name,\n"
    "the folder below CarDB/ on the card and the versions there, newest first. Delete the\n"
    "ones you no longer need with kest delete to make room on the card.\n"
    "\n"
    "FOLDER is the card's root: a folder on a removable drive or inside the desktop folder.\n"
    "\n"
    "Exit status: 0 listed (also when no kind has older versions), 1 the account has no\n"
    "scanner, 2 wrong command line, card folder or language, 3 no usable answer from the\n"
    "server, 4 refused by the server.\n",
    RunVersions,
};

}  // namespace kest::cli
