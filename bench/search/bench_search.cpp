// bench_search: the update search over a catalogue of 2,000 and of 20,000 car kinds, a
// quarter of them on the card (two versions each): the login, the two requests, every record
// built and its kind looked up on the card, and the copies a page keeps. Ours is this program
// started again with --search; the reference is a shell pipeline doing the same work with
// the standard tools: curl for the login and the two requests, jq parsing each answer into
// every field we read, and find listing the card's car kinds and versions. Both meet the
// stand-in server in this process, in rounds in which they take turns at going first.
//
//   bench_search [KINDS...]     default 2000 20000; KEST_BENCH_RUNS rounds (default 7)
//
// Targets: at 20,000 kinds at most 0.6 times the pipeline; the time per kind (the search's
// time less that of a search over no kind, divided by the kinds) at the largest catalogue at
// most 20 % above that at the smallest: the search grows no faster than the catalogue. (Below
// is no fault: from a megabyte on the list is parsed on both cores, so a large catalogue costs
// less per kind than a small one.)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/kest_helper_app.h"
#include "bench/common/bench_support.h"
#include "catalogue/kest_product.h"
#include "card/card_folder.h"
#include "platform/text.h"
#include "resources/embedded_files.h"
#include "server/endpoints.h"
#include "server/login.h"
#include "server/server_get.h"
#include "settings/language_table.h"
#include "settings/option_file.h"
#include "tools/update-server/update_server.h"
#include "update/update_search.h"

namespace {

namespace fs = std::filesystem;
using namespace kest::bench;
using kest::Format;

constexpr double kRatioTarget = 0.6;
constexpr double kPerKindSpread = 0.20;
constexpr int kLargest = 20000;

int Search(const std::string& url, const std::string& card, int kinds, int on_card,
           const std::string& peak_file) {
  using namespace kest;
  ExtractEmbeddedFiles();
  LoadLanguageTable("en");
  OverrideServerUrl(url);
  if (Login(TheApp().session, "bench", "bench01") != kLoginOk || !SetCardFolder(card)) return 2;
  TheApp().session.packageLanguage = "EN";
  CKestProduct catalogue;  // the copies a page keeps
  CatalogueCollector collector(catalogue);
  JobControl job;
  SearchInputs inputs{job, TakeJobSession(TheApp().session), card, "1", "EN"};
  if (UpdateSearch(collector, std::move(inputs)).Run() != SearchOutcome::kReady) return 3;
  int with_local = 0;
  for (const CKestCar& car : catalogue.cars) {
    with_local += car.localVersions.empty() ? 0 : 1;
  }
  // The parent cannot take the peak from wait4: a child's figure there includes the forked
  // copy of the parent, server and all.
  std::ofstream(peak_file) << PeakResidentKib();
  return static_cast<int>(catalogue.cars.size()) == kinds && with_local == on_card ? 0 : 1;
}

void WriteCatalogue(const std::string& folder, int kinds) {
  std::ofstream out(folder + "/catalogue.json");
  out << R"({"languages": [{"langID": "1", "name": "EN", "langname": "English"}],
  "members": [{"account": "bench", "password": "bench01", "memberID": 1, "identity": 1,
               "sns": ["KS0000001"]}],
  "products": [)";
  for (int i = 0; i < 3; ++i) {
    out << (i ? "," : "") << Format(R"({"langID": "1", "name": "program %d", "productInfoID": %d,
      "versions": [{"version": "V1.%d0", "publishTime": "2019-01-01", "path": "p/%d"}]})",
                                    i, i + 1, i + 1, i);
  }
  out << "],\n  \"carKinds\": [";
  for (int k = 0; k < kinds; ++k) {
    out << (k ? ",\n" : "\n")
        << Format(R"(    {"langID": "1", "carKindName": "Kind %05d", "path": "KIND%05d",
     "versions": [{"version": "V1.10", "publishTime": "2019-01-01", "path": "c/%d/1"},
                  {"version": "V1.20", "publishTime": "2019-02-01", "path": "c/%d/2"},
                  {"version": "V1.30", "publishTime": "2019-03-01", "path": "c/%d/3"}]})",
                  k, k, k, k, k);
  }
  out << "]}\n";
}

// Every fourth kind is on the card (spread over the folder, as brands are), with two versions.
void WriteCard(const std::string& card, int kinds, int on_card) {
  fs::create_directories(card + "/CarDB");
  int step = on_card ? kinds / on_card : 1;
  for (int k = 0, n = 0; n < on_card; k += step, ++n) {
    for (const char* version : {"V1.10", "V1.20"}) {
      std::string folder = card + Format("/CarDB/KIND%05d/%s", k, version);
      fs::create_directories(folder);
      std::ofstream(folder + "/data.en") << "x";
    }
  }
}

