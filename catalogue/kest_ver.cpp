/*
 * Makes version records from a server array element or a card folder label. Versions are compared
 * by their numbers. DownloadTo chains the address request and the fetch, keeps the address in
 * `downloadUrl`, and turns each failure into a message for the user.
 */
#include "catalogue/kest_ver.h"

#include <unistd.h>
#include <utility>

#include "catalogue/download_url.h"
#include "catalogue/version_order.h"
#include "platform/text.h"
#include "server/http_get.h"
#include "server/package_cache.h"
#include "server/json_walk.h"
#include "settings/language_table.h"

namespace kest {

CKestVer::CKestVer(json::Value& json) {
  json.Members([this](std::string_view key, json::Value& value) {
    // Unknown keys are ignored, and a repeated key keeps its last value.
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
  // Labels whose numbers are equal are not newer than each other in either direction.
  return VersionNumber(version) > VersionNumber(other.version);
}

Status CKestVer::DownloadTo(const std::string& fileName, int32_t region,
                            const ServerAccess& server, JobControl* job,
                            const TransferObserver* observer, CacheUse* cache) {
  ::unlink(fileName.c_str());  // a leftover; a file that cannot go is truncated below
  const Expected<std::string> address = GetDownloadUrl(path, region, server, job);
  // On failure this becomes empty, so an address from an earlier call does not stay behind.
  downloadUrl = address.value_or("");
  if (!address) {
    const std::string& why = address.error().message;
    // The reason is added in parentheses only when it has text; otherwise the message is the
    // "noaddress" text alone.
    return Error{0, GetLangString("noaddress") + (why.empty() ? "" : " (" + why + ")")};
  }
  // The test looks for "http" anywhere in the address. An address such as "host/http/pkg" is
  // therefore left unchanged too.
  std::string url = Contains(downloadUrl, "http") ? downloadUrl : "http://" + downloadUrl;
  HttpGetInfo info;
  // The cache is used only when both the CacheUse and its cache are given. Either path fills
  // `info` with the HTTP status.
  const Status fetched =
      cache && cache->cache
          ? cache->cache->Download(url, fileName, server.limits, job, observer, &info,
                                   &cache->from_cache, cache->ask_again)
          : HttpDownloadFile(url, fileName, server.limits, job, observer, &info);
  if (fetched) return Ok();
  // The HTTP status becomes the error's code here, and only these two statuses are final.
  if (info.status == 404 || info.status == 410) {
    return Final(Error{static_cast<int>(info.status),
                       FillIn(GetLangString("packagenotfound"), {RequestName(url)})});
  }
  // Every other failure, whether another status or no answer at all, gets code 0 and can be tried
  // again.
  return Error{0, FillIn(GetLangString("downloadwhy"), {fetched.error().message})};
}

}  // namespace kest
