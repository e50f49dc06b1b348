/*
 * Builds a served file's entity tag and Last-Modified date from its size and change time, converts
 * between time_t and HTTP dates, and decides conditional requests: whether If-None-Match or
 * If-Modified-Since allows a 304, and whether If-Range still allows a partial answer. The
 * functions keep no state.
 */
#include "tools/update-server/validators.h"

#include <cstdio>

#include "platform/text.h"

namespace kest::update_server {
namespace {

// Drops a leading "W/" so that a weak tag and a strong tag with the same quoted value compare
// equal.
std::string_view WithoutWeakMark(std::string_view tag) {
  return tag.substr(0, 2) == "W/" ? tag.substr(2) : tag;
}

}  // namespace

Validators ValidatorsOf(unsigned long long size, const struct timespec& mtime) {
  Validators v;
  char tag[64];
  // Size 255 changed at 1 s 0 ns gives ns 1000000000 and the tag "ff-3b9aca00" in quotes; a change
  // of the size or of the nanosecond time changes the tag.
  const unsigned long long ns = static_cast<unsigned long long>(mtime.tv_sec) * 1000000000ULL +
                                static_cast<unsigned long long>(mtime.tv_nsec);
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", size, ns);
  v.etag = tag;
  // Only whole seconds are kept, as HTTP dates carry no fractions.
  v.modified = mtime.tv_sec;
  v.last_modified = HttpDate(mtime.tv_sec);
  return v;
}

std::string HttpDate(std::time_t time) {
  std::tm tm{};
  ::gmtime_r(&time, &tm);
  char text[64];
  // strftime's names follow the locale; the program runs in the C locale, whose names HTTP
  // takes.
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  const std::string copy(Trim(text));
  std::tm tm{};
  const char* end = ::strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  // Any text left after the date makes the whole value unreadable.
  if (!end || *end != '\0') return std::nullopt;
  return ::timegm(&tm);
}

bool NotModified(const Validators& file, std::string_view if_none_match,
                 std::string_view if_modified_since) {
  // A blank If-None-Match counts as not sent. When it is sent it decides alone and
  // If-Modified-Since is ignored. Each comma-separated entry is trimmed and compared, so "\"a\",
  // W/\"ff-3b9aca00\"" matches the tag above.
  if (!Trim(if_none_match).empty()) {
    size_t start = 0;
    while (start <= if_none_match.size()) {
      size_t comma = if_none_match.find(',', start);
      if (comma == std::string_view::npos) comma = if_none_match.size();
      const std::string tag = Trim(if_none_match.substr(start, comma - start));
      if (tag == "*" || WithoutWeakMark(tag) == WithoutWeakMark(file.etag)) return true;
      start = comma + 1;
    }
    return false;
  }
  if (if_modified_since.empty()) return false;
  const std::optional<std::time_t> since = ParseHttpDate(if_modified_since);
  // An unreadable date gives false; a file whose second equals the date counts as unchanged.
  return since && file.modified <= *since;
}

bool RangeStillValid(const Validators& file, std::string_view if_range) {
  const std::string value = Trim(if_range);
  if (value.empty()) return true;
  // A quoted value must equal the tag exactly; a weak "W/" value does not start with a quote,
  // fails as a date, and so the whole file goes out.
  if (value.front() == '"') return value == file.etag;
  const std::optional<std::time_t> date = ParseHttpDate(value);
  return date && *date == file.modified;
}

}  // namespace kest::update_server
