#pragma once
// What holds for the versions of any record the catalogue builds from an answer.

#include "catalogue/version_list.h"
#include "tests/fuzz/fuzz_support.h"

namespace kest::fuzz {

// Newest first, and every look-up by a listed label finds a version with that label.
inline void CheckVersionList(const VersionList& versions) {
  for (size_t i = 1; i < versions.size(); ++i) {
    FUZZ_CHECK(!versions[i].IsNewerThan(versions[i - 1]));
  }
  std::vector<std::string> texts;
  ListVersionTexts(versions, texts);
  FUZZ_CHECK(texts.size() == versions.size());
  for (const CKestVer& version : versions) {
    const CKestVer* found = FindVersion(versions, version.version);
    FUZZ_CHECK(found && found->version == version.version);
  }
}

}  // namespace kest::fuzz
