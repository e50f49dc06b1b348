#include "catalogue/kest_ver.h"

#include <unistd.h>
#include <utility>

#include "catalogue/download_url.h"
#include "catalogue/version_order.h"
#include "platform/text.h"
#include "server/http_get.h"
#include "server/json_read.h"
#include "settings/language_table.h"

namespace kest {

CKestVer::CKestVer(const Json::Value& json)
    : version(json::ReadString(json, "version")),
      publishTime(json::ReadString(json, "publishTime")),
      path(json::ReadString(json, "path")) {}

CKestVer::CKestVer(std::string label) : version(std::move(label)) {}

bool CKestVer::IsNewerThan(const CKestVer& other) const {
  return VersionNumber(version) > VersionNumber(other.version);
}

Status CKestVer::DownloadTo(const std::string& fileName, int32_t region, JobControl* job,
                            const TransferObserver* observer) {
  ::unlink(fileName.c_str());  // a leftover; a file that cannot go is truncated below
  SetLastRequestFailure("");
  downloadUrl = GetDownloadUrl(path, region, job);
  if (downloadUrl.empty()) {
    const std::string why = LastRequestFailure();
    return Error{0, GetLangString("noaddress") + (why.empty() ? "" : " (" + why + ")")};
  }
  std::string url = Contains(downloadUrl, "http") ? downloadUrl : "http://" + downloadUrl;
  HttpGetInfo info;
  if (HttpDownloadFile(url, fileName, job, observer, &info)) return Ok();
  if (info.status == 404 || info.status == 410) {
    return Final(Error{static_cast<int>(info.status),
                       FillIn(GetLangString("packagenotfound"), {RequestName(url)})});
  }
  return Error{0, FillIn(GetLangString("downloadwhy"), {LastRequestFailure()})};
}

}  // namespace kest
