#pragma once
// The two requests that complete a system program installation in the staging folder: the
// scanner's menu configuration and the files the server names for one scanner. Their transfers
// pause with the run's job.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "platform/job_control.h"
#include "server/json_read.h"
#include "server/server_access.h"

namespace kest {

// "/autodown/getmenuconfig?" for productInfoID, region and `code` (the data language in lower
// case). The answer's "data" is the configuration file's address; when the request itself
// gives no JSON, its own URL is taken as that address (a server that answers with the file).
// A non-zero "code" fails at once. The file goes to `staging` + "sys/<code>/config.xml"
// (folders made as needed; `staging` is the run's staging folder, ending in "/"). Ok when it
// arrived and its first line contains "encoding". A code that is not a plain folder name
// (holding "/" or being "..") fails without a request. The error names the last request that
// failed and why ("/autodown/getmenuconfig: the server answered code 1", "URL: HTTP 404"),
// and is empty when none did (a file that is no configuration, a folder that cannot be made).
Status FetchMenuConfig(const std::string& staging, int32_t region, int32_t productInfoID,
                       const std::string& code, const ServerAccess& server,
                       JobControl* job = nullptr);

// "/autodown/downcustom?" for the serial number and region. Each member of the answer's
// "data" object maps a path relative to the card's root ("/" or "\" separating folders) to a
// download address; members are fetched in ascending key order into `staging` + path,
// folders made as needed. A failed fetch does not stop the others. Separators in front of a
// path are dropped; a path that climbs out with ".." is skipped.
struct CustomFiles {
  bool answered = false;  // the answer was usable
  // Each listed file that did not arrive (or was skipped), named with why in the interface
  // language ("The custom file a/b.txt could not be delivered: ... HTTP 404").
  std::vector<Error> undelivered;
  // The answer was usable and every file arrived.
  bool complete() const { return answered && undelivered.empty(); }
};
CustomFiles FetchCustomFiles(const std::string& staging, const std::string& serial, int32_t region,
                             const ServerAccess& server, JobControl* job = nullptr);

// The files a custom-file answer names: path → address, in ascending path order; of a path
// that comes twice, the last address counts, and an address that is no string is empty.
// Nothing when "data" is no object. (The request's DataReader.)
std::optional<std::map<std::string, std::string>> ReadCustomFileList(json::Value& data);

// Where one named file goes in the staging folder (its folders made), or empty when its path
// is refused (one that climbs out, a name that is no plain file name).
std::string StagedCustomFile(const std::string& staging, const std::string& path);

}  // namespace kest
