/*
 * Fills car kind records from the car kind list answer. Each method hands `serverVersions` to the
 * shared version-list functions, so the record itself keeps no state beyond its fields.
 */
#include "catalogue/kest_car.h"

#include <utility>

#include "catalogue/card_layout.h"
#include "server/json_walk.h"

namespace kest {

CKestCar::CKestCar(std::string languageCode, json::Value& json)
    : languageCode(std::move(languageCode)) {
  // Keys the code does not read are skipped, and a missing key leaves its field empty. A key that
  // appears twice keeps its last value.
  json.Members([this](std::string_view key, json::Value& value) {
    if (key == "carKindName") {
      carKindName = value.String();
    } else if (key == "path") {
      path = value.String();
    } else if (key == "carKindFiles") {
      serverVersions = ReadVersions(value);
    }
  });
  // Sorting waits until every member has been read, because "carKindFiles" may come in any order.
  // NeedsUpdate and the version texts rely on newest-first order.
  SortNewestFirst(serverVersions);
}

std::vector<CKestCar> ReadCarKinds(json::Value& data, const std::string& languageCode) {
  std::vector<CKestCar> cars;
  // Each record gets its own copy of `languageCode`.
  data.Elements([&](json::Value& element) { cars.emplace_back(languageCode, element); });
  return cars;
}

bool CKestCar::NeedsUpdate() const { return NewestIsNewer(serverVersions, localVersions); }

void CKestCar::ListVersionTexts(std::vector<std::string>& out) const {
  kest::ListVersionTexts(serverVersions, out);
}

void CKestCar::MarkVersion(std::string_view label, int32_t value) {
  kest::MarkVersion(serverVersions, label, value);
}

bool CKestCar::IsVersionInstalled(const CardContext& card, std::string_view label) const {
  // A version the card holds but the server no longer lists reads as not installed. The card is
  // not examined at all then, because of the short-circuit.
  return FindVersion(serverVersions, label) != nullptr && IsVersionOnCard(card, *this, label);
}

Status CKestCar::DownloadVersion(std::string_view label, const std::string& fileName,
                                 int32_t region, const ServerAccess& server,
                                 JobControl* job, const TransferObserver* observer,
                                 CacheUse* cache) {
  // Only the server list is passed, so a label found only on the card cannot be downloaded.
  return kest::DownloadVersion(serverVersions, label, fileName, region, server, job, observer,
                               cache);
}

}  // namespace kest
