#pragma once
// The packages the user downloaded, kept so that the next card (in this run, the next one, the
// window or kest) takes them from the disk instead of the network: a workshop updates card
// after card with the same packages over a line far slower than its disk.
//
// The folder ($XDG_CACHE_HOME/kest-update-utility/packages/, else ~/.cache/...) is private to
// the user and checked as the temporary folder is (what it holds is unpacked onto cards). An
// entry is two files named by the key of its address (the download address without the
// query's session parts): `<key>.pkg`, the package, and `<key>.meta`, its address, size, XXH3
// and the server's validators (ETag, Last-Modified); the time the meta file last changed is
// the time the entry was last used. A package is taken from the cache only when its size and
// hash match the meta file, and, when the server gave validators, after a conditional request
// that the server (or a proxy on the way) answers 304; a damaged entry is removed, and a
// changed package (the server answers 200) replaces it. An entry appears by a rename only once
// its package is whole, so a kill leaves at most a `.part` file, which the next user removes
// once its process has ended.
//
// Size: at most `limit` bytes of packages (10 GiB unless option.ini or `kest --cache-limit`
// say otherwise), the least recently used removed beyond it; and never so much that the disk
// keeps less than `keep_free` bytes: a package that does not fit under both is not kept.
//
//   PackageCache cache({folder, limit});
//   bool from_cache = false;
//   if (!cache.Download(url, file, limits, job, observer, &info, &from_cache)) ...
//     as HttpDownloadFile

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/job_control.h"
#include "server/http_get.h"

namespace kest {

inline constexpr uint64_t kDefaultCacheLimitBytes = uint64_t{10} << 30;
// What the cache leaves free on its disk: room for the user's other work, and for a package
// of the largest kind beside it.
inline constexpr uint64_t kCacheKeepFreeBytes = uint64_t{1} << 30;

// $XDG_CACHE_HOME (when absolute, else HomeFolder() + "/.cache") + "/kest-update-utility/
// packages", made with mode 0700 when missing; an error that says why when it is another
// user's or open to others, or a folder above it lets others rename it away.
Expected<std::string> UserPackageCacheFolder();

// A size as a user writes it: bytes, or a number with K, M, G or T (powers of 1024, "KiB",
// "MB" and the like also taken); nothing for anything else.
std::optional<uint64_t> ParseByteSize(std::string_view text);

class PackageCache;
// The settings of the user's cache: its folder (UserPackageCacheFolder) and the limit
// `limit_text` (empty: option.ini's [CACHE] limit, else kDefaultCacheLimitBytes); an error
// for a folder that cannot be used or a limit that is no size.
Expected<struct PackageCacheSettings> UserPackageCacheSettings(const std::string& limit_text);

// The address as the cache knows it: without the query's session parts (token, sns, sn,
// memberID, password), which change from login to login but not the package.
std::string CacheAddress(const std::string& url);

// A download through the cache (none: straight from the server), and whether it came from it.
struct CacheUse {
  PackageCache* cache = nullptr;
  bool from_cache = false;
  // Another attempt at a package this run had: the server is asked again whether it changed.
  bool ask_again = false;
};

struct PackageCacheSettings {
  std::string folder;  // an existing private folder (UserPackageCacheFolder)
  uint64_t limit = kDefaultCacheLimitBytes;
  uint64_t keep_free = kCacheKeepFreeBytes;
};

class PackageCache final {
 public:
  using Settings = PackageCacheSettings;
  struct Entry {
    std::string key;      // the files' name
    std::string address;  // CacheAddress of the download
    uint64_t size = 0;
    int64_t last_used_ns = 0;  // since the epoch
  };

  explicit PackageCache(Settings settings)
      : settings_(std::move(settings)), shared_(std::make_shared<Shared>()) {}

  // As HttpDownloadFile (the same failures and `info`), through the
  // cache: `from_cache` says whether the package came from it (nothing crossed the network
  // but, with validators, a conditional request). A package downloaded whole is kept.
  //
  // Safe to call from several threads (the cards of one run): a second download of the same
  // address waits for the first and then takes its package from the cache, and a package
  // this object downloaded or asked about is taken without asking the server again, so that
  // one run sends each package across the network once; with `ask_again` (another attempt at
  // a row that failed) the server is asked all the same.
  [[nodiscard]] Status Download(const std::string& url, const std::string& target,
                                const HttpLimits& limits, JobControl* job,
                                const TransferObserver* observer, HttpGetInfo* info,
                                bool* from_cache, bool ask_again = false);

  // The entries, most recently used first; removes what a killed run or a broken entry left.
  std::vector<Entry> Entries();
  // Removes every entry; an error names what could not be removed.
  Status Clear();

  const Settings& settings() const { return settings_; }

 private:
  struct Meta {
    std::string address;
    uint64_t size = 0;
    uint64_t hash = 0;
    std::string etag, last_modified;
  };
  std::string PathOf(const std::string& key, const char* suffix) const;
  // The entry of `key` when it is whole (size and hash); a broken one is removed.
  bool ReadWholeEntry(const std::string& key, Meta& meta);
  void Remove(const std::string& key);
  // Keeps `file`, downloaded from `address` with these validators, when it fits.
  bool Store(const std::string& key, const std::string& file, Meta meta);
  // Removes the least recently used entries (never `keep`) until `incoming` more bytes fit
  // under the limit and the disk's margin; false when they cannot.
  bool MakeRoom(uint64_t incoming, const std::string& keep);

  Settings settings_;
  // Shared by the copies of this object (the run's threads).
  struct Shared {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<std::mutex>> downloads;  // one per key under way
    std::set<std::string> current;  // keys downloaded or confirmed by the server here
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace kest
