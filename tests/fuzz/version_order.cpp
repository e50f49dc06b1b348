// Version labels, one per line: whatever the server or the card's folder names hold, "newer
// than" is a strict weak order (irreflexive, antisymmetric, transitive, and "neither newer"
// transitive too), which is what sorting and the update decision rely on.

#include <algorithm>
#include <cmath>

#include "catalogue/version_list.h"
#include "catalogue/version_order.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::string_view text = fuzz::AsText(data, size);
  kest::VersionList versions;
  while (!text.empty() && versions.size() < 64) {
    versions.emplace_back(std::string(fuzz::TakeLine(text)));
  }

  for (const CKestVer& v : versions) {
    FUZZ_CHECK(!std::isnan(VersionNumber(v.version)));
    FUZZ_CHECK(!v.IsNewerThan(v));
    // One leading "v" or "V" is no part of the number.
    if (v.version.empty() || (v.version[0] != 'v' && v.version[0] != 'V')) {
      FUZZ_CHECK(VersionNumber("v" + v.version) == VersionNumber(v.version));
      FUZZ_CHECK(VersionNumber("V" + v.version) == VersionNumber(v.version));
    }
  }
  // Triples among the first few labels (the cost grows with the cube).
  const size_t n = std::min<size_t>(versions.size(), 10);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const CKestVer& a = versions[i];
      const CKestVer& b = versions[j];
      FUZZ_CHECK(!(a.IsNewerThan(b) && b.IsNewerThan(a)));
      for (size_t k = 0; k < n; ++k) {
        const CKestVer& c = versions[k];
        if (a.IsNewerThan(b) && b.IsNewerThan(c)) FUZZ_CHECK(a.IsNewerThan(c));
        bool ab_equal = !a.IsNewerThan(b) && !b.IsNewerThan(a);
        bool bc_equal = !b.IsNewerThan(c) && !c.IsNewerThan(b);
        if (ab_equal && bc_equal) FUZZ_CHECK(!a.IsNewerThan(c) && !c.IsNewerThan(a));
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
