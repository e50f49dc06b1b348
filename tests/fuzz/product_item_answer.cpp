// The product item list, each element made into a record as the update search makes it.

#include "catalogue/kest_pro_item.h"
#include "tests/fuzz/json_answer.h"
#include "tests/fuzz/version_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  ServerOutcome outcome = fuzz::AnswerOf(data, size, kGetFile4MemberEndpoint);
  const Answer* answer = AsAnswer(outcome);
  if (!answer || answer->status != 0) return 0;
  for (const Json::Value& element : json::ReadArray(answer->root, "data")) {
    CKestProItem item(element);
    fuzz::CheckVersionList(item.serverVersions);
    FUZZ_CHECK(item.localVersions.empty() && item.pathText.empty());
    FUZZ_CHECK(item.NeedsUpdate() == (item.name != "ecudata" && !item.serverVersions.empty()));
    // The update run marks what it installed; the grid then shows it installed.
    for (const CKestVer& version : std::vector<CKestVer>(item.serverVersions)) {
      item.MarkVersion(version.version, 1);
      FUZZ_CHECK(item.IsVersionInstalled(version.version));
    }
  }
  return 0;
}
