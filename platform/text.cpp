/*
 * Text helpers: trimming and affix tests on bytes, ASCII and Unicode case mapping, conversions
 * among UTF-8, UTF-16 and UTF-32, printf-style formatting, numbered placeholders and readable byte
 * sizes. UTF-8 decoding happens only in Utf8ToUtf32, which UTF-16 output and Unicode lower-casing
 * go through, so invalid bytes become U+FFFD alike everywhere.
 */
#include "platform/text.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cwctype>
#include <locale.h>

namespace kest {
namespace {

// Only these four ASCII blanks are trimmed; other Unicode spaces stay.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One C.UTF-8 locale object for the process: towlower_l with it does Unicode's simple lower
// case mapping whatever the user's locale is.
locale_t Utf8Locale() {
  // The static initializer runs once per process, and the C locale is used when C.UTF-8 is not
  // available.
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Example: é (U+00E9) becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size check comes first because substr with a start beyond the end would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string ToLowerUnicode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ToLowerAscii(utf8);
  for (char32_t c : Utf8ToUtf32(utf8)) {
    AppendUtf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), Utf8Locale())));
  }
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return ToLowerUnicode(a) == ToLowerUnicode(b);
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::u32string Utf8ToUtf32(std::string_view s) {
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char lead = static_cast<unsigned char>(s[i]);
    // The lead byte gives the count of continuation bytes: one for 110xxxxx, two for 1110xxxx,
    // three for 11110xxx. A stray continuation byte, or 0xF8 and above, gets 4, which is always
    // bad. 0x3F >> extra keeps the lead's payload bits.
    size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2
                                   : (lead >> 3) == 0x1E ? 3 : 4;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    bool good = extra < 4 && i + extra < s.size();
    for (size_t k = 1; good && k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(s[i + k]);
      good = (next & 0xC0) == 0x80;
      // Example: E2 82 AC gives 0x02, then 0x82, then 0x20AC (€).
      c = (c << 6) | (next & 0x3F);
    }
    // !good is tested first, so kMinimum is never indexed with 4. The minimums reject overlong
    // forms, such as C0 80 for 0.
    if (!good || c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += U'\uFFFD';  // one replacement per bad lead byte; decoding goes on after it
      ++i;
      continue;
    }
    out += c;
    i += extra + 1;
  }
  return out;
}

std::string Utf32ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  for (char32_t c : Utf8ToUtf32(utf8)) {
    if (c >= 0x10000) {
      c -= 0x10000;
      // Example: U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and 0xDE00. Utf8ToUtf32 never
      // yields surrogates or values above 0x10FFFF, so each pair is well formed.
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::u32string wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = U'\uFFFD';
    }
    wide += c;
  }
  return Utf32ToUtf8(wide);
}

size_t Utf8Length(std::string_view utf8) {
  size_t n = 0;
  // Counts bytes that are not 10xxxxxx continuations, which is the code points of valid UTF-8: "é"
  // is two bytes and counts 1.
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf consumes its list, so it gets a copy, and it returns the length without
  // the terminating zero; one more byte is made room for, then dropped. A negative or zero result
  // gives an empty text.
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (size > 0) {
    out.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(size));
  }
  va_end(args);
  return out;
}

std::string FillIn(std::string text, std::initializer_list<std::string> values) {
  int number = 1;
  for (const std::string& value : values) {
    // Appended, not concatenated: GCC 12 at -O3 warns falsely (-Wrestrict) on "%" + text.
    std::string mark(1, '%');
    mark += std::to_string(number++);
    // Only the first occurrence of each %N is replaced, in order, so a value given for %1 that
    // contains %2 is filled by the next step.
    if (size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
  }
  return text;
}

std::string HumanSize(uint64_t bytes) {
  if (bytes < 1024) return Format("%llu bytes", static_cast<unsigned long long>(bytes));
  const char* units[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // Example: 1536 gives 1.5 kB and 1048576 gives 1.0 MB; sizes past the last unit stay in TB.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return Format("%.1f %s", value, units[unit]);
}

}  // namespace kest
