/*
 * Reads, orders, searches and downloads a list of versions kept as a plain vector of CKestVer.
 * ReadVersions builds the list from a JSON array. SortNewestFirst orders it by the number
 * VersionNumber reads from each label. DownloadVersion with an empty label and NewestIsNewer take
 * the front element as the newest, so they rely on the list having been sorted first. Lookups by
 * label are linear scans that compare exactly.
 */
#include "catalogue/version_list.h"

#include <algorithm>
#include <utility>

#include "catalogue/version_order.h"
#include "server/json_walk.h"

namespace kest {

// Each array element becomes one CKestVer, constructed from that element, in array order.
VersionList ReadVersions(json::Value& array) {
  VersionList versions;
  versions.reserve(4);  // the lists of a catalogue hold a few versions: one allocation
  array.Elements([&versions](json::Value& element) { versions.emplace_back(element); });
  return versions;
}

void SortNewestFirst(VersionList& versions) {
  if (versions.size() < 2) return;
  // Each label read once (IsNewerThan reads both of its labels at every comparison), the
  // records moved once, and not at all when they are in order already.
  std::vector<std::pair<float, size_t>> order;
  order.reserve(versions.size());
  for (size_t i = 0; i < versions.size(); ++i) {
    // The key is the float that VersionNumber reads from the label, paired with the record's
    // position so that each record is moved only after the positions are sorted.
    order.emplace_back(VersionNumber(versions[i].version), i);
  }
  // This is a strict greater-than, as std::sort needs. Labels "10.15", "9.2" and "10.2" give
  // 10.15, 9.2 and 10.2, which sort to 10.2, 10.15, 9.2.
  auto newer = [](const auto& a, const auto& b) { return a.first > b.first; };
  if (std::is_sorted(order.begin(), order.end(), newer)) return;
  std::sort(order.begin(), order.end(), newer);
  VersionList sorted;
  sorted.reserve(versions.size());
  // Each index appears once in the sorted pairs, so each record is moved out exactly once.
  for (const auto& [number, index] : order) sorted.push_back(std::move(versions[index]));
  versions = std::move(sorted);
}

std::string VersionText(const CKestVer& version) {
  return version.version + " | " + version.publishTime;
}

void ListVersionTexts(const VersionList& versions, std::vector<std::string>& out) {
  out.clear();
  for (const CKestVer& v : versions) out.push_back(VersionText(v));
}

CKestVer* FindVersion(VersionList& versions, std::string_view label) {
  for (CKestVer& v : versions) {
    if (v.version == label) return &v;
  }
  return nullptr;
}

const CKestVer* FindVersion(const VersionList& versions, std::string_view label) {
  for (const CKestVer& v : versions) {
    if (v.version == label) return &v;
  }
  return nullptr;
}

void MarkVersion(VersionList& versions, std::string_view label, int32_t value) {
  if (CKestVer* v = FindVersion(versions, label)) v->installedMark = value;
}

Status DownloadVersion(VersionList& versions, std::string_view label, const std::string& fileName,
                       int32_t region, const ServerAccess& server, JobControl* job,
                       const TransferObserver* observer, CacheUse* cache) {
  // An empty label takes the front, which is the newest only when the list has been sorted.
  CKestVer* chosen = versions.empty()  ? nullptr
                     : label.empty() ? &versions.front()
                                     : FindVersion(versions, label);
  if (!chosen) {
    return Final(Error{0, "the server offers no version " + std::string(label)});
  }
  return chosen->DownloadTo(fileName, region, server, job, observer, cache);
}

bool NewestIsNewer(const VersionList& server, const VersionList& local) {
  // With nothing on offer, a row is never ticked; with an empty local list and something on offer,
  // it always is.
  if (server.empty()) return false;
  return local.empty() || server.front().IsNewerThan(local.front());
}

}  // namespace kest
