/*
 * Searches the server for the product items and car kinds on offer and reports each record found,
 * with progress from 0 to 100. Run asks for the product items first. Their failure is only kept in
 * product_items_failure_ and the search goes on. The car kinds' answer alone decides between
 * kReady and kWebAccessFailed. CatalogueCollector takes the same found-record calls and gathers
 * the records into a catalogue.
 */
#include "update/update_search.h"

#include <vector>

#include "catalogue/card_layout.h"
#include "catalogue/card_path.h"
#include "catalogue/kest_car.h"
#include "catalogue/kest_pro_item.h"
#include "catalogue/kest_product.h"
#include "platform/text.h"
#include "server/server_get.h"
#include "settings/language_table.h"

namespace kest {
namespace {

std::string ProcessingText(const std::string& name) {
  return Format("%s:%s", GetLangString("processing").c_str(), name.c_str());
}

}  // namespace

// Both failure texts are cleared first, so that a repeated search keeps no reason from an earlier
// one.
SearchOutcome UpdateSearch::Run() {
  product_items_failure_.clear();
  car_kinds_failure_.clear();
  Report(job_, [&] { reporter_.WorkStarted(); });
  Report(job_, [&] { reporter_.ClearGridReady(); });
  Report(job_, [&] { reporter_.Progress(0); });
  Report(job_, [&] { reporter_.StatusText(GetLangString("seachingupgradeversion")); });
  Report(job_, [&] { reporter_.Progress(5); });

  FetchProductItems();
  bool cars_arrived = FetchCarKinds();

  // The grid is filled even when the car kinds failed, with whatever product items arrived.
  Report(job_, [&] { reporter_.FillGrid(); });
  if (cars_arrived) {
    Report(job_, [&] { reporter_.StatusText(GetLangString("beready")); });
    Report(job_, [&] { reporter_.Progress(100); });
    Report(job_, [&] { reporter_.WorkFinished(); });
    return SearchOutcome::kReady;
  }
  // Only the failed path reports WorkerEnded; the ready path leaves the worker to the step that
  // follows.
  Report(job_, [&] { reporter_.StatusText(GetLangString("expressxmlerror")); });
  Report(job_, [&] { reporter_.WorkFinished(); });
  Report(job_, [&] { reporter_.WorkerEnded(); });
  Report(job_, [&] { reporter_.Progress(100); });
  return SearchOutcome::kWebAccessFailed;
}

void UpdateSearch::FetchProductItems() {
  const JobSession& session = inputs_.session;
  std::string query = Format("token=%s&sns=%s&fileFolderType=%d&region=%d&langId=%s",
                             session.token.c_str(), session.serial.c_str(), 0, session.region,
                             inputs_.languageId.c_str());
  std::vector<CKestProItem> items;
  ServerOutcome outcome = ServerGet(inputs_.server, kGetFile4MemberEndpoint, query, &job_,
                                    [&](json::Value& data) { items = ReadProductItems(data); });
  const Answer* answer = AsAnswer(outcome);
  // Both a transport failure (no Answer) and a nonzero server status count as failure.
  if (!answer || answer->status != 0) {  // no product items; the car kinds follow
    product_items_failure_ = DescribeFailure(kGetFile4MemberEndpoint, outcome);
    return;
  }
  const int n = static_cast<int>(items.size());
  for (int i = 0; i < n; ++i) {
    const CKestProItem& item = items[static_cast<size_t>(i)];
    // After the loop this holds the last item's id; with no items it keeps its earlier value.
    lastProductInfoID.store(item.productInfoID);
    Report(job_, [&] { reporter_.ProItemFound(item); });
    Report(job_, [&] { reporter_.StatusText(ProcessingText(item.name)); });
    // Progress spreads over 6 to 13 by integer division: with n=4, i=0..3 gives 6, 8, 10, 12. An
    // empty list never runs the loop, so n is never zero here.
    Report(job_, [&] { reporter_.Progress(6 + 8 * i / n); });
  }
}

bool UpdateSearch::FetchCarKinds() {
  const JobSession& session = inputs_.session;
  std::string query = Format("token=%s&sns=%s&langId=%s&region=%d", session.token.c_str(),
                             session.serial.c_str(), inputs_.languageId.c_str(), session.region);
  // The records are made while the answer is read; they count once the whole answer has
  // turned out to be JSON.
  std::vector<CKestCar> cars;
  ServerOutcome outcome =
      ServerGet(inputs_.server, kListInfoEndpoint, query, &job_,
                [&](json::Value& data) { cars = ReadCarKinds(data, inputs_.languageCode); });
  const Answer* answer = AsAnswer(outcome);
  if (!answer || answer->status != 0) {
    car_kinds_failure_ = DescribeFailure(kListInfoEndpoint, outcome);
    return false;
  }
  // Announces the count before any CarFound, so a collector can reserve room for all of them at
  // once.
  Report(job_, [&] { reporter_.CarKindsArriving(cars.size()); });
  CardListingScope listing;  // nothing writes to the card while the kinds are looked up
  for (CKestCar& car : cars) {
    ScanLocalVersions(car, inputs_.cardFolder);
    Report(job_, [&] { reporter_.CarFound(car); });
    Report(job_, [&] { reporter_.StatusText(ProcessingText(car.carKindName)); });
    car = CKestCar();  // the front end keeps its copy
  }
  return true;
}

void CatalogueCollector::ProItemFound(const CKestProItem& item) {
  catalogue_.proItems.push_back(item);
}

void CatalogueCollector::CarFound(const CKestCar& car) { catalogue_.cars.push_back(car); }

// Reserves for the records already held plus those arriving, so the following CarFound pushes do
// not reallocate.
void CatalogueCollector::CarKindsArriving(size_t count) {
  catalogue_.cars.reserve(catalogue_.cars.size() + count);
}

}  // namespace kest
