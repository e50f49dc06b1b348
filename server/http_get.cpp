#include "server/http_get.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/debug_trace.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "server/http_proxy.h"

namespace kest {
namespace {

// 512 KiB reads: the library's default of 16 KiB was about a fifth slower than the curl tool
// with a file as the target, and 100 KiB still took 0.82 of its time on a loopback package,
// where 512 KiB takes 0.68 (fewer wake-ups and larger writes).
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr int kMaxRestarts = 3;
// How often an observer hears of the bytes: often enough for a moving line, rarely enough not
// to hold the transfer up with a front end that waits for its window.
constexpr auto kObserverInterval = std::chrono::milliseconds(200);

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaders = std::unique_ptr<curl_slist, SlistFree>;

using Clock = std::chrono::steady_clock;

// The average-rate floor over a sliding window: the bytes of the body received at moments of
// the current attempt, the oldest kept being the last one at least a window old.
class RateFloor final {
 public:
  void Start(const HttpLimits& limits) {
    window_ = std::chrono::seconds(limits.rate_window_seconds);
    floor_ = static_cast<uint64_t>(std::max(0L, limits.rate_floor_bytes_per_second));
    samples_.clear();
    samples_.push_back({Clock::now(), 0});
  }
  // False when the body came slower than the floor over the last window.
  bool Note(uint64_t received) {
    if (floor_ == 0 || window_.count() <= 0) return true;
    const Clock::time_point now = Clock::now();
    samples_.push_back({now, received});
    while (samples_.size() > 2 && samples_[1].at <= now - window_) samples_.pop_front();
    const Sample& oldest = samples_.front();
    if (oldest.at > now - window_) return true;  // not a whole window yet
    return received - oldest.received >= floor_ * static_cast<uint64_t>(window_.count());
  }

