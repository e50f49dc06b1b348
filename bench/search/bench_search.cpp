// bench_search: the update search over a catalogue of 2,000 and of 20,000 car kinds, a
// quarter of them on the card (two versions each): the login, the two requests, every record
// built and its kind looked up on the card, and the copies a page keeps. Ours is this program
// started again with --search; the reference is a shell pipeline doing the same work with
// the standard tools: curl for the login and the two requests, jq parsing each answer into
// every field we read, and find listing the card's car kinds and versions. Both meet the
// stand-in server in this process (one per catalogue), in rounds in which every size runs
// once on each side and the order turns by one run each round, so that neither side nor any
// size always meets a cold or a warm machine. Each side's peak memory is that of its own
// processes (the largest of the pipeline's), as /usr/bin/time reports it (RunChild), not of
// this program that forked them.
//
// Then the parse alone: the 20,000 kinds' answer read through the program's reader (strict:
// every value walked and checked), reading every field the records hold, against simdjson's
// own On-Demand walk of the same text reading the same fields (the library's limit), both in
// this process on a text in memory, in turns; and, shown beside them, the answer read into its
// records as the search reads it.
//
//   bench_search [KINDS...]     default 2000 20000; KEST_BENCH_RUNS rounds (default 20)
//
// Targets: at 20,000 kinds at most 0.30 times the pipeline, with a peak memory at most the
// pipeline's; the time per kind at the largest catalogue at most 10 % above that at the
// smallest: the search grows no faster than the catalogue (a large catalogue may cost less per
// kind); the parse alone at most 1.5 times the library's walk.
//
// The time per kind is the search's own time, which the child measures from the first request
// to the records freed, less that of a search over no kind in the same round, divided by the
// kinds (PrintPerKind). Taken from the whole process, it was a difference of two medians of
// about 16 ms of process start, login and exit at 2,000 kinds, where the kinds themselves cost
// 9 ms: from one run to the next it moved by 15 %, more than the spread it is held to.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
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

