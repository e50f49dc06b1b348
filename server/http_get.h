#pragma once
// One HTTP GET whose body goes straight into a file: the transport of every server answer and
// of every package, configuration and custom file.

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/job_control.h"

namespace kest {

// When a transfer gives up. Without these a server that accepts the connection and then says
// nothing, or trickles a byte now and then, would hold a worker (and the page or the command
// waiting for it) forever.
//
// A server that answers at all stands its connection within a second or two; 15 s allows for a
// slow name lookup and a lost SYN or two.
inline constexpr long kConnectTimeoutSeconds = 15;
// 30 s without a single byte: the server or the line is gone.
inline constexpr long kStallSeconds = 30;
// Below 1 KiB/s on average over 60 s: a server that sends two bytes a second never stalls, yet
// a package of 50 MiB would take a year. 1 KiB/s is far below any line that can carry our
// packages (a 1 MiB answer still arrives within 17 minutes), and 60 s rides out a bad minute.
inline constexpr long kRateFloorBytesPerSecond = 1024;
inline constexpr long kRateWindowSeconds = 60;
// A JSON answer is a few KiB (at most kMaxAnswerBytes) and the caller waits for it before it
// can do anything: 120 s for the whole answer. A server that stays just above the rate floor
// would otherwise hold a login or a search for hours.
inline constexpr long kAnswerTimeLimitSeconds = 120;

// The limits as parameters of the request layer: every caller passes them in (the program's
// front ends the constants above; tests shrink them so that a slow server ends within a second
// or two, or stretch them so that only a stop ends a transfer).
struct HttpLimits {
  long connect_timeout_seconds = kConnectTimeoutSeconds;  // until the connection stands
  long stall_seconds = kStallSeconds;                     // this long without a byte ends it
  long rate_window_seconds = kRateWindowSeconds;          // less than window * floor bytes
  long rate_floor_bytes_per_second = kRateFloorBytesPerSecond;  // in any window ends it
  long answer_time_limit_seconds = kAnswerTimeLimitSeconds;  // HttpGetToFileBounded, in all
};

// Every failure of the transfers below is an Error whose message says which request failed
// and why, as "REQUEST: REASON" (the address without its query, which may carry a password or
// a token; "connection refused", "slower than 1024 bytes/s over 60 s", "HTTP 404", ...).
// Where a partial answer's body begins, from its Content-Range value "bytes FIRST-LAST/LENGTH"
// (LENGTH may be "*"): FIRST, when the value has that form with FIRST <= LAST < LENGTH, all
// decimal digits within uint64; nothing otherwise ("bytes */LENGTH" of a refused range, a
// sign, a blank too many).
std::optional<uint64_t> ContentRangeStart(std::string_view value);

// The address a request is named by in its failures: `url` up to its query.
std::string RequestName(const std::string& url);

// Fetches `url` (http or https; redirects followed, but never from https to plain http,
// which fails with a reason that says so; through the proxy of http_proxy.h, from
// http_proxy, https_proxy and no_proxy or option.ini, whose failures name it; the
// certificates the system trusts, and those of SSL_CERT_FILE and SSL_CERT_DIR as OpenSSL
// takes them) and stores the whole body in `target_path`, whatever the HTTP
// status: a server's error page is stored like any body and left to the caller to judge.
// Sent with the agent "Download From HTTP", "Accept: */*" and no cache (a proxy asks the
// server again).
//
// The target is created (or truncated) only once the server has answered, so a transfer that
// never connects leaves an existing file alone. Ok only when the whole body is in the file and
// the file is closed; after a failure part of the body may be in the file.
//
// Pausing: `job` is the control of the job the transfer belongs to (none: a request of no job,
// never paused). When that job is paused while the transfer runs, the connection is given up,
// the call waits until the job is resumed, and then continues the same file with a range
// request from the bytes already written. A server that answers that with the whole body (200)
// is read from the start again.
//
// Stopping: when the job is stopped, running or paused, the transfer ends within a second and
// fails (what arrived stays in the file, as after a broken connection). A program that quits
// in the middle of a package of hundreds of megabytes must not wait for the rest of it.
//
// `observer`, when given, hears how many bytes of the body are in, of how many (0 while no
// answer said), on the transfer's thread: a few times a second while they arrive, counting
// across pauses, and once more with the whole body at the end.
using TransferObserver = std::function<void(uint64_t received, uint64_t total)>;
[[nodiscard]] Status HttpGetToFile(const std::string& url, const std::string& target_path,
                                   const HttpLimits& limits, JobControl* job = nullptr,
                                   const TransferObserver* observer = nullptr);

// As HttpGetToFile, for a file that is used as it is (a package, a custom file, the menu
// configuration): an answer with an HTTP error status (400 and above) carries the server's
// error page, not the file, and counts as a failure ("HTTP 404"). The body is still stored;
// the caller removes it. `info`, when given, receives the answer's HTTP status and validators
// (as below). Sent without "no-cache": a workshop's caching proxy may answer it from its store.
// With `conditions`, a conditional request: a 304 answer (the caller's copy is current) is a
// success with an empty target.
struct HttpGetInfo;
struct RequestConditions {
  std::string if_none_match;      // a stored ETag
  std::string if_modified_since;  // a stored Last-Modified
};
[[nodiscard]] Status HttpDownloadFile(const std::string& url, const std::string& target_path,
                                      const HttpLimits& limits, JobControl* job = nullptr,
                                      const TransferObserver* observer = nullptr,
                                      HttpGetInfo* info = nullptr,
                                      const RequestConditions* conditions = nullptr);

// As HttpGetToFile, for answers that are read into memory afterwards: a body longer than
// `max_bytes` is cut off and fails with the code kAnswerTooLarge, and the whole answer must
// arrive within the answer time limit (time spent paused does not count). `info`, when given,
// receives the HTTP status of the answer (0 when none came) and the reason of a failure alone.
inline constexpr int kAnswerTooLarge = EMSGSIZE;
struct HttpGetInfo {
  long status = 0;
  std::string failure;  // the failure's REASON, without the request; empty after success
  std::string etag;     // the last answer's validators, empty when it sent none
  std::string last_modified;
};
[[nodiscard]] Status HttpGetToFileBounded(const std::string& url, const std::string& target_path,
                                          uint64_t max_bytes, const HttpLimits& limits,
                                          JobControl* job = nullptr, HttpGetInfo* info = nullptr);

}  // namespace kest
