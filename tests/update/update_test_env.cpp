/*
 * Records each report from a search or an update run as one line of text in events, and keeps what
 * a search found in catalogue; the on_status, on_full and on_closing hooks let a test act at that
 * moment. UpdateEngineTest builds the demo catalogue, starts the server and logs in (Start), then
 * runs a search (Search) and an update on its result (RunUpdate), in that order.
 */
#include "tests/update/update_test_env.h"

#include "app/kest_helper_app.h"
#include "catalogue/kest_car.h"
#include "catalogue/kest_pro_item.h"
#include "platform/text.h"
#include "card/card_folder.h"
#include "update/update_search.h"

namespace kest::test {

void RecordingReporter::ProItemFound(const CKestProItem& item) {
  events.push_back("item:" + item.name);
  catalogue.proItems.push_back(item);
}

void RecordingReporter::CarFound(const CKestCar& car) {
  events.push_back("car:" + car.carKindName);
  catalogue.cars.push_back(car);
}

void RecordingReporter::RowStatusChanged(int row, RowStatus status) {
  events.push_back(Format("row:%d:%d", row, static_cast<int>(status)));
  if (on_status) on_status(row, status);
}

void RecordingReporter::RowsDone(int done, int total) {
  events.push_back(Format("done:%d/%d", done, total));
}

// Without an on_full hook the run is stopped rather than left paused; job must already be set,
// which RunUpdate does.
void RecordingReporter::CardFull(int row, uint64_t pending) {
  events.push_back(Format("full:%d", row));
  if (on_full) {
    on_full(row, pending);
  } else {
    job->Stop();
  }
}

void RecordingReporter::ShowClosingMessage(ClosingMessage message,
                                           const std::vector<std::string>& reasons) {
  // The message's key goes into the line, e.g. "closing:updatetaskcomplete".
  events.push_back(std::string("closing:") + ClosingMessageKey(message));
  closing_reasons = reasons;
  if (on_closing) on_closing(message);
}

void RecordingReporter::RowFailureReason(int row, const std::string& reason) {
  events.push_back(Format("reason:%d:", row) + reason);
}

void RecordingReporter::RowWarning(int row, const std::string& text) {
  events.push_back(Format("warning:%d:", row) + text);
}

demo::DemoOptions UpdateEngineTest::SmallDemo() {
  demo::DemoOptions options;
  options.carKinds = 3;
  options.versionsPerKind = 2;
  options.dataBytes = 2048;
  options.languages = {{"1", "EN", "English"}};
  return options;
}

void UpdateEngineTest::Start(const demo::DemoOptions& options, const std::string& card) {
  Status made = demo::MakeDemoCatalogue(catalogue_.path(), options);
  ASSERT_TRUE(made.ok()) << made.error().message;
  StartServerAndLogIn(card.empty() ? card_.path() : card);
  // "EN" matches the language code that Search and RunUpdate pass.
  TheApp().session.packageLanguage = "EN";
}

CKestProduct UpdateEngineTest::Search() {
  RecordingReporter reporter;
  JobControl job;
  // The outcome is ignored: a failed search hands back whatever had arrived.
  UpdateSearch(reporter, SearchInputs{job, Session(), CardFolder(), Server(), "1", "EN"}).Run();
  return reporter.catalogue;
}

bool UpdateEngineTest::RunUpdate(CKestProduct& catalogue, std::vector<GridRow> rows,
                                 RecordingReporter& reporter, JobControl* job, bool prefetch) {
  ListedRows grid(std::move(rows));
  JobControl own;
  JobControl& control = job ? *job : own;
  // Set before the run starts, so hooks can pause, resume or stop the same control the run uses.
  reporter.job = &control;
  UpdateRun run(catalogue, grid, reporter,
                RunInputs{.control = control,
                          .session = Session(),
                          .cardFolder = CardFolder(),
                          .server = Server(),
                          .productInfoID = lastProductInfoID.load(),
                          .languageCode = "EN",
                          .prefetch = prefetch});
  run.Run();
  return run.AnyRowFailed();
}

size_t UpdateEngineTest::FileRequests(const std::string& file) const {
  size_t n = 0;
  for (const update_server::RequestRecord& r : server_->server().Requests()) {
    // A retried copy counts twice: two requests for audi_V5.10_en.7z give 2.
    if (r.endpoint == "files" && EndsWith(r.target, file)) ++n;
  }
  return n;
}

std::string UpdateEngineTest::PackageOf(const std::string& kind_path,
                                        const std::string& version) const {
  // The kind path is lowercased: ("AUDI", "V5.10") gives packages/audi_V5.10_en.7z.
  return catalogue_ / ("packages/" + ToLowerAscii(kind_path) + "_" + version + "_en.7z");
}

}  // namespace kest::test
