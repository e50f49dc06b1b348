#pragma once
// What the update engine tests share: a demo catalogue made with 7za for each test, the
// stand-in server on it, a logged-in session and the folders of the engine tests
// (tests/support/engine_test.h), and a reporter that records every report as a line of text.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "catalogue/kest_product.h"
#include "tests/support/engine_test.h"
#include "tools/update-server/demo_catalogue.h"
#include "update/grid_rows.h"
#include "update/update_run.h"
#include "report/work_reporter.h"

namespace kest::test {

// Every report as one line: "started", "finished", "ended", "text:<text>", "progress:<n>",
// "item:<name>", "car:<name>", "grid-cleared", "grid-filled", "row:<row>:<code>",
// "done:<done>/<total>", "full:<row>", "reason:<row>:<text>", "warning:<row>:<text>",
// "closing:<key>" (its reasons in closing_reasons).
class RecordingReporter final : public WorkEventRecorder<SearchReporter, RunReporter> {
 public:
  CKestProduct catalogue;  // what the search handed over
  std::function<void(int row, RowStatus status)> on_status;
  std::function<void(int row, uint64_t pending)> on_full;  // default: stop the run
  std::function<void(ClosingMessage message)> on_closing;
  JobControl* job = nullptr;  // the control of the run that reports here (RunUpdate sets it)

  void ProItemFound(const CKestProItem& item) override;
  void CarsFound(std::span<CKestCar> cars) override;
  void ClearGridReady() override { events.push_back("grid-cleared"); }
  void FillGrid() override { events.push_back("grid-filled"); }
  void RowStatusChanged(int row, RowStatus status) override;
  void RowsDone(int done, int total) override;
  void CardFull(int row, uint64_t pending) override;
  void ShowClosingMessage(ClosingMessage message,
                          const std::vector<std::string>& reasons) override;
  void RowFailureReason(int row, const std::string& reason) override;
  void RowWarning(int row, const std::string& text) override;
  std::vector<std::string> closing_reasons;
  // The bytes reports, apart from the events: how many come depends on the network's pace.
  struct Bytes {
    int row;
    uint64_t received, total;
  };
  std::vector<Bytes> bytes;
  std::atomic<uint64_t> last_received{0};  // for a front end on another thread
  void TransferProgress(int row, uint64_t received, uint64_t total) override {
    bytes.push_back({row, received, total});
    last_received = received;
  }
};

class UpdateEngineTest : public EngineTest {
 protected:
  // A small catalogue: car kinds Audi (AUDI), BMW, Citroën (CITROEN), versions V<n>.10 and
  // V<n>.20, English only, with the product items ecudata, firmware and system.
  static demo::DemoOptions SmallDemo();
  // Makes the catalogue, starts the server, logs in as workshop1 and points the card folder at
  // `card` (default: card_).
  void Start(const demo::DemoOptions& options = SmallDemo(), const std::string& card = {});

  CKestProduct Search();
  // Runs the update over `rows` on `catalogue` with the control `job` (none: one of its own);
  // the events land in `reporter`. True when the run saw a row fail. `prefetch` as RunInputs.
  bool RunUpdate(CKestProduct& catalogue, std::vector<GridRow> rows, RecordingReporter& reporter,
                 JobControl* job = nullptr, bool prefetch = true);
  // Requests for one served file.
  size_t FileRequests(const std::string& file) const;
  // The package file of a car kind version in the catalogue folder.
  std::string PackageOf(const std::string& kind_path, const std::string& version) const;
};

}  // namespace kest::test
