// The Content-Range value of a partial answer, read for where its body begins, against a
// reading written apart: "bytes FIRST-LAST/LENGTH" or "bytes FIRST-LAST/*", decimal digits
// only, FIRST <= LAST < LENGTH, every number within 64 bits.

#include <optional>

#include "server/http_get.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Digits at the front of `text`, taken off: their value, or nothing (none, or too many).
std::optional<uint64_t> Digits(std::string_view& text) {
  size_t n = 0;
  uint64_t value = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    const auto digit = static_cast<uint64_t>(text[n] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++n;
  }
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

std::optional<uint64_t> Expected(std::string_view text) {
  const std::string_view head = "bytes ";
  if (text.substr(0, head.size()) != head) return std::nullopt;
  text.remove_prefix(head.size());
  auto first = Digits(text);
  if (!first || text.empty() || text[0] != '-') return std::nullopt;
  text.remove_prefix(1);
  auto last = Digits(text);
  if (!last || *last < *first || text.empty() || text[0] != '/') return std::nullopt;
  text.remove_prefix(1);
  if (text != "*") {
    auto length = Digits(text);
    if (!length || !text.empty() || *last >= *length) return std::nullopt;
  }
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = kest::fuzz::AsText(data, size);
  FUZZ_CHECK(kest::ContentRangeStart(text) == Expected(text));
  return 0;
}
