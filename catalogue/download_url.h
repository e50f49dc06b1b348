#pragma once
// The package address request ("/autodown/getdownloadurl?").

#include <cstdint>
#include <string>

#include "platform/job_control.h"
#include "server/server_get.h"

namespace kest {

// Asks the server for the download address of the package `path` (a version's path, sent as
// it is) in `region`. The address when the answer parses with code 0, else empty.
std::string GetDownloadUrl(const std::string& path, int32_t region, JobControl* job = nullptr);

// The address in an answer to that request; empty unless it is an answer with code 0.
std::string ReadDownloadUrl(const ServerOutcome& outcome);

}  // namespace kest
