// The percent encoding of account data, decoded again here: the server must read back exactly
// the well-formed UTF-8 the user typed (malformed bytes as U+FFFD), and nothing else.

#include "platform/text.h"
#include "server/url_encode.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not what we send
}

// Strict UTF-8, written apart from the program's own decoder: shortest forms, no surrogates,
// nothing above U+10FFFF.
bool IsWellFormedUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    auto tail = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    unsigned char lead = b(0);
    if (lead < 0x80) {
      i += 1;
    } else if (lead >= 0xC2 && lead <= 0xDF && tail(1)) {
      i += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF && tail(1) && tail(2)) {
      if ((lead == 0xE0 && b(1) < 0xA0) || (lead == 0xED && b(1) >= 0xA0)) return false;
      i += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4 && tail(1) && tail(2) && tail(3)) {
      if ((lead == 0xF0 && b(1) < 0x90) || (lead == 0xF4 && b(1) >= 0x90)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::string_view text = fuzz::AsText(data, size);
  std::string encoded = UrlEncodeUtf8(text);
  std::string sent = Utf32ToUtf8(Utf8ToUtf32(text));
  FUZZ_CHECK(IsWellFormedUtf8(sent));
  if (IsWellFormedUtf8(text)) FUZZ_CHECK(sent == text);

  if (sent.size() > kUrlEncodeLimit) {
    FUZZ_CHECK(encoded.empty());
    return 0;
  }
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (plain) {
      decoded += c;
      continue;
    }
    FUZZ_CHECK(c == '%' && i + 2 < encoded.size());
    int high = HexValue(encoded[i + 1]);
    int low = HexValue(encoded[i + 2]);
    FUZZ_CHECK(high >= 0 && low >= 0);
    int byte = high * 16 + low;
    // Letters and digits always travel as they are.
    FUZZ_CHECK(!((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                 (byte >= 'a' && byte <= 'z')));
    decoded += static_cast<char>(byte);
    i += 2;
  }
  FUZZ_CHECK(decoded == sent);
  return 0;
}
