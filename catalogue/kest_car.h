#pragma once
// A car kind: one vehicle brand's diagnostic data, kept on the card under
// CarDB/<path>/<version>/.

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/card_layout.h"
#include "catalogue/version_list.h"
#include "platform/job_control.h"
#include "server/json_read.h"

namespace kest {

class CKestCar {
 public:
  CKestCar() = default;
  // Reads "path", "carKindName" and "carKindFiles" of one element of the car kind list, as
  // the answer is read, and sorts the server versions. The engine that builds the record then
  // scans its card for the local ones (ScanLocalVersions).
  CKestCar(std::string languageCode, json::Value& json);
  virtual ~CKestCar() = default;
  CKestCar(const CKestCar&) = default;
  CKestCar& operator=(const CKestCar&) = default;
  CKestCar(CKestCar&&) = default;
  CKestCar& operator=(CKestCar&&) = default;

  // Whether the row is ticked when the grid is built: the server offers a version, and the
  // card holds none or an older newest one.
  bool NeedsUpdate() const;
  void ListVersionTexts(std::vector<std::string>& out) const;
  void MarkVersion(std::string_view label, int32_t value);
  // The server offers `label` and the card holds it with the data of its language.
  bool IsVersionInstalled(const CardContext& card, std::string_view label) const;
  // Fetches the package of the server version `label` (CKestVer::DownloadTo).
  Status DownloadVersion(std::string_view label, const std::string& fileName, int32_t region,
                         const ServerAccess& server, JobControl* job,
                         const TransferObserver* observer = nullptr,
                         CacheUse* cache = nullptr);

  std::string languageCode;  // the data language of the page that built the record
  std::string carKindName;   // display name
  std::string path;          // the folder below CarDB/ on the card
  VersionList serverVersions;  // newest first
  VersionList localVersions;   // newest first
};

// The car kind list's "data", one record per element in order, made as the answer is read (the
// request's DataReader); their local versions are not scanned yet.
std::vector<CKestCar> ReadCarKinds(json::Value& data, const std::string& languageCode);

}  // namespace kest