// The pipeline: what the search does, with curl, jq and find. Its arguments: the login's
// address, the two requests' addresses before the token and after it, and the card.
const char kPipeline[] = R"(set -e -o pipefail
token=$(curl -sf "$1" | jq -r '.data.token, .data.user.memberID, .data.user.identity,
                              .data.sns[]' | head -n 1)
curl -sf "$2$token$3" | jq -r '.data[] | .name, .productInfoID,
                                       (.vers[]? | .version, .path, .publishTime)' >/dev/null
curl -sf "$4$token$5" | jq -r '.data[] | .path, .carKindName,
                              (.carKindFiles[]? | .version, .path, .publishTime)' >/dev/null
find "$6" -maxdepth 3 >/dev/null
)";

struct SizeResult {
  int kinds = 0;
  Comparison comparison;
};

SizeResult MeasureSize(const std::string& root, int kinds, int rounds) {
  const int on_card = kinds / 4;
  const std::string folder = root + "/" + std::to_string(kinds);
  fs::create_directories(folder + "/catalogue");
  WriteCatalogue(folder + "/catalogue", kinds);
  WriteCard(folder + "/card", kinds, on_card);
  SizeResult result{kinds, {}};
  kest::update_server::UpdateServer server;
  kest::Expected<int> port = server.Start(folder + "/catalogue");
  if (!port) {
    std::fprintf(stderr, "bench_search: %s\n", port.error().message.c_str());
    result.comparison.ours.all_ok = false;
    return result;
  }
  kest::OverrideServerUrl(server.BaseUrl());
  const std::string login = kest::BuildRequestUrl(kest::kLoginEndpoint.path,
                                                  "memberAccount=bench&password=bench01");
  const std::string products = kest::BuildRequestUrl(kest::kGetFile4MemberEndpoint.path,
                                                     "token=");
  const std::string cars = kest::BuildRequestUrl(kest::kListInfoEndpoint.path, "token=");
  const std::string peak = folder + "/peak";
  Side ours{.name = "UpdateSearch",
            .argv = {SelfPath(), "--search", server.BaseUrl(), folder + "/card",
                     std::to_string(kinds), std::to_string(on_card), peak},
            .peak_mib = [peak] { return static_cast<double>(ReadNumber(peak)) / 1024; }};
  Side reference{.name = "curl + jq + find",
                 .argv = {"bash", "-c", kPipeline, "pipeline", login, products,
                          "&sns=KS0000001&fileFolderType=0&region=2&langId=1", cars,
                          "&sns=KS0000001&langId=1&region=2", folder + "/card"}};
  RunChild(reference.argv);  // untimed: the answers' files and the card in the cache alike
  std::printf("search: %d car kinds, %d on the card, %d rounds\n", kinds, on_card, rounds);
  result.comparison = RunPaired(rounds, ours, reference);
  server.Stop();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--search") {
    return Search(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
  }
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2000, kLargest};
  if (std::any_of(sizes.begin(), sizes.end(), [](int k) { return k < 4; })) {
    std::fprintf(stderr, "usage: bench_search [KINDS...]   (4 or more each)\n");
    return 2;
  }
  std::sort(sizes.begin(), sizes.end());
  const int rounds = RunsFromEnvironment(7);
  ScratchFolder base("kest-bench-search");
  if (!base.ok()) return 1;

  // What a search costs before its first kind: the process, the login, the requests.
  SizeResult empty = MeasureSize(base.path(), 0, rounds);
  bool all_met = empty.comparison.ours.all_ok;
  const double fixed = Median(empty.comparison.ours.seconds);
  std::printf("  a search over no kind: %.3f s\n", fixed);

  std::vector<double> per_kind_us;
  for (int kinds : sizes) {
    SizeResult r = MeasureSize(base.path(), kinds, rounds);
    const double target = kinds >= kLargest ? kRatioTarget : 0;
    all_met = PrintRatio(r.comparison, target) && all_met;
    per_kind_us.push_back((Median(r.comparison.ours.seconds) - fixed) / kinds * 1e6);
    std::printf("  time per kind: %.1f us; peak memory of UpdateSearch: %.1f MiB\n",
                per_kind_us.back(), r.comparison.ours.peak_mib);
  }
  if (sizes.size() > 1) {
    const double spread = per_kind_us.back() / per_kind_us.front() - 1;
    const bool flat = spread <= kPerKindSpread;
    std::printf("  time per kind at %d kinds against %d: %+.1f %% (target at most +%.0f %%): %s\n",
                sizes.back(), sizes.front(), spread * 100, kPerKindSpread * 100,
                flat ? "met" : "MISSED");
    all_met = all_met && flat;
  }
  return all_met ? 0 : 1;
}
