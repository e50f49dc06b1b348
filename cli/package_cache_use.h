#pragma once
// The package cache as kest's commands use it: the user's, with --cache-limit or option.ini's
// limit, unless --no-cache.

#include <optional>

#include "cli/cli_options.h"
#include "platform/expected.h"
#include "server/package_cache.h"

namespace kest::cli {

// The cache's settings for `options`; an error (said as "kest COMMAND: ...") for a limit that
// is no size or a folder that cannot be used.
Expected<PackageCacheSettings> CacheSettingsFor(const CommonOptions& options);

// The cache an update goes through: none with --no-cache, and none (after a warning on
// standard error) when its folder cannot be used, since the packages still come from the
// server. An error only for a limit that is no size: the command line is wrong.
Expected<std::optional<PackageCache>> CacheForUpdate(const CommonOptions& options);

// A package cache of one run's own, for an update of several cards without the user's: a
// folder in the temporary folder, removed with the object.
class RunPackageCache final {
 public:
  RunPackageCache();
  ~RunPackageCache();
  RunPackageCache(const RunPackageCache&) = delete;
  RunPackageCache& operator=(const RunPackageCache&) = delete;
  PackageCache& cache() { return cache_; }

 private:
  PackageCache cache_;
};

}  // namespace kest::cli
