// bench_search: the update search over a catalogue of 2,000 and of 20,000 car kinds, a
// quarter of them on the card (two versions each): the login, the two requests, every record
// built and its kind looked up on the card, and the copies a page keeps. Ours is this program
// started again with --search; the reference is a shell pipeline doing the same work with
// the standard tools: curl for the login and the two requests, jq parsing each answer into
// every field we read, and find listing the card's car kinds and versions. Both meet the
// stand-in server in this process, in rounds in which they take turns at going first. Each
// side's peak memory is that of its own processes (the largest of the pipeline's), as
// /usr/bin/time reports it (RunChild), not of this program that forked them.
//
// Then the parse alone: the 20,000 kinds' answer read through the program's reader (strict:
// every value walked and checked), reading every field the records hold, against simdjson's
// own On-Demand walk of the same text reading the same fields (the library's limit), both in
// this process on a text in memory, in turns; and, shown beside them, the answer read into its
// records as the search reads it.
//
//   bench_search [KINDS...]     default 2000 20000; KEST_BENCH_RUNS rounds (default 7)
//
// Targets: at 20,000 kinds at most 0.30 times the pipeline, with a peak memory at most the
// pipeline's; the time per kind (the search's time less that of a search over no kind,
// divided by the kinds) at the largest catalogue at most 10 % above that at the smallest: the
// search grows no faster than the catalogue (a large catalogue may cost less per kind); the
// parse alone at most 1.5 times the library's walk.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <simdjson.h>

#include "app/kest_helper_app.h"
#include "bench/common/bench_support.h"
#include "catalogue/kest_car.h"
#include "catalogue/kest_product.h"
#include "card/card_folder.h"
#include "platform/text.h"
#include "resources/embedded_files.h"
#include "server/endpoints.h"
#include "server/json_walk.h"
#include "server/login.h"
#include "server/server_get.h"
#include "settings/language_table.h"
#include "settings/option_file.h"
#include "tools/update-server/catalogue.h"
#include "tools/update-server/update_server.h"
#include "update/update_search.h"

