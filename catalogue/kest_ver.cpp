#include "catalogue/kest_ver.h"

#include <unistd.h>
#include <utility>

#include "catalogue/download_url.h"
#include "catalogue/version_order.h"
#include "platform/text.h"
#include "server/http_get.h"

namespace kest {

CKestVer::CKestVer(json::Value& json) {
  json.Members([this](std::string_view key, json::Value& value) {
    if (key == "version") {
      version = value.String();
    } else if (key == "publishTime") {
      publishTime = value.String();
    } else if (key == "path") {
      path = value.String();
    }
  });
}

CKestVer::CKestVer(std::string label) : version(std::move(label)) {}

bool CKestVer::IsNewerThan(const CKestVer& other) const {
  return VersionNumber(version) > VersionNumber(other.version);
}

bool CKestVer::DownloadTo(const std::string& fileName, int32_t region, JobControl* job,
                          const TransferObserver* observer) {
  ::unlink(fileName.c_str());  // a leftover; a file that cannot go is truncated below
  downloadUrl = GetDownloadUrl(path, region, job);
  if (downloadUrl.empty()) return false;
  std::string url = Contains(downloadUrl, "http") ? downloadUrl : "http://" + downloadUrl;
  return HttpGetToFile(url, fileName, job, observer);
}

}  // namespace kest
