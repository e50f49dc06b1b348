// The product item list, each element made into a record as the update search makes it.

#include "catalogue/kest_pro_item.h"
#include "tests/fuzz/json_answer.h"
#include "tests/fuzz/version_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::vector<CKestProItem> items;
  std::optional<Json::Value> root;
  ServerOutcome outcome = fuzz::AnswerOf(
      data, size, kGetFile4MemberEndpoint,
      [&items](json::Value& value) { items = ReadProductItems(value); }, &root);
  const Answer* answer = AsAnswer(outcome);
  if (!answer || answer->status != 0) return 0;
  // One record per element, each with the element's name, number and count of versions.
  const Json::Value& list = fuzz::MemberOf(*root, "data");
  FUZZ_CHECK(items.size() == (list.isArray() ? list.size() : 0u));
  for (size_t i = 0; i < items.size(); ++i) {
    const Json::Value& element = list[static_cast<Json::ArrayIndex>(i)];
    FUZZ_CHECK(items[i].name == fuzz::StringOf(fuzz::MemberOf(element, "name")));
    FUZZ_CHECK(items[i].productInfoID == fuzz::IntOf(fuzz::MemberOf(element, "productInfoID")));
    const Json::Value& vers = fuzz::MemberOf(element, "vers");
    FUZZ_CHECK(items[i].serverVersions.size() == (vers.isArray() ? vers.size() : 0u));
  }
  for (CKestProItem& item : items) {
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
