// Version labels, one per line: whatever the server or the card's folder names hold, "newer
// than" is a strict weak order (irreflexive, antisymmetric, transitive, and "neither newer"
// transitive too), which is what sorting and the update decision rely on.

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "catalogue/version_list.h"
#include "catalogue/version_order.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The label's number as the standard conversion reads it (strtod in the C locale, then single
// precision; NaN as 0): the reading VersionNumber must give, on its quick way or its long one.
float StandardReading(std::string label) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (!label.empty() && (label[0] == 'v' || label[0] == 'V')) label.erase(0, 1);
  const double value = strtod_l(label.c_str(), nullptr, c_locale);
  return std::isnan(value) ? 0.0f : static_cast<float>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::string_view text = fuzz::AsText(data, size);
  kest::VersionList versions;
  while (!text.empty() && versions.size() < 64) {
    versions.emplace_back(std::string(fuzz::TakeLine(text)));
  }

  std::vector<float> numbers;
  for (const CKestVer& v : versions) {
    numbers.push_back(VersionNumber(v.version));
    FUZZ_CHECK(!std::isnan(numbers.back()));
    const float standard = StandardReading(v.version);
    FUZZ_CHECK(numbers.back() == standard || (numbers.back() == 0 && standard == 0));
    // One leading "v" or "V" is no part of the number.
    if (v.version.empty() || (v.version[0] != 'v' && v.version[0] != 'V')) {
      FUZZ_CHECK(VersionNumber("v" + v.version) == numbers.back());
      FUZZ_CHECK(VersionNumber("V" + v.version) == numbers.back());
    }
  }
  // "Newer than" compares the numbers, so that the order is the numbers' (a strict weak order
  // once no number is NaN) ...
  const size_t pairs = std::min<size_t>(versions.size(), 16);
  for (size_t i = 0; i < pairs; ++i) {
    for (size_t j = 0; j < pairs; ++j) {
      FUZZ_CHECK(versions[i].IsNewerThan(versions[j]) == (numbers[i] > numbers[j]));
    }
  }
  // ... which the triples confirm: antisymmetric, transitive, and "neither newer" transitive.
  const size_t n = std::min<size_t>(numbers.size(), 24);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const float a = numbers[i];
      const float b = numbers[j];
      FUZZ_CHECK(!(a > b && b > a));
      for (size_t k = 0; k < n; ++k) {
        const float c = numbers[k];
        if (a > b && b > c) FUZZ_CHECK(a > c);
        if (!(a > b) && !(b > a) && !(b > c) && !(c > b)) FUZZ_CHECK(!(a > c) && !(c > a));
      }
    }
  }

  // Sorting keeps every label and puts the newest first.
  kest::VersionList sorted = versions;
  SortNewestFirst(sorted);
  for (size_t i = 1; i < sorted.size(); ++i) FUZZ_CHECK(!sorted[i].IsNewerThan(sorted[i - 1]));
  auto labels = [](const kest::VersionList& list) {
    std::vector<std::string> out;
    for (const CKestVer& v : list) out.push_back(v.version);
    std::sort(out.begin(), out.end());
    return out;
  };
  FUZZ_CHECK(labels(sorted) == labels(versions));
  return 0;
}
