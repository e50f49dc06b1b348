#pragma once
// A product item: one of the scanner's own packages (system programs and the like), laid out
// under the card's sys/ folder. The card keeps no record of its version: an item counts as
// installed only once the update run has installed it since the catalogue was filled.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/version_list.h"
#include "platform/job_control.h"
#include "server/json_read.h"

namespace kest {

// The "productInfoID" of the last product item that the update search found (the search sets
// it; the record itself does not); the front end hands it to the update run when the run
// starts (RunInputs), which sends it with the menu configuration request. Process-wide, safe
// from any thread.
extern std::atomic<int32_t> lastProductInfoID;

class CKestProItem {
 public:
  CKestProItem() = default;
  // Reads "name", "productInfoID" and "vers", as the answer is read, and sorts the versions.
  explicit CKestProItem(json::Value& json);
  virtual ~CKestProItem() = default;
  CKestProItem(const CKestProItem&) = default;
  CKestProItem& operator=(const CKestProItem&) = default;
  CKestProItem(CKestProItem&&) = default;
  CKestProItem& operator=(CKestProItem&&) = default;

  // Ticked whenever a version is offered, except for the item named exactly "ecudata".
  bool NeedsUpdate() const;
  void ListVersionTexts(std::vector<std::string>& out) const;
  void MarkVersion(std::string_view label, int32_t value);
  // The first server version equal to `label` exists and is marked installed.
  bool IsVersionInstalled(std::string_view label) const;
  Status DownloadVersion(std::string_view label, const std::string& fileName, int32_t region,
                         const ServerAccess& server, JobControl* job,
                         const TransferObserver* observer = nullptr,
                         CacheUse* cache = nullptr);

  std::string name;
  std::string pathText;  // always empty: the grid's path column
  int32_t productInfoID = 0;
  VersionList serverVersions;  // newest first
  VersionList localVersions;   // always empty
};

// The product item list's "data", one record per element in order, made as the answer is read
// (the request's DataReader).
std::vector<CKestProItem> ReadProductItems(json::Value& data);

}  // namespace kest
