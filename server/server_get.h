#pragma once
// ServerGet: one request to the update server and its parsed answer. Every request of the
// program goes through it.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/expected.h"
#include "platform/job_control.h"
#include "server/endpoints.h"
#include "server/json_read.h"
#include "server/server_access.h"

namespace kest {

// Why a request gave no answer to read.
enum class NoAnswerReason {
  TransportFailed,   // no connection, or the transfer broke off: no answer file arrived
  AnswerUnreadable,  // the answer file arrived but could not be opened
  NotJson,           // the answer is not one JSON object with an integer status (error
                     // pages, cut-off bodies, text a standard JSON parser refuses, answers
                     // above kMaxAnswerBytes)
};

struct NoAnswer {
  NoAnswerReason reason = NoAnswerReason::TransportFailed;
  std::string detail = {};  // why, in words ("connection refused", "HTTP 404, no JSON answer")
};

// An answer that is one JSON object. Its "data" went to the request's DataReader while the
// answer was read; what the reader made of it is the caller's.
struct Answer {
  int status = 0;  // "code" ("reader" for the language list); 0 when missing
};

// Reads an answer's "data" member into what the caller keeps, while the answer is read. It is
// called once per "data" member (a later one replaces an earlier one: a reader starts over), and
// what it read counts only when the outcome is an Answer: the text may turn out to be no JSON
// after the member, and then the outcome is NoAnswer (NotJson).
using DataReader = json::ValueReader;

using ServerOutcome = std::variant<NoAnswer, Answer>;

// Answers are lists of tens of entries (a few KiB), the car kinds of a large catalogue a few
// MB; anything this large is not one of ours.
inline constexpr uint64_t kMaxAnswerBytes = 8u << 20;

// `base_url` + path + query, with "http://" in front when the text has no "http" anywhere.
// Nothing else is normalised: a base URL ending in "/" gives a double slash.
std::string BuildRequestUrl(std::string_view base_url, std::string_view path,
                            std::string_view query);

// Sends the request to `server` (its address and limits) and reads its answer, its "data" through
// `data` (none: the status alone counts). The answer travels through a new file in TempFolder()
// named after `prefix`; that file is removed on every path before this returns. Never throws. A
// request of a job passes the job's control on, so that pausing the job pauses the transfer
// (HttpGetToFile); a request of no job (the window's account requests) is never paused.
[[nodiscard]] ServerOutcome ServerGet(const ServerAccess& server, std::string_view path,
                                      std::string_view query, std::string_view prefix,
                                      JobControl* job = nullptr, DataReader data = {});
[[nodiscard]] inline ServerOutcome ServerGet(const ServerAccess& server, const Endpoint& endpoint,
                                             std::string_view query, JobControl* job = nullptr,
                                             DataReader data = {}) {
  return ServerGet(server, endpoint.path, query, endpoint.prefix, job, data);
}

// Why a request failed, for a message: "REQUEST: REASON" with the request's path and the
// reason of a NoAnswer, or "REQUEST: the server answered code N" for an answer with a non-zero
// status; empty for an answer with status 0: the text with which the callers of ServerGet
// name a failed request.
std::string DescribeFailure(const Endpoint& endpoint, const ServerOutcome& outcome);

// What an answer that arrived says: `text` is its content, `path` the endpoint it answers
// (which names its status member), `data` the reader of its "data", `http_status` the HTTP
// status it came with. ServerGet ends with this; the readers of each answer are checked on
// texts through it, without a server.
ServerOutcome ReadAnswer(const json::PaddedText& text, std::string_view path,
                         DataReader data = {}, long http_status = 200);
inline ServerOutcome ReadAnswer(std::string_view text, std::string_view path,
                                DataReader data = {}, long http_status = 200) {
  return ReadAnswer(json::PaddedText(text), path, data, http_status);
}

// Helpers for callers.
inline const Answer* AsAnswer(const ServerOutcome& outcome) {
  return std::get_if<Answer>(&outcome);
}
// True when an answer file arrived and could be opened, usable or not (Answer or NotJson):
// callers that drop their old state "once an answer has arrived" test this.
bool AnswerArrived(const ServerOutcome& outcome);

}  // namespace kest
