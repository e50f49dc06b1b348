#pragma once
// The package address request ("/autodown/getdownloadurl?").

#include <cstdint>
#include <string>

#include "platform/job_control.h"
#include "server/server_get.h"

namespace kest {

// Asks the server for the download address of the package `path` (a version's path, sent as
// it is) in `region`. The address when the answer parses with code 0 and names one, else an
// error saying which request failed and why (empty when the answer named no address).
Expected<std::string> GetDownloadUrl(const std::string& path, int32_t region,
                                     const ServerAccess& server, JobControl* job = nullptr);

// The address in an answer to that request: `data`, the string its "data" held (the
// request's DataReader keeps it with json::Value::String), when the outcome is an answer with
// code 0; else empty.
std::string ReadDownloadUrl(const ServerOutcome& outcome, std::string data);

}  // namespace kest
