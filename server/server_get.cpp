/*
 * Sends one request to the update server. BuildRequestUrl joins base, path and query. ServerGet
 * then downloads the answer into a temporary file capped at kMaxAnswerBytes, and ReadAnswer parses
 * it into an Answer carrying the status member or a NoAnswer carrying a reason. The endpoint's
 * path chooses the status member, and the caller's DataReader sees "data" during parsing.
 * AnswerFile removes the temporary file however ServerGet returns, and AnswerArrived and
 * DescribeFailure turn an outcome into what callers test and report.
 */
#include "server/server_get.h"

#include <unistd.h>

#include "platform/debug_trace.h"
#include "platform/temp_files.h"
#include "platform/text.h"
#include "server/http_get.h"
#include "server/json_walk.h"

namespace kest {
namespace {

// The language list carries its status in "reader"; every other answer in "code".
std::string_view StatusMember(std::string_view path) {
  // Exact text comparison with the language list's path; any other path, including a differently
  // written one, reads "code".
  return path == kListLangEndpoint.path ? "reader" : "code";
}

// Removes the answer file when the request ends, whichever way it ends.
class AnswerFile final {
 public:
  explicit AnswerFile(std::string_view prefix)
      : path_(platform::CreateUniqueTempFile(platform::TempFolder(), prefix)) {}
  // Runs on every return of ServerGet, including after ReadAnswer, so no answer file outlives its
  // request.
  ~AnswerFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Copying is deleted so that no second object unlinks the same path.
  AnswerFile(const AnswerFile&) = delete;
  AnswerFile& operator=(const AnswerFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string BuildRequestUrl(std::string_view base_url, std::string_view path,
                            std::string_view query) {
  std::string url(base_url);
  url += path;
  url += query;
  if (!Contains(url, "http")) url.insert(0, "http://");
  return url;
}

bool AnswerArrived(const ServerOutcome& outcome) {
  if (std::holds_alternative<Answer>(outcome)) return true;
  // A body that is no JSON still arrived; TransportFailed and AnswerUnreadable did not.
  return std::get<NoAnswer>(outcome).reason == NoAnswerReason::NotJson;
}

std::string DescribeFailure(const Endpoint& endpoint, const ServerOutcome& outcome) {
  // Drops the query part of the endpoint's path: "/autodown/listlang?" gives "/autodown/listlang".
  std::string request(endpoint.path.substr(0, endpoint.path.find('?')));
  if (const Answer* answer = AsAnswer(outcome)) {
    if (answer->status == 0) return {};
    return request + ": the server answered code " + std::to_string(answer->status);
  }
  return request + ": " + std::get<NoAnswer>(outcome).detail;
}

namespace {

NoAnswer Failed(NoAnswerReason reason, std::string detail) {
  return NoAnswer{reason, std::move(detail)};
}

// What a body that is no usable answer was: the HTTP status says most (an error page).
std::string NotJsonDetail(long http_status, const char* what) {
  std::string text = what;
  // A 404 error page gives "HTTP 404, no JSON answer"; with 200 the text stays alone.
  if (http_status != 200) text = "HTTP " + std::to_string(http_status) + ", " + text;
  return text;
}

}  // namespace

ServerOutcome ServerGet(const ServerAccess& server, std::string_view path, std::string_view query,
                        std::string_view prefix, JobControl* job, DataReader data) {
  std::string url = BuildRequestUrl(server.url, path, query);
  AnswerFile file(prefix);
  // ServerGet treats an empty path as no file; UserTempFolder supplies either the folder's name or
  // the reason it cannot be used.
  if (file.path().empty()) {
    Expected<std::string> temp = platform::UserTempFolder();
    return Failed(
        NoAnswerReason::TransportFailed,
        temp ? "cannot create a file in the temporary folder " + *temp : temp.error().message);
  }

  HttpGetInfo info;
  const Status got =
      HttpGetToFileBounded(url, file.path(), kMaxAnswerBytes, server.limits, job, &info);
  const long http_status = info.status;
  // Checked before the general failure so that an oversized body counts as NotJson, an answer that
  // arrived, rather than a broken transfer.
  if (!got && got.error().code == kAnswerTooLarge) {
    return Failed(NoAnswerReason::NotJson,
                  Format("the answer is larger than %llu bytes",
                         static_cast<unsigned long long>(kMaxAnswerBytes)));
  }
  if (!got) return Failed(NoAnswerReason::TransportFailed, info.failure);

  Expected<json::PaddedText> text = json::PaddedText::FromFile(file.path());
  if (!text) return Failed(NoAnswerReason::AnswerUnreadable, text.error().message);
  // The HTTP status only colours NotJson details: a non-200 reply whose body is a valid object
  // still yields an Answer.
  return ReadAnswer(*text, path, data, http_status);
}

ServerOutcome ReadAnswer(const json::PaddedText& text, std::string_view path, DataReader data,
                         long http_status) {
  const std::string_view status_member = StatusMember(path);
  bool object = false;
  // A missing status means success; one that is there but no integer ("0" as text, a list)
  // makes the whole answer unusable rather than silently successful. Of two, the last counts.
  bool status_usable = true;
  int32_t status = 0;
  Status read = json::ReadText(text, [&](json::Value& root) {
    // Members reports whether the root was an object; `object` stays false for arrays, numbers and
    // other roots.
    object = root.Members([&](std::string_view key, json::Value& value) {
      if (key == status_member) {
        const bool null = value.type() == json::Type::kNull;
        // A null status counts as usable, alongside an integer.
        status_usable = value.TryInt(status) || null;
      } else if (key == "data" && data) {
        data(value);
      }
    });
  });
  // The checks run in a fixed order: text that fails to parse, then a root that is no object, then
  // a status that is no integer. Each one gives NotJson with its own words.
  if (!read) {
    return Failed(NoAnswerReason::NotJson, NotJsonDetail(http_status, "no JSON answer"));
  }
  if (!object) {
    return Failed(NoAnswerReason::NotJson,
                  NotJsonDetail(http_status, "the answer is no JSON object"));
  }
  if (!status_usable) {
    return Failed(NoAnswerReason::NotJson,
                  NotJsonDetail(http_status, "the answer's status is no integer"));
  }
  return Answer{status};
}

}  // namespace kest
