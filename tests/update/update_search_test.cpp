// The update search against the stand-in server with demo packages: what it reports, in
// which order, and what it does when a request fails.

#include "tests/update/update_test_env.h"

#include <filesystem>

#include "card/card_folder.h"
#include "catalogue/kest_car.h"
#include "platform/text.h"
#include "settings/option_file.h"
#include "update/update_search.h"

namespace kest::test {
namespace {

using Events = std::vector<std::string>;

class UpdateSearchTest : public UpdateEngineTest {
 protected:
  // What the page hands a search in English of the card folder.
  SearchInputs English() {
    return SearchInputs{job_, Session(), CardFolder(), Server(), "1", "EN"};
  }
};

TEST_F(UpdateSearchTest, ReportsRecordsProgressAndTheCardsVersions) {
  Start();
  std::filesystem::create_directories(card_ / "CarDB/AUDI/V5.10");
  std::filesystem::create_directories(card_ / "CarDB/BMW/V6.20");
  RecordingReporter reporter;
  EXPECT_EQ(UpdateSearch(reporter, English()).Run(), SearchOutcome::kReady);
  EXPECT_EQ(reporter.events,
            (Events{"started", "grid-cleared", "progress:0", "text:Searching for update version",
                    "progress:5", "item:ecudata", "text:Processing:ecudata", "progress:6",
                    "item:firmware", "text:Processing:firmware", "progress:8", "item:system",
                    "text:Processing:system", "progress:11", "car:Audi", "text:Processing:Audi",
                    "car:BMW", "text:Processing:BMW", "car:Citroën", "text:Processing:Citroën",
                    "grid-filled", "text:Ready", "progress:100", "finished"}));

  const CKestProduct& found = reporter.catalogue;
  ASSERT_EQ(found.cars.size(), 3u);
  EXPECT_EQ(found.cars[0].languageCode, "EN");
  EXPECT_EQ(found.cars[0].localVersions.front().version, "V5.10");
  EXPECT_TRUE(found.cars[0].NeedsUpdate());
  EXPECT_FALSE(found.cars[1].NeedsUpdate());  // the newest is on the card
  EXPECT_TRUE(found.cars[2].NeedsUpdate());   // missing on the card
  EXPECT_EQ(lastProductInfoID.load(), 7);     // "system" came last

  std::vector<GridRow> rows = RowsAfterSearch(found);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].name, "ecudata");
  EXPECT_FALSE(rows[0].ticked);
  EXPECT_EQ(rows[3].versionText, "V5.20 | 2019-02-01");
}

// A car kind list of `kinds` kinds with `middle` in the middle of it, and `pad` before it.
std::string CarKindList(int kinds, std::string_view middle, std::string_view pad = "") {
  std::string text = R"({"code": 0, )" + std::string(pad) + R"("data": [)";
  for (int i = 0; i < kinds; ++i) {
    if (i) text += ",\n";
    if (i == kinds / 2) text += middle;
    text += Format(R"({"carKindName": "Kind %d", "path": "K%d", "carKindFiles": [
                     {"version": "V1.10", "path": "c/%d", "publishTime": "2019-01-01"}]})",
                   i, i, i);
  }
  return text + "]}";
}

TEST_F(UpdateSearchTest, FailedRequests) {
  Start();
  // Long answers that are no JSON, whatever their length, and one that is.
  const std::string pad = R"("pad": ")" + std::string(1 << 20, ' ') + R"(", )";
  const std::string empty_element = "body:" + CarKindList(8000, ",");
  const std::string empty_list_after_pad = R"(body:{"code": 0, )" + pad + R"("data": [ , ]})";
  const std::string long_list = "body:" + CarKindList(8000, "");
  struct Case {
    const char* endpoint;
    std::string fault;
    SearchOutcome outcome;
    size_t items, cars;
  } cases[] = {
      {"getfile4member", "code:1", SearchOutcome::kReady, 0, 3},
      {"getfile4member", "notjson", SearchOutcome::kReady, 0, 3},
      {"listinfo", "code:4010", SearchOutcome::kWebAccessFailed, 3, 0},
      {"listinfo", "html404", SearchOutcome::kWebAccessFailed, 3, 0},
      {"listinfo", empty_element, SearchOutcome::kWebAccessFailed, 3, 0},
      {"listinfo", empty_list_after_pad, SearchOutcome::kWebAccessFailed, 3, 0},
      {"listinfo", "body:" + CarKindList(10, "[ , ],", pad), SearchOutcome::kWebAccessFailed, 3,
       0},
      {"listinfo", "body:" + CarKindList(10, "", pad) + " []", SearchOutcome::kWebAccessFailed,
       3, 0},
      {"listinfo", long_list, SearchOutcome::kReady, 3, 8000},
      {"*", "drop", SearchOutcome::kWebAccessFailed, 0, 0},
  };
  for (const Case& c : cases) {
    server_->SetFault(c.endpoint, c.fault);
    RecordingReporter reporter;
    const std::string fault = c.fault.substr(0, 60);
    EXPECT_EQ(UpdateSearch(reporter, English()).Run(), c.outcome) << fault;
    EXPECT_EQ(reporter.catalogue.proItems.size(), c.items) << fault;
    EXPECT_EQ(reporter.catalogue.cars.size(), c.cars) << fault;
    if (c.outcome == SearchOutcome::kWebAccessFailed) {
      // The grid shows what arrived, and the page leaves its busy state at the very end.
      Events tail(reporter.events.end() - 5, reporter.events.end());
      EXPECT_EQ(tail, (Events{"grid-filled", "text:Web access failed", "finished", "ended",
                              "progress:100"}))
          << fault;
    }
    server_->ClearFaults();
  }
}

TEST_F(UpdateSearchTest, BaseUrlWithoutSchemeGetsHttp) {
  Start();
  SearchInputs inputs = English();
  inputs.server.url = "127.0.0.1:" + std::to_string(server_->port());
  RecordingReporter reporter;
  EXPECT_EQ(UpdateSearch(reporter, std::move(inputs)).Run(), SearchOutcome::kReady);
  EXPECT_EQ(reporter.catalogue.cars.size(), 3u);
}

}  // namespace
}  // namespace kest::test
