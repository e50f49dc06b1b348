#include "server/http_get.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "platform/debug_trace.h"
#include "platform/file_io.h"
#include "platform/unique_fd.h"

namespace kest {
namespace {

std::mutex g_limits_mutex;
HttpLimits g_limits;

// 100 KiB reads: with a file as the target this matched the curl tool's throughput, where the
// library's default of 16 KiB was about a fifth slower.
constexpr long kReceiveBufferBytes = 102400;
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

struct Transfer {
  CURL* curl = nullptr;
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
};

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
  const char* bytes = std::strstr(header->value, "bytes");
  if (!bytes) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(bytes + 5, &end, 10);
  if (end == bytes + 5 || errno != 0) return false;
  *start = value;
  return true;
}

bool OpenTarget(Transfer& t) {
  if (t.fd.valid()) return true;
  t.fd = UniqueFd(::open(t.path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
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
    return 0;
  }
  t.written += n;
  return n;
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
  return 0;
}

void Configure(CURL* curl, const std::string& url, curl_slist* headers, Transfer& t,
               const HttpLimits& limits) {
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Download From HTTP");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.stall_bytes_per_second);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Addresses come from server answers: never let one read a local file or talk another
  // protocol.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  std::string range = std::to_string(t.written) + "-";
  // CURLOPT_RANGE rather than RESUME_FROM: the latter fails outright on a 200 answer, and we
  // want to take that answer from its start instead.
  curl_easy_setopt(curl, CURLOPT_RANGE, t.resuming ? range.c_str() : nullptr);
}

HttpGetResult Fetch(const std::string& url, const std::string& target_path, uint64_t max_bytes,
                    JobControl* job, const TransferObserver* observer = nullptr,
                    long* final_status = nullptr) {
  if (url.empty() || target_path.empty()) return HttpGetResult::kFailed;
  InitCurlOnce();
  CurlHandle curl(curl_easy_init());
  if (!curl) return HttpGetResult::kFailed;
  CurlHeaders headers;
  for (const char* line : {"Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache"}) {
    curl_slist* longer = curl_slist_append(headers.get(), line);  // the same head, or null
    if (!longer) return HttpGetResult::kFailed;
    (void)headers.release();
    headers.reset(longer);
  }
  const HttpLimits limits = CurrentHttpLimits();

  Transfer t;
  t.curl = curl.get();
  t.path = &target_path;
  t.max_bytes = max_bytes;
  t.job = job;
  t.observer = observer;
  int restarts = 0;
  HttpGetResult result = HttpGetResult::kFailed;
  for (;;) {
    t.checked_answer = false;
    t.paused = t.restart = false;
    Configure(curl.get(), url, headers.get(), t, limits);
    CURLcode code = curl_easy_perform(curl.get());
    if (code == CURLE_OK && !t.restart) {
      uint64_t start = 0;
      if (t.resuming && !t.checked_answer && !RangeStart(curl.get(), &start)) {
        // An empty answer to the range request: an empty whole body (200) replaces ours;
        // anything else (416) is not the rest of our file.
        t.restart = ResponseCode(curl.get()) != 200 || !StartOver(t);
      }
      if (!t.restart) {
        result = OpenTarget(t) ? HttpGetResult::kOk : HttpGetResult::kFailed;
        break;
      }
    }
    if (t.stopped) break;
    if (t.paused) {
      job->WaitWhilePaused();
      if (job->StopRequested()) break;
      t.resuming = t.written > 0;
      continue;
    }
    if (t.restart && restarts++ < kMaxRestarts && StartOver(t)) {
      t.resuming = false;
      continue;
    }
    if (t.too_large) result = HttpGetResult::kTooLarge;
    // Without the query: it may carry a password.
    KEST_TRACE("HttpGetToFile %s: %s\r\n", url.substr(0, url.find('?')).c_str(),
               curl_easy_strerror(code));
    break;
  }
  if (t.fd.Close() != 0 && result == HttpGetResult::kOk) result = HttpGetResult::kFailed;
  if (result == HttpGetResult::kOk && observer && *observer) (*observer)(t.written, t.written);
  if (final_status) *final_status = ResponseCode(curl.get());
  return result;
}

}  // namespace

void SetHttpLimits(const HttpLimits& limits) {
  std::lock_guard lock(g_limits_mutex);
  g_limits = limits;
}

HttpLimits CurrentHttpLimits() {
  std::lock_guard lock(g_limits_mutex);
  return g_limits;
}

bool HttpGetToFile(const std::string& url, const std::string& target_path, JobControl* job,
                   const TransferObserver* observer) {
  return Fetch(url, target_path, UINT64_MAX, job, observer) == HttpGetResult::kOk;
}

bool HttpDownloadFile(const std::string& url, const std::string& target_path, JobControl* job) {
  long status = 0;
  if (Fetch(url, target_path, UINT64_MAX, job, nullptr, &status) != HttpGetResult::kOk) {
    return false;
  }
  return status < 400;
}

HttpGetResult HttpGetToFileBounded(const std::string& url, const std::string& target_path,
                                   uint64_t max_bytes, JobControl* job) {
  return Fetch(url, target_path, max_bytes, job);
}

}  // namespace kest
