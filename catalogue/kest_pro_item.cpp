/*
 * Fills product item records from the product list answer and forwards version work to the shared
 * version-list functions. Whether an item is installed comes only from the marks that MarkVersion
 * sets, never from the card.
 */
#include "catalogue/kest_pro_item.h"

#include "server/json_walk.h"

namespace kest {

// Starts at 0 until a search stores an ID.
std::atomic<int32_t> lastProductInfoID{0};

CKestProItem::CKestProItem(json::Value& json) {
  json.Members([this](std::string_view key, json::Value& value) {
    if (key == "name") {
      name = value.String();
    } else if (key == "productInfoID") {
      // A repeated "productInfoID" keeps its last value. A missing one leaves 0.
      productInfoID = value.Int();
    } else if (key == "vers") {
      serverVersions = ReadVersions(value);
    }
  });
  // Sorted once every member has been read, since "vers" may come before or after the other keys.
  SortNewestFirst(serverVersions);
}

std::vector<CKestProItem> ReadProductItems(json::Value& data) {
  std::vector<CKestProItem> items;
  data.Elements([&items](json::Value& element) { items.emplace_back(element); });
  return items;
}

bool CKestProItem::NeedsUpdate() const {
  // The comparison is exact and case-sensitive, so an item named "EcuData" still goes on to the
  // version check.
  if (name == "ecudata") return false;
  return NewestIsNewer(serverVersions, localVersions);
}

void CKestProItem::ListVersionTexts(std::vector<std::string>& out) const {
  kest::ListVersionTexts(serverVersions, out);
}

void CKestProItem::MarkVersion(std::string_view label, int32_t value) {
  kest::MarkVersion(serverVersions, label, value);
}

bool CKestProItem::IsVersionInstalled(std::string_view label) const {
  const CKestVer* version = FindVersion(serverVersions, label);
  // Any nonzero mark counts as installed, not only 1. A later version with the same label is never
  // looked at.
  return version != nullptr && version->installedMark != 0;
}

Status CKestProItem::DownloadVersion(std::string_view label, const std::string& fileName,
                                     int32_t region, const ServerAccess& server,
                                     JobControl* job, const TransferObserver* observer,
                                     CacheUse* cache) {
  return kest::DownloadVersion(serverVersions, label, fileName, region, server, job, observer,
                               cache);
}

}  // namespace kest