namespace {

namespace fs = std::filesystem;
using namespace kest::bench;
using kest::Format;

constexpr double kRatioTarget = 0.30;
constexpr double kPerKindSpread = 0.10;
constexpr double kParseTarget = 1.5;
constexpr int kLargest = 20000;

int Search(const std::string& url, const std::string& card, int kinds, int on_card) {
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
  Side ours{.name = "UpdateSearch",
            .argv = {SelfPath(), "--search", server.BaseUrl(), folder + "/card",
                     std::to_string(kinds), std::to_string(on_card)}};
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

// The answer of `kinds` car kinds exactly as the stand-in sends it.
std::string CarKindAnswer(const std::string& root, int kinds) {
  const std::string folder = root + "/parse";
  fs::create_directories(folder);
  WriteCatalogue(folder, kinds);
  kest::update_server::Catalogue catalogue;
  if (!catalogue.Load(folder)) return {};
  std::shared_ptr<const std::string> login = catalogue.AnswerText(
      "login", {{"memberAccount", "bench"}, {"password", "bench01"}}, "http://127.0.0.1:1");
  kest::LoginData data;
  if (!login || !kest::AsAnswer(kest::ReadAnswer(*login, kest::kLoginEndpoint.path,
                                                 [&data](kest::json::Value& value) {
                                                   kest::ReadLoginData(value, data);
                                                 }))) {
    return {};
  }
  const std::string token = data.token;
  std::shared_ptr<const std::string> answer = catalogue.AnswerText(
      "listinfo", {{"token", token}, {"sns", "KS0000001"}, {"langId", "1"}, {"region", "2"}},
      "http://127.0.0.1:1");
  return answer ? *answer : std::string();
}

// Ours: the answer read through the program's reader, every field the records hold read where
// it lies, as the library's walk below reads it; the reader walks the rest and checks it.
bool ReadThroughOurReader(const kest::json::PaddedText& text, size_t kinds) {
  using kest::json::Value;
  size_t seen = 0, bytes = 0;
  auto strings = [&bytes](std::string_view key, Value& value) {
    bytes += key.size() + value.StringView().size();
  };
  kest::ServerOutcome outcome =
      kest::ReadAnswer(text, kest::kListInfoEndpoint.path, [&](Value& data) {
        data.Elements([&](Value& kind) {
          kind.Members([&](std::string_view key, Value& value) {
            if (key == "carKindFiles") {
              value.Elements([&](Value& version) { version.Members(strings); });
            } else {
              bytes += value.StringView().size();
            }
          });
          ++seen;
        });
      });
  return kest::AsAnswer(outcome) && kest::AsAnswer(outcome)->status == 0 && seen == kinds &&
         bytes > 0;
}

// The search's reading: the answer into its records, freed at the end (shown, no target).
bool ReadIntoRecords(const kest::json::PaddedText& text, size_t kinds) {
  std::vector<kest::CKestCar> cars;
  kest::ServerOutcome outcome =
      kest::ReadAnswer(text, kest::kListInfoEndpoint.path,
                       [&cars](kest::json::Value& data) { cars = kest::ReadCarKinds(data, "EN"); });
  return kest::AsAnswer(outcome) && cars.size() == kinds;
}

// simdjson's own walk of the text: every field a record holds, read where it lies.
bool LibraryWalk(const kest::json::PaddedText& text, size_t kinds) {
  namespace od = simdjson::ondemand;
  od::parser parser;
  od::document document;
  const simdjson::padded_string_view view(text.view().data(), text.view().size(),
                                          text.capacity());
  if (parser.iterate(view).get(document)) return false;
  size_t seen = 0, bytes = 0;
  auto strings = [&bytes](od::object object) {
    for (auto field : object) {
      std::string_view key, value;
      if (field.unescaped_key().get(key)) return false;
      if (field.value().get_string().get(value)) return false;
      bytes += key.size() + value.size();
    }
    return true;
  };
  od::object root;
  if (document.get_object().get(root)) return false;
  for (auto member : root) {
    std::string_view key;
    if (member.unescaped_key().get(key)) return false;
    if (key == "code") {
      int64_t code = 0;
      if (member.value().get_int64().get(code) || code != 0) return false;
      continue;
    }
    od::array list;
    if (key != "data" || member.value().get_array().get(list)) return false;
    for (auto element : list) {
      od::object kind;
      if (element.get_object().get(kind)) return false;
      for (auto field : kind) {
        if (field.unescaped_key().get(key)) return false;
        if (key == "carKindFiles") {
          od::array files;
          if (field.value().get_array().get(files)) return false;
          for (auto file : files) {
            od::object version;
            if (file.get_object().get(version) || !strings(version)) return false;
          }
        } else {
          std::string_view value;
          if (field.value().get_string().get(value)) return false;
          bytes += value.size();
        }
      }
      ++seen;
    }
  }
  return seen == kinds && bytes > 0;
}

bool MeasureParse(const std::string& root, int kinds, int rounds) {
  const std::string answer = CarKindAnswer(root, kinds);
  const kest::json::PaddedText text(answer);
  const size_t n = static_cast<size_t>(kinds);
  std::printf("parse alone: the answer of %d car kinds, %.1f MB, %d rounds\n", kinds,
              static_cast<double>(answer.size()) / 1e6, rounds);
  const struct {
    const char* name;
    bool (*read)(const kest::json::PaddedText&, size_t);
  } ways[] = {{"our reader", ReadThroughOurReader},
              {"simdjson's walk", LibraryWalk},
              {"into records", ReadIntoRecords}};
  std::vector<double> seconds[3];
  bool right = !answer.empty();
  for (int round = 0; round < rounds && right; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      const int way = (turn + round) % 3;  // each goes first in turn
      Timing t = TimeCall([&] { return ways[way].read(text, n); });
      right = right && t.ok;
      seconds[way].push_back(t.seconds);
      std::printf("  round %d  %-16s %8.4f s%s\n", round + 1, ways[way].name, t.seconds,
                  t.ok ? "" : "  WRONG RESULT");
    }
  }
  if (!right) std::printf("  a run gave a wrong result: not met\n");
  const bool met = PrintMedians(ways[0].name, seconds[0], ways[1].name, seconds[1],
                                kParseTarget) && right;
  PrintMedians(ways[2].name, seconds[2], ways[1].name, seconds[1], 0);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--search") {
    return Search(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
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
    std::printf("  time per kind: %.1f us\n", per_kind_us.back());
    if (kinds >= kLargest) {
      const double ours = r.comparison.ours.peak_mib, theirs = r.comparison.reference.peak_mib;
      const bool met = ours <= theirs;
      std::printf("  peak memory, the processes' own: UpdateSearch %.1f MiB, curl + jq + find "
                  "%.1f MiB (target at most the pipeline's): %s\n",
                  ours, theirs, met ? "met" : "MISSED");
      all_met = all_met && met;
    }
  }
  if (sizes.size() > 1) {
    const double spread = per_kind_us.back() / per_kind_us.front() - 1;
    const bool flat = spread <= kPerKindSpread;
    std::printf("  time per kind at %d kinds against %d: %+.1f %% (target at most +%.0f %%): %s\n",
                sizes.back(), sizes.front(), spread * 100, kPerKindSpread * 100,
                flat ? "met" : "MISSED");
    all_met = all_met && flat;
  }
  all_met = MeasureParse(base.path(), kLargest, rounds) && all_met;
  return all_met ? 0 : 1;
}