 private:
  struct Sample {
    Clock::time_point at;
    uint64_t received;
  };
  std::chrono::seconds window_{0};
  uint64_t floor_ = 0;
  std::deque<Sample> samples_;
};

struct Transfer {
  CURL* curl = nullptr;
  std::string url;
  std::string location;  // the last answer's Location header: where a redirect pointed
  std::string etag, last_modified;  // the last answer's validators
  bool proxy_error = false;         // the last answer is a proxy's error page
  const std::string* path = nullptr;
  UniqueFd fd;
  uint64_t written = 0;
  uint64_t max_bytes = UINT64_MAX;
  JobControl* job = nullptr;
  const TransferObserver* observer = nullptr;
  uint64_t total = 0;  // the whole body's size, once an answer said it
  std::chrono::steady_clock::time_point last_report{};
  // Per attempt:
  bool resuming = false;        // this attempt asked for the bytes from `written` on
  bool checked_answer = false;  // the resumed answer's status was looked at
  // Why an attempt ended early:
  bool stopped = false;
  bool paused = false;
  bool restart = false;
  bool too_large = false;
  bool write_failed = false;
  bool too_slow = false;
  bool out_of_time = false;
  int write_errno = 0;
  RateFloor rate;
  std::optional<Clock::time_point> deadline;  // of an answer's time limit, this attempt
};

// Digits at the front of `text`, taken off it: their value, or nothing when there are none or
// they overflow.
std::optional<uint64_t> TakeNumber(std::string_view& text) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

bool IsHttps(const std::string& url) {
  return url.size() >= 8 && EqualsIgnoreCase(std::string_view(url).substr(0, 8), "https://");
}

long ResponseCode(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// Where the body of the last response begins ("Content-Range: bytes N-M/T"), if it says.
bool RangeStart(CURL* curl, uint64_t* start) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, "Content-Range", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return false;
  }
  std::optional<uint64_t> first = ContentRangeStart(header->value);
  if (!first) return false;
  *start = *first;
  return true;
}

bool OpenTarget(Transfer& t) {
  if (t.fd.valid()) return true;
  // Emptied only when it holds something: truncating a file, even an empty one, makes ext4
  // (auto_da_alloc) write all that follows out to the disk when it is closed, and most
  // targets are temporary files just made empty (answers, packages) and deleted soon after.
  t.fd = UniqueFd(::open(t.path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  struct stat st {};
  if (t.fd.valid() && ::fstat(t.fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      ::ftruncate(t.fd.get(), 0) != 0) {
    t.fd.Reset();
  }
  return t.fd.valid();
}

bool StartOver(Transfer& t) {
  if (t.fd.valid() && (::ftruncate(t.fd.get(), 0) != 0 || ::lseek(t.fd.get(), 0, SEEK_SET) != 0)) {
    return false;
  }
  t.written = 0;
  return true;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t.resuming && !t.checked_answer) {
    t.checked_answer = true;
    // Judged by Content-Range rather than by the status: some servers send the range they
    // were asked for with a plain 200.
    uint64_t start = 0;
    if (RangeStart(t.curl, &start)) {
      if (start != t.written) {
        t.restart = true;
        return 0;
      }
    } else if (ResponseCode(t.curl) == 200) {  // the whole body: it replaces what we have
      if (!StartOver(t)) {
        t.write_failed = true;
        t.write_errno = errno;
        return 0;
      }
    } else {
      t.restart = true;  // 416 and the like: ask again for the whole body
      return 0;
    }
  }
  if (n > t.max_bytes - t.written) {
    t.too_large = true;
    return 0;
  }
  if (!OpenTarget(t) || !platform::WriteAll(t.fd.get(), data, n)) {
    t.write_failed = true;
    t.write_errno = errno;
    return 0;
  }
  t.written += n;
  return n;
}

// Keeps the Location of each answer: the library tells no address of a redirect it refused.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {  // a new answer's status line
    t.location.clear();
    t.etag.clear();
    t.last_modified.clear();
    t.proxy_error = false;
  }
  for (std::string_view name : {"x-squid-error:", "proxy-status:"}) {
    if (line.size() > name.size() && EqualsIgnoreCase(line.substr(0, name.size()), name)) {
      t.proxy_error = true;
    }
  }
  for (auto [name, value] : {std::pair{std::string_view("location:"), &t.location},
                             std::pair{std::string_view("etag:"), &t.etag},
                             std::pair{std::string_view("last-modified:"), &t.last_modified}}) {
    if (line.size() > name.size() && EqualsIgnoreCase(line.substr(0, name.size()), name)) {
      *value = Trim(line.substr(name.size()));
    }
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.job && t.job->StopRequested()) {
    t.stopped = true;
    return 1;  // the job ends: so does its transfer, at once
  }
  if (t.job && t.job->IsPaused()) {
    t.paused = true;
    return 1;  // give up the connection; the caller waits for the job to go on
  }
  if (t.observer && *t.observer) {
    // This answer's sizes count from where it began: a resumed transfer adds what it had.
    const uint64_t now = static_cast<uint64_t>(dlnow);
    const uint64_t before = t.written > now ? t.written - now : 0;
    if (dltotal > 0) t.total = before + static_cast<uint64_t>(dltotal);
    const auto clock = std::chrono::steady_clock::now();
    // Nothing to tell before the answer says its size or brings a byte.
    if ((t.written > 0 || t.total > 0) && clock - t.last_report >= kObserverInterval) {
      t.last_report = clock;
      (*t.observer)(t.written, t.total);
    }
  }
  if (!t.rate.Note(static_cast<uint64_t>(std::max<curl_off_t>(0, dlnow)))) {
    t.too_slow = true;
    return 1;
  }
  // Called at least once a second, also while nothing arrives.
  if (t.deadline && Clock::now() >= *t.deadline) {
    t.out_of_time = true;
    return 1;
  }
  return 0;
}

void Configure(CURL* curl, const std::string& url, curl_slist* headers, Transfer& t,
               const HttpLimits& limits, char* error_text) {
  curl_easy_reset(curl);
  ApplyProxyOverride(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Download From HTTP");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);  // not a single byte ...
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);  // ... this long
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Addresses come from server answers: never let one read a local file or talk another
  // protocol. A request that began encrypted stays so: a redirect from https:// to http://
  // would send the rest of it (a login's password, a token) in the clear.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(url) ? "https" : "http,https");
  // Extra trusted certificates, as OpenSSL and the curl tool take them: SSL_CERT_FILE names a
  // file of certificates and SSL_CERT_DIR folders of hashed ones (":" between folders) in
  // place of the library's own bundle or folder; the other one stays as it was.
  for (auto [variable, option] : {std::pair{"SSL_CERT_FILE", CURLOPT_CAINFO},
                                  std::pair{"SSL_CERT_DIR", CURLOPT_CAPATH}}) {
    const char* value = std::getenv(variable);
    if (value && *value) curl_easy_setopt(curl, option, value);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  std::string range = std::to_string(t.written) + "-";
  // CURLOPT_RANGE rather than RESUME_FROM: the latter fails outright on a 200 answer, and we
  // want to take that answer from its start instead.
  curl_easy_setopt(curl, CURLOPT_RANGE, t.resuming ? range.c_str() : nullptr);
}

// Why an attempt failed, in words.
std::string FailureReason(const Transfer& t, CURLcode code, const char* error_text,
                          const HttpLimits& limits) {
  if (t.too_large) return "the answer is larger than the program accepts";
  if (t.too_slow) {
    return Format("slower than %ld bytes/s over %ld s", limits.rate_floor_bytes_per_second,
                  limits.rate_window_seconds);
  }
  if (t.out_of_time) {
    return Format("no whole answer within %ld s", limits.answer_time_limit_seconds);
  }
  if (t.write_failed) {
    return "cannot write " + *t.path + ": " + std::strerror(t.write_errno ? t.write_errno : EIO);
  }
  if (t.restart) return "the server would not resume the transfer";
  if (code == CURLE_UNSUPPORTED_PROTOCOL && IsHttps(t.url) &&
      ResponseCode(t.curl) / 100 == 3) {
    return "the server redirected this HTTPS request to a plain HTTP address" +
           (t.location.empty() ? std::string() : " (" + RequestName(t.location) + ")") +
           "; refused, so that nothing of it is sent unencrypted";
  }
  return error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
}

// A failed transfer: "REQUEST: REASON", the reason alone in `info`.
Error Failure(const std::string& url, std::string why, HttpGetInfo* info, int code = 0) {
  KEST_TRACE("HttpGetToFile %s: %s\r\n", RequestName(url).c_str(), why.c_str());
  Error error{code, RequestName(url) + ": " + why};
  if (info) info->failure = std::move(why);
  return error;
}

// A package may come from a shared cache; an answer, which depends on the session, never.
enum class Caching { kAnswer, kFile };

Status Fetch(const std::string& url, const std::string& target_path, uint64_t max_bytes,
             const HttpLimits& limits, JobControl* job, const TransferObserver* observer,
             HttpGetInfo* info, bool time_limited, Caching caching = Caching::kAnswer,
             const RequestConditions* conditions = nullptr) {
  if (info) *info = HttpGetInfo{};
  if (url.empty() || target_path.empty()) {
    return Failure(url, "no address or no target file", info, EINVAL);
  }
  InitCurlOnce();
  CurlHandle curl(curl_easy_init());
  if (!curl) return Failure(url, "out of memory", info, ENOMEM);
  CurlHeaders headers;
  std::vector<std::string> lines = {"Accept: */*"};
  if (caching == Caching::kAnswer) {
    lines.insert(lines.end(), {"Cache-Control: no-cache", "Pragma: no-cache"});
  }
  if (conditions && !conditions->if_none_match.empty()) {
    lines.push_back("If-None-Match: " + conditions->if_none_match);
  }
  if (conditions && !conditions->if_modified_since.empty()) {
    lines.push_back("If-Modified-Since: " + conditions->if_modified_since);
  }
  for (const std::string& line : lines) {
    curl_slist* longer = curl_slist_append(headers.get(), line.c_str());  // same head, or null
    if (!longer) return Failure(url, "out of memory", info, ENOMEM);
    (void)headers.release();
    headers.reset(longer);
  }
  // The answer's time limit counts the time spent transferring, not the time paused.
  Clock::duration time_left = std::chrono::seconds(limits.answer_time_limit_seconds);
  char error_text[CURL_ERROR_SIZE];

  Transfer t;
  t.curl = curl.get();
  t.url = url;
  t.path = &target_path;
  t.max_bytes = max_bytes;
  t.job = job;
  t.observer = observer;
  int restarts = 0;
  bool whole = false;
  int code_of_failure = 0;
  std::string why;
  for (;;) {
    t.checked_answer = false;
    t.paused = t.restart = t.too_slow = t.out_of_time = false;
    error_text[0] = '\0';
    Configure(curl.get(), url, headers.get(), t, limits, error_text);
    t.rate.Start(limits);
    const Clock::time_point started = Clock::now();
    if (time_limited) t.deadline = started + time_left;
    t.out_of_time = time_limited && time_left <= Clock::duration::zero();
    CURLcode code = t.out_of_time ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl.get());
    time_left -= Clock::now() - started;
    if (std::optional<std::string> proxy =
            ProxyFailure(curl.get(), code, url, ResponseCode(curl.get()), t.proxy_error)) {
      why = std::move(*proxy);
      break;
    }
    if (code == CURLE_OK && !t.restart) {
      uint64_t start = 0;
      if (t.resuming && !t.checked_answer && !RangeStart(curl.get(), &start)) {
        // An empty answer to the range request: an empty whole body (200) replaces ours;
        // anything else (416) is not the rest of our file.
        t.restart = ResponseCode(curl.get()) != 200 || !StartOver(t);
      }
      if (!t.restart) {
        whole = OpenTarget(t);
        if (!whole) {
          code_of_failure = errno;
          why = "cannot write " + target_path + ": " + std::strerror(errno);
        }
        break;
      }
    }
    if (t.stopped) {
      why = "the job was stopped";
      break;
    }
    if (t.paused) {
      job->WaitWhilePaused();
      if (job->StopRequested()) {
        why = "the job was stopped";
        break;
      }
      t.resuming = t.written > 0;
      continue;
    }
    if (t.restart && restarts++ < kMaxRestarts && StartOver(t)) {
      t.resuming = false;
      continue;
    }
    if (t.write_failed) code_of_failure = t.write_errno ? t.write_errno : EIO;
    if (t.too_large) code_of_failure = kAnswerTooLarge;  // as FailureReason tells it
    why = FailureReason(t, code, error_text, limits);
    break;
  }
  if (t.fd.Close() != 0 && whole) {
    whole = false;
    code_of_failure = errno;
    why = "cannot write " + target_path + ": " + std::strerror(errno);
  }
  if (whole && observer && *observer) (*observer)(t.written, t.written);
  if (info) {
    info->status = ResponseCode(curl.get());
    info->etag = std::move(t.etag);
    info->last_modified = std::move(t.last_modified);
  }
  if (!whole) return Failure(url, std::move(why), info, code_of_failure);
  return Ok();
}

}  // namespace

