/*
 * Sends the address request and keeps the answer's "data" string through the reader callback.
 * ReadDownloadUrl then decides, from the outcome alone, whether that string counts as the address.
 */
#include "catalogue/download_url.h"

#include "platform/text.h"
#include "server/json_walk.h"

namespace kest {

Expected<std::string> GetDownloadUrl(const std::string& path, int32_t region,
                                     const ServerAccess& server, JobControl* job) {
  std::string data;
  ServerOutcome outcome =
      ServerGet(server, kGetDownloadUrlEndpoint, Format("path=%s&region=%d", path.c_str(), region),
                job, [&data](json::Value& value) { data = value.String(); });
  std::string address = ReadDownloadUrl(outcome, std::move(data));
  if (address.empty()) return Error{0, DescribeFailure(kGetDownloadUrlEndpoint, outcome)};
  return address;
}

std::string ReadDownloadUrl(const ServerOutcome& outcome, std::string data) {
  const Answer* answer = AsAnswer(outcome);
  // With no parsed answer, or a nonzero status code, any "data" that was read is thrown away.
  if (!answer || answer->status != 0) return {};
  return data;
}

}  // namespace kest
