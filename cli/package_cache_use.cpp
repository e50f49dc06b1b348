/*
 * Chooses the package cache a command uses. CacheForUpdate turns CacheSettingsFor's result into a
 * cache, no cache with a warning, or an error. RunPackageCache makes a private cache in a fresh
 * temporary folder, then empties and removes it on destruction.
 */
#include "cli/package_cache_use.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/temp_files.h"
#include "settings/option_file.h"

namespace kest::cli {

Expected<PackageCacheSettings> CacheSettingsFor(const CommonOptions& options) {
  return UserPackageCacheSettings(options.cacheLimit);
}

Expected<std::optional<PackageCache>> CacheForUpdate(const CommonOptions& options) {
  if (options.noCache) return std::optional<PackageCache>();
  // An empty --cache-limit falls back to option.ini's limit, so a bad value there fails the same
  // way.
  const std::string limit = options.cacheLimit.empty() ? CacheLimitOption() : options.cacheLimit;
  // Tested before building the settings, so a limit that is no size is an error while any other
  // settings failure only warns.
  if (!limit.empty() && !ParseByteSize(limit)) return CacheSettingsFor(options).error();
  Expected<PackageCacheSettings> settings = CacheSettingsFor(options);
  if (!settings) {
    std::fprintf(stderr, "kest: warning: %s; packages come from the server\n",
                 settings.error().message.c_str());
    return std::optional<PackageCache>();
  }
  return std::optional<PackageCache>(PackageCache(std::move(settings).value()));
}

namespace {

std::string MakeRunCacheFolder() {
  std::string folder = platform::TempFolder();
  if (folder.empty()) return {};
  folder += "kest-cards-XXXXXX";
  // mkdtemp fills in the X's in place, hence the writable buffer; on failure the empty result
  // leaves the cache without a folder.
  return ::mkdtemp(folder.data()) ? folder : std::string();
}

}  // namespace

// No limit of its own (it holds one run's packages), but the disk keeps room for staging.
RunPackageCache::RunPackageCache()
    : cache_({MakeRunCacheFolder(), UINT64_MAX, uint64_t{64} << 20}) {}

RunPackageCache::~RunPackageCache() {
  // An empty folder means mkdtemp failed; otherwise the contents are cleared first, because rmdir
  // removes only an empty folder.
  if (cache_.settings().folder.empty()) return;
  (void)cache_.Clear();
  ::rmdir(cache_.settings().folder.c_str());
}

}  // namespace kest::cli
