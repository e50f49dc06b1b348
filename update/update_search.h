#pragma once
// The update search: asks the server what it offers for the session's scanner (currentSerial)
// in one data language, builds the catalogue records (each car kind's local versions are
// scanned from the card) and hands them to the front end, which fills its grid.

#include <string>

#include "report/work_reporter.h"
#include "server/login_session.h"
#include "server/server_access.h"

namespace kest {

class CKestProduct;

// Everything the search uses, taken by the front end when it starts the search.
struct SearchInputs {
  JobControl& control;       // the search's own; it pauses at every report
  JobSession session;        // token, serial and region sent (TakeJobSession)
  std::string cardFolder;    // the card whose local versions the records get (CardFolder())
  ServerAccess server;       // where its requests go
  std::string languageId;    // "langID" of the chosen package language, sent as langId
  std::string languageCode;  // its "name" ("EN"), stored in every car kind record
};

enum class SearchOutcome {
  kReady,            // the car kind list arrived ("beready")
  kWebAccessFailed,  // it did not, or was refused ("expressxmlerror")
};

class UpdateSearch final {
 public:
  UpdateSearch(SearchReporter& reporter, SearchInputs inputs)
      : reporter_(reporter), inputs_(std::move(inputs)), job_(inputs_.control) {}

  // Runs the whole search on the calling thread (the front end's worker) and reports as it
  // goes. Reads nothing of the process's state: what it sends, where to, and the card it
  // scans come with its inputs. Sets lastProductInfoID to the productInfoID of
  // every product item it finds, so that it ends on the last one's.
  //
  // Reports: WorkStarted, ClearGridReady, Progress 0, the "searching" text, Progress 5; per
  // product item ProItemFound, a "Processing:<name>" text and Progress 6 + 8 * i / n;
  // CarKindsArriving, then per car kind CarFound and its text; then FillGrid and either
  // "Ready", Progress 100, WorkFinished, or "Web access failed", WorkFinished, WorkerEnded,
  // Progress 100.
  SearchOutcome Run();

  // After Run(): which request failed and why (DescribeFailure: "/autodown/getfile4member:
  // HTTP 404, no JSON answer"), or empty when its list arrived. A search whose product item
  // request failed still reports kReady when the car kinds arrived; a front end says that the
  // system programs are missing.
  const std::string& ProductItemsFailure() const { return product_items_failure_; }
  const std::string& CarKindsFailure() const { return car_kinds_failure_; }

 private:
  void FetchProductItems();
  bool FetchCarKinds();

  SearchReporter& reporter_;
  SearchInputs inputs_;
  JobControl& job_;
  std::string product_items_failure_;
  std::string car_kinds_failure_;
};

// The search reporter of a front end without a grid (the `kest` command, the benchmarks): it
// appends copies of the records to `catalogue`, as the page does, and ignores the rest.
class CatalogueCollector final : public SearchReporter {
 public:
  explicit CatalogueCollector(CKestProduct& catalogue) : catalogue_(catalogue) {}
  void WorkStarted() override {}
  void WorkFinished() override {}
  void WorkerEnded() override {}
  void StatusText(const std::string&) override {}
  void Progress(int) override {}
  void ProItemFound(const CKestProItem& item) override;
  void CarFound(const CKestCar& car) override;
  void CarKindsArriving(size_t count) override;
  void ClearGridReady() override {}
  void FillGrid() override {}

 private:
  CKestProduct& catalogue_;
};

}  // namespace kest
