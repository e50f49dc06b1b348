// kest cache: what the package cache holds, and `kest cache clear` to empty it.

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "cli/json_output.h"
#include "cli/package_cache_use.h"
#include "platform/text.h"

namespace kest::cli {
namespace {

// Nanoseconds are truncated to whole seconds and shown in the local time zone; the 16-character
// result fits the 32-byte buffer.
std::string LocalTime(int64_t ns) {
  const std::time_t t = static_cast<std::time_t>(ns / 1000000000);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

// With no argument the command lists the cache, and with the single argument "clear" it empties
// it. Anything else, including "clear" followed by more arguments, is a usage error that names the
// first argument.
int RunCache(const CommonOptions& options, const std::vector<std::string>& args) {
  const bool clear = args.size() == 1 && args[0] == "clear";
  if (!args.empty() && !clear) {
    std::fprintf(stderr, "kest cache: unknown argument %s (kest cache [clear])\n",
                 args[0].c_str());
    return kExitUsage;
  }
  // A cache folder that cannot be used ends the command as a wrong command line, printing the
  // settings' own message.
  Expected<PackageCacheSettings> settings = CacheSettingsFor(options);
  if (!settings) {
    std::fprintf(stderr, "kest cache: %s\n", settings.error().message.c_str());
    return kExitUsage;
  }
  PackageCache cache(*settings);
  if (clear) {
    // The entries are counted before clearing, since afterwards there would be none; this count is
    // what gets reported as removed.
    const uint64_t count = cache.Entries().size();
    if (Status cleared = cache.Clear(); !cleared) {
      std::fprintf(stderr, "kest cache: %s\n", cleared.error().message.c_str());
      return kExitFailed;
    }
    if (options.json) {
      Json::Value doc(Json::objectValue);
      doc["folder"] = settings->folder;
      doc["removed"] = Json::UInt64(count);
      return PrintJson(std::move(doc), "cache", kExitOk);
    }
    std::printf("Removed %llu package(s) from %s\n", static_cast<unsigned long long>(count),
                settings->folder.c_str());
    return kExitOk;
  }
  // Entries are shown in the order Entries returns them, and their sizes are summed into `total`
  // for the heading line.
  const std::vector<PackageCache::Entry> entries = cache.Entries();
  uint64_t total = 0;
  for (const PackageCache::Entry& e : entries) total += e.size;
  if (options.json) {
    Json::Value doc(Json::objectValue);
    doc["folder"] = settings->folder;
    doc["bytes"] = Json::UInt64(total);
    doc["limitBytes"] = Json::UInt64(settings->limit);
    doc["entries"] = Json::Value(Json::arrayValue);
    for (const PackageCache::Entry& e : entries) {
      Json::Value entry(Json::objectValue);
      entry["address"] = e.address;
      entry["bytes"] = Json::UInt64(e.size);
      // This is in seconds, not nanoseconds, matching the truncation LocalTime applies in the text
      // output.
      entry["lastUsed"] = Json::Int64(e.last_used_ns / 1000000000);
      doc["entries"].append(std::move(entry));
    }
    return PrintJson(std::move(doc), "cache", kExitOk);
  }
  std::printf("Package cache %s: %zu package(s), %s of %s\n", settings->folder.c_str(),
              entries.size(), HumanSize(total).c_str(), HumanSize(settings->limit).c_str());
  for (const PackageCache::Entry& e : entries) {
    // The size is right-aligned in ten columns, so the times and addresses line up under each
    // other.
    std::printf("  %10s  %s  %s\n", HumanSize(e.size).c_str(),
                LocalTime(e.last_used_ns).c_str(), e.address.c_str());
  }
  return kExitOk;
}

}  // namespace

// extern gives this namespace-scope const object external linkage, which a const variable would
// otherwise lack, so other files can name it.
extern const Command kCacheCommand = {
    "cache",
    "show the package cache, or empty it (kest cache clear)",
    "usage: kest [--cache-limit SIZE] cache [clear]\n"
    "\n"
    "Every package an update downloads is kept in the package cache,\n"
    "$XDG_CACHE_HOME/kest-update-utility/packages (~/.cache/... without it), which the\n"
    "window program shares, so that the next card takes it from the disk. A package is\n"
    "taken from there only when it is whole (its size and hash match) and the server, asked\n"
    "with its ETag or Last-Modified, says it has not changed; a damaged or changed package is\n"
    "downloaded again. The cache keeps at most 10 GiB (--cache-limit, or [CACHE] limit in\n"
    "option.ini: bytes, or a number with K, M, G or T), removing the packages used longest\n"
    "ago, and never leaves its disk with less than 1 GiB free. --no-cache updates without it.\n"
    "\n"
    "kest cache lists the packages, most recently used first, with their size, the time\n"
    "they were last used and their address; kest cache clear removes them all.\n"
    "\n"
    "Exit status: 0 done, 1 a package could not be removed, 2 wrong command line or a cache\n"
    "folder that cannot be used (another user's, or open to others).\n",
    RunCache,
};

}  // namespace kest::cli
