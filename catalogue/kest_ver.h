#pragma once
// One version of one package, as the server offers it or as a folder on the card holds it.

#include <cstdint>
#include <string>

#include "platform/expected.h"
#include "platform/job_control.h"
#include "server/http_get.h"
#include "server/server_access.h"
#include "server/json_read.h"
#include "server/package_cache.h"

namespace kest {

class CKestVer {
 public:
  CKestVer() = default;
  // From one element of a version array, as the answer is read: "version", "path" and
  // "publishTime"; a missing key (or an element that is no object) gives empty strings.
  explicit CKestVer(json::Value& json);
  // From a bare label (a folder name on the card); every other field empty.
  explicit CKestVer(std::string label);
  explicit CKestVer(const char* label) : CKestVer(std::string(label)) {}
  virtual ~CKestVer() = default;
  CKestVer(const CKestVer&) = default;
  CKestVer& operator=(const CKestVer&) = default;
  CKestVer(CKestVer&&) = default;
  CKestVer& operator=(CKestVer&&) = default;

  // True when this label's number (VersionNumber) is strictly greater than the other's.
  bool IsNewerThan(const CKestVer& other) const;

  // Downloads this version's package into `fileName`: an existing file is deleted first,
  // `downloadUrl` becomes the server's address for `path` (GetDownloadUrl, with the region of
  // the job's session), and the package is fetched there ("http://" put in front of an
  // address without "http"), pausing with `job` (none: never paused). An error, in words for
  // the user, when the server gave no address or the fetch failed; an answer with an HTTP
  // error status carries an error page, not the package, and fails too: "not found" (404,
  // 410) as a final error, since asking again cannot bring the package.
  // `observer` hears the package's bytes arrive (HttpGetToFile). With `cache`, through the
  // package cache, which says whether the package came from it.
  Status DownloadTo(const std::string& fileName, int32_t region, const ServerAccess& server,
                    JobControl* job, const TransferObserver* observer = nullptr,
                    CacheUse* cache = nullptr);

  std::string version;      // the label, e.g. "V10.15"
  std::string downloadUrl;  // filled by DownloadTo
  std::string publishTime;  // shown after the label in the version selector
  std::string path;         // the server's identifier of the package
  int32_t installedMark = 0;  // 1 once the update run has installed this version
};

}  // namespace kest
