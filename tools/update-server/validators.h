#pragma once
// What makes the stand-in a well-behaved origin for caches: a served file's validators (an
// entity tag and the time it last changed) and the conditional requests that use them, so that
// a client or a shared cache (a workshop's proxy) that holds a package asks only whether it
// is still current and gets "304 Not Modified" instead of the package again.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kest::update_server {

struct Validators {
  std::string etag;           // "\"<size hex>-<mtime ns hex>\"": changes with the file
  std::string last_modified;  // an HTTP date, "Sun, 13 Dec 2026 09:40:15 GMT"
  std::time_t modified = 0;   // the same, in seconds
};

// The validators of a file of `size` bytes last changed at `mtime`.
Validators ValidatorsOf(unsigned long long size, const struct timespec& mtime);

// "Sun, 13 Dec 2026 09:40:15 GMT"; and back (nothing when `text` is no such date).
std::string HttpDate(std::time_t time);
std::optional<std::time_t> ParseHttpDate(std::string_view text);

// Whether a request with these If-None-Match and If-Modified-Since values (empty: not sent)
// may be answered 304: If-None-Match lists the tag (weak comparison, or "*"); without it,
// the file has not changed since the If-Modified-Since date. An unreadable date counts as
// no condition, as HTTP says.
bool NotModified(const Validators& file, std::string_view if_none_match,
                 std::string_view if_modified_since);

// Whether a Range request with this If-Range value (empty: not sent) may get the range: the
// value is the file's tag (strong comparison) or its Last-Modified date. Otherwise the whole
// file goes out, as the part asked for belongs to another version of it.
bool RangeStillValid(const Validators& file, std::string_view if_range);

}  // namespace kest::update_server