// The processor time this process has taken so far, its own and the system's for it.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The search in the child; its own wall and processor time, in seconds, go into `time_file`.
int Search(const std::string& url, const std::string& card, int kinds, int on_card,
           const std::string& time_file) {
  using namespace kest;
  ExtractEmbeddedFiles();
  LoadLanguageTable("en");
  const ServerAccess server{url, {}};
  if (Login(TheApp().session, "bench", "bench01", server).value_or(kLoginNoAnswer) != kLoginOk ||
      !SetCardFolder(card)) {
    return 2;
  }
  TheApp().session.packageLanguage = "EN";
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = CpuSeconds();
  int status = 0;
  {
    CKestProduct catalogue;  // the copies a page keeps
    CatalogueCollector collector(catalogue);
    JobControl job;
    SearchInputs inputs{job, TakeJobSession(TheApp().session), card, server, "1", "EN"};
    if (UpdateSearch(collector, std::move(inputs)).Run() != SearchOutcome::kReady) return 3;
    int with_local = 0;
    for (const CKestCar& car : catalogue.cars) {
      with_local += car.localVersions.empty() ? 0 : 1;
    }
    status = static_cast<int>(catalogue.cars.size()) == kinds && with_local == on_card ? 0 : 1;
  }  // the records freed, as when the page goes
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::ofstream(time_file) << took.count() << " " << CpuSeconds() - cpu_start << "\n";
  return status;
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

// One catalogue size: its stand-in server, and the search and the pipeline against it.
struct SizeSetup {
  int kinds = 0;
  std::unique_ptr<kest::update_server::UpdateServer> server;
  Side ours, reference;
  // Ours: the search's own wall and processor time in each run.
  std::shared_ptr<std::vector<double>> wall = std::make_shared<std::vector<double>>();
  std::shared_ptr<std::vector<double>> cpu = std::make_shared<std::vector<double>>();
};

// The catalogue of `kinds` kinds, a quarter of them on the card, served; false when the server
// does not start.
bool SetUp(const std::string& root, int kinds, SizeSetup& size) {
  const int on_card = kinds / 4;
  const std::string folder = root + "/" + std::to_string(kinds);
  fs::create_directories(folder + "/catalogue");
  WriteCatalogue(folder + "/catalogue", kinds);
  WriteCard(folder + "/card", kinds, on_card);
  size.kinds = kinds;
  size.server = std::make_unique<kest::update_server::UpdateServer>();
  kest::Expected<int> port = size.server->Start(folder + "/catalogue");
  if (!port) {
    std::fprintf(stderr, "bench_search: %s\n", port.error().message.c_str());
    return false;
  }
  const std::string base = size.server->BaseUrl();
  const std::string login = kest::BuildRequestUrl(base, kest::kLoginEndpoint.path,
                                                  "memberAccount=bench&password=bench01");
  const std::string products =
      kest::BuildRequestUrl(base, kest::kGetFile4MemberEndpoint.path, "token=");
  const std::string cars = kest::BuildRequestUrl(base, kest::kListInfoEndpoint.path, "token=");
  const std::string time_file = folder + "/search-time";
  const std::string tag = Format(" %d", kinds);
  size.ours = Side{.name = "UpdateSearch" + tag,
                   .argv = {SelfPath(), "--search", size.server->BaseUrl(), folder + "/card",
                            std::to_string(kinds), std::to_string(on_card), time_file},
                   .prepare = [time_file] { fs::remove(time_file); },
                   .check = [time_file, wall = size.wall, cpu = size.cpu] {
                     double wall_s = 0, cpu_s = 0;
                     std::ifstream(time_file) >> wall_s >> cpu_s;
                     wall->push_back(wall_s);
                     cpu->push_back(cpu_s);
                     return wall_s > 0;
                   }};
  size.reference = Side{.name = "curl + jq + find" + tag,
                        .argv = {"bash", "-c", kPipeline, "pipeline", login, products,
                                 "&sns=KS0000001&fileFolderType=0&region=2&langId=1", cars,
                                 "&sns=KS0000001&langId=1&region=2", folder + "/card"}};
  RunChild(size.reference.argv);  // untimed: the answers' files and the card in the cache alike
  return true;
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

// Each reading takes a few milliseconds, in which one interruption of this shared machine
// weighs much: the parse alone runs kParseRepeats times as many rounds as the searches.
constexpr int kParseRepeats = 5;

bool MeasureParse(const std::string& root, int kinds, int rounds) {
  const std::string answer = CarKindAnswer(root, kinds);
  const kest::json::PaddedText text(answer);
  const size_t n = static_cast<size_t>(kinds);
  rounds *= kParseRepeats;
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
    std::printf("  round %2d", round + 1);
    for (int turn = 0; turn < 3; ++turn) {
      const int way = (turn + round) % 3;  // each goes first in turn
      Timing t = TimeCall([&] { return ways[way].read(text, n); });
      right = right && t.ok;
      seconds[way].push_back(t.seconds);
      std::printf("  %s %.2f ms%s", ways[way].name, t.seconds * 1e3, t.ok ? "" : " WRONG RESULT");
    }
    std::printf("\n");
  }
  if (!right) std::printf("  a run gave a wrong result: not met\n");
  PrintMedians(ways[0].name, seconds[0], ways[1].name, seconds[1], 0);
  PrintMedians(ways[2].name, seconds[2], ways[1].name, seconds[1], 0);
  // The target holds the median of the rounds' own ratios: the three readings of a round
  // follow each other within milliseconds, under the same load.
  std::vector<double> ratios;
  for (size_t round = 0; round < seconds[0].size(); ++round) {
    ratios.push_back(seconds[0][round] / seconds[1][round]);
  }
  const double ratio = Median(ratios);
  const bool met = right && ratio <= kParseTarget;
  std::printf("  our reader against simdjson's walk, median of the rounds: %.3f (target <= "
              "%.2f): %s\n",
              ratio, kParseTarget, met ? "met" : "MISSED");
  return met;
}

// The time per kind of `large` against that of `small`, the search over no kind (`empty`)
// taken off both. Each round's runs follow each other within a second or two, under the same
// load; the target holds the median of the rounds' ratios, which a spell of load that lasts
// through a few rounds does not move, and the processor time, which the other engineers'
// processes on this machine do not lengthen as they do the wall time: a search of 0.1 s of
// processor took 0.25 s to 0.4 s of wall time under a load of 7 on the 2 cores, one of 0.01 s
// only 0.013 s, as the scheduler lets a short process run through and a long one wait its
// turns.
bool PrintPerKind(const SizeSetup& empty, const SizeSetup& small, const SizeSetup& large) {
  auto per_kind = [&](const SizeSetup& size, const std::vector<double>& times, size_t round,
                      const std::vector<double>& base) {
    return (times[round] - base[round]) / size.kinds * 1e6;
  };
  std::vector<double> cpu_small, cpu_ratio, wall_ratio;
  const size_t rounds = std::min({empty.cpu->size(), small.cpu->size(), large.cpu->size()});
  for (size_t round = 0; round < rounds; ++round) {
    const double small_cpu = per_kind(small, *small.cpu, round, *empty.cpu);
    cpu_small.push_back(small_cpu);
    cpu_ratio.push_back(per_kind(large, *large.cpu, round, *empty.cpu) / small_cpu);
    wall_ratio.push_back(per_kind(large, *large.wall, round, *empty.wall) /
                         per_kind(small, *small.wall, round, *empty.wall));
  }
  const double spread = Median(cpu_ratio) - 1;
  const bool flat = spread <= kPerKindSpread;
  std::printf("time per kind, processor: %.2f us at %d kinds; at %d kinds %+.1f %% (median of "
              "the rounds; target at most +%.0f %%): %s; wall time %+.1f %%\n",
              Median(cpu_small), small.kinds, large.kinds, spread * 100, kPerKindSpread * 100,
              flat ? "met" : "MISSED", (Median(wall_ratio) - 1) * 100);
  return flat;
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
  const int rounds = RunsFromEnvironment(20);
  ScratchFolder base("kest-bench-search");
  if (!base.ok()) return 1;

  // Every size in every round: a spell of load on this shared machine falls on the sizes
  // alike, and so on the time per kind, which compares them (measured size after size, it
  // came out at +63 % once). The search over no kind gives what a search costs before its
  // first kind.
  sizes.insert(sizes.begin(), 0);
  std::vector<SizeSetup> setups(sizes.size());
  std::vector<Side> sides;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (!SetUp(base.path(), sizes[i], setups[i])) return 1;
    sides.push_back(setups[i].ours);
    sides.push_back(setups[i].reference);
  }
  std::string listed;
  for (int kinds : sizes) listed += (listed.empty() ? "" : ", ") + std::to_string(kinds);
  std::printf("search: %s car kinds, a quarter of them on the card, %d rounds\n",
              listed.c_str(), rounds);
  std::vector<SideFigures> figures = RunRounds(rounds, sides);
  bool all_met = true;
  for (size_t i = 0; i < setups.size(); ++i) {
    const SizeSetup& size = setups[i];
    const Comparison c{size.ours.name, size.reference.name, figures[2 * i], figures[2 * i + 1]};
    std::printf("%d car kinds:\n", size.kinds);
    all_met = PrintRatio(c, size.kinds >= kLargest ? kRatioTarget : 0) && all_met;
    std::printf("  the search's own time: %.4f s, processor %.4f s\n", Median(*size.wall),
                Median(*size.cpu));
    if (size.kinds >= kLargest) {
      const double ours = c.ours.peak_mib, theirs = c.reference.peak_mib;
      const bool met = ours <= theirs;
      std::printf("  peak memory, the processes' own: UpdateSearch %.1f MiB, curl + jq + find "
                  "%.1f MiB (target at most the pipeline's): %s\n",
                  ours, theirs, met ? "met" : "MISSED");
      all_met = all_met && met;
    }
  }
  for (SizeSetup& size : setups) size.server->Stop();
  if (setups.size() > 2) {
    const bool flat = PrintPerKind(setups[0], setups[1], setups.back());
    all_met = all_met && flat;
  }
  all_met = MeasureParse(base.path(), kLargest, rounds) && all_met;
  return all_met ? 0 : 1;
}
