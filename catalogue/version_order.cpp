#include "catalogue/version_order.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace kest {
namespace {

// strtod_l with the C locale: a German user locale must not turn "10.15" into 10.
locale_t CLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

// Digits, or digits, a point and digits, and nothing else: the labels servers send ("10.15").
bool IsPlainDecimal(std::string_view text) {
  size_t i = 0, points = 0, digits = 0;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && ++points == 1 && digits > 0 && i + 1 < text.size()) {
      continue;
    } else {
      return false;
    }
  }
  return digits > 0;
}

float VersionNumber(std::string_view label) {
  if (!label.empty() && (label.front() == 'v' || label.front() == 'V')) label.remove_prefix(1);
  // A plain decimal reads the same through from_chars, rounded to a double as strtod rounds it,
  // without the copy and the locale: a search reads every label of a long list.
  if (IsPlainDecimal(label)) {
    double value = 0;
    std::from_chars(label.data(), label.data() + label.size(), value);
    return static_cast<float>(value);
  }
  std::string text(label);  // strtod needs a terminator
  double value = strtod_l(text.c_str(), nullptr, CLocale());
  // "Vnan" reads as NaN, which is neither newer nor older than anything: sorting with it
  // breaks the ordering the sort relies on (and can walk off the end of the list). It counts
  // as a label without a number.
  if (std::isnan(value)) return 0.0f;
  return static_cast<float>(value);
}

}  // namespace kest
