#include "update/update_search.h"

#include <thread>
#include <vector>

#include "catalogue/card_layout.h"
#include "catalogue/card_path.h"
#include "catalogue/kest_car.h"
#include "catalogue/kest_pro_item.h"
#include "catalogue/kest_product.h"
#include "platform/text.h"
#include "server/json_read.h"
#include "server/server_get.h"
#include "settings/language_table.h"

namespace kest {
namespace {

// From this many car kinds on, half of the records are built on a second thread.
constexpr Json::ArrayIndex kParallelRecords = 1000;

std::string ProcessingText(const std::string& name) {
  return Format("%s:%s", GetLangString("processing").c_str(), name.c_str());
}

}  // namespace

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

  Report(job_, [&] { reporter_.FillGrid(); });
  if (cars_arrived) {
    Report(job_, [&] { reporter_.StatusText(GetLangString("beready")); });
    Report(job_, [&] { reporter_.Progress(100); });
    Report(job_, [&] { reporter_.WorkFinished(); });
    return SearchOutcome::kReady;
  }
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
  ServerOutcome outcome = ServerGet(kGetFile4MemberEndpoint, query, &job_);
  const Answer* answer = AsAnswer(outcome);
  if (!answer || answer->status != 0) {  // no product items; the car kinds follow
    product_items_failure_ = DescribeFailure(kGetFile4MemberEndpoint, outcome);
    return;
  }
  const Json::Value& data = json::ReadArray(answer->root, "data");
  const int n = static_cast<int>(data.size());
  for (int i = 0; i < n; ++i) {
    CKestProItem item(data[static_cast<Json::ArrayIndex>(i)]);
    lastProductInfoID.store(item.productInfoID);
    Report(job_, [&] { reporter_.ProItemFound(item); });
    Report(job_, [&] { reporter_.StatusText(ProcessingText(item.name)); });
    Report(job_, [&] { reporter_.Progress(6 + 8 * i / n); });
  }
}

bool UpdateSearch::FetchCarKinds() {
  const JobSession& session = inputs_.session;
  std::string query = Format("token=%s&sns=%s&langId=%s&region=%d", session.token.c_str(),
                             session.serial.c_str(), inputs_.languageId.c_str(), session.region);
  ServerOutcome outcome = ServerGet(kListInfoEndpoint, query, &job_);
  const Answer* answer = AsAnswer(outcome);
  if (!answer || answer->status != 0) {
    car_kinds_failure_ = DescribeFailure(kListInfoEndpoint, outcome);
    return false;
  }
  // The records of the second half of a long list are built, and their kinds looked up on
  // the card, on a second thread while this one builds and reports the first half: 20,000 car
  // kinds take a tenth of a second each way. Reports stay on this thread, in list order.
  const Json::Value& data = json::ReadArray(answer->root, "data");
  const Json::ArrayIndex n = data.size();
  const Json::ArrayIndex half = n >= kParallelRecords ? n / 2 : n;
  std::vector<CKestCar> second_half;
  std::thread helper;
  if (half < n) {
    helper = std::thread([&] {
      CardListingScope listing;  // this thread's own
      second_half.reserve(n - half);
      for (Json::ArrayIndex i = half; i < n; ++i) {
        second_half.emplace_back(inputs_.languageCode, data[i]);
        ScanLocalVersions(second_half.back(), inputs_.cardFolder);
      }
    });
  }
  auto report = [&](const CKestCar& car) {
    Report(job_, [&] { reporter_.CarFound(car); });
    Report(job_, [&] { reporter_.StatusText(ProcessingText(car.carKindName)); });
  };
  {
    CardListingScope listing;  // nothing writes to the card while the records are built
    for (Json::ArrayIndex i = 0; i < half; ++i) {
      CKestCar car(inputs_.languageCode, data[i]);
      ScanLocalVersions(car, inputs_.cardFolder);
      report(car);
    }
  }
  if (helper.joinable()) helper.join();
  // The answer's tree is freed on another thread while the second half is reported: freeing
  // 20,000 kinds' worth of it took as long as reporting them.
  std::thread release;
  if (half < n) release = std::thread([](ServerOutcome) {}, std::move(outcome));
  for (const CKestCar& car : second_half) report(car);
  if (release.joinable()) release.join();
  return true;
}

void CatalogueCollector::ProItemFound(const CKestProItem& item) {
  catalogue_.proItems.push_back(item);
}

void CatalogueCollector::CarFound(const CKestCar& car) { catalogue_.cars.push_back(car); }

}  // namespace kest