std::string RequestName(const std::string& url) {
  std::string name = url.substr(0, url.find('?'));
  return name.empty() ? "(no address)" : name;
}

Status HttpGetToFile(const std::string& url, const std::string& target_path,
                     const HttpLimits& limits, JobControl* job, const TransferObserver* observer) {
  return Fetch(url, target_path, UINT64_MAX, limits, job, observer, nullptr, false);
}

Status HttpDownloadFile(const std::string& url, const std::string& target_path,
                        const HttpLimits& limits, JobControl* job, const TransferObserver* observer,
                        HttpGetInfo* info, const RequestConditions* conditions) {
  HttpGetInfo own;
  HttpGetInfo& answer = info ? *info : own;
  if (Status fetched = Fetch(url, target_path, UINT64_MAX, limits, job, observer, &answer, false,
                             Caching::kFile, conditions);
      !fetched) {
    return fetched;
  }
  if (answer.status >= 400) return Failure(url, "HTTP " + std::to_string(answer.status), &answer);
  return Ok();
}

Status HttpGetToFileBounded(const std::string& url, const std::string& target_path,
                            uint64_t max_bytes, const HttpLimits& limits, JobControl* job,
                            HttpGetInfo* info) {
  return Fetch(url, target_path, max_bytes, limits, job, nullptr, info, true);
}

std::optional<uint64_t> ContentRangeStart(std::string_view value) {
  if (value.substr(0, 6) != "bytes ") return std::nullopt;
  value.remove_prefix(6);
  std::optional<uint64_t> first = TakeNumber(value);
  if (!first || value.empty() || value.front() != '-') return std::nullopt;
  value.remove_prefix(1);
  std::optional<uint64_t> last = TakeNumber(value);
  if (!last || *last < *first || value.empty() || value.front() != '/') return std::nullopt;
  value.remove_prefix(1);
  if (value == "*") return first;
  std::optional<uint64_t> length = TakeNumber(value);
  if (!length || !value.empty() || *last >= *length) return std::nullopt;
  return first;
}

}  // namespace kest
