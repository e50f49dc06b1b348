// The package cache against the stand-in: a package downloaded once and then taken from the
// disk after a 304, a damaged or changed one downloaded again, the size limit and the disk's
// margin, what a killed download leaves, and a folder that others may write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/folder_walk.h"
#include "server/package_cache.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server_fixture.h"

namespace kest {
namespace {

using test::ReadFile;
using test::WriteFile;

class PackageCacheTest : public ::testing::Test {
 protected:
  PackageCacheTest() { EXPECT_TRUE(server_.server().SetAccessLog(log_)); }

  std::string Url(const std::string& name) const {
    return server_.url() + "/files/packages/" + name;
  }
  std::string Served(const std::string& name) const {
    return ReadFile(catalogue_ / ("packages/" + name));
  }
  PackageCache::Settings Settings(uint64_t limit = kDefaultCacheLimitBytes) const {
    return {cache_.path(), limit, 0};
  }
  // Downloads `name` through `cache` into a new file: its content, and whether it came from
  // the cache ("" when the download failed).
  std::pair<std::string, bool> Get(PackageCache& cache, const std::string& name) {
    const std::string target = out_ / ("got-" + std::to_string(++downloads_));
    bool from_cache = false;
    HttpGetInfo info;
    if (!cache.Download(Url(name), target, {}, nullptr, nullptr, &info, &from_cache)) {
      return {"", false};
    }
    return {ReadFile(target), from_cache};
  }
  // The access log's lines since the last call: "GET /files/packages/NAME STATUS BYTES". A
  // line comes once its answer has gone out: waits until every request has one.
  std::vector<std::string> NewRequests() {
    std::vector<std::string> lines;
    std::string text;
    EXPECT_TRUE(test::WaitUntil([&] {
      text = ReadFile(log_);
      return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) ==
             server_.server().Requests().size();
    }));
    size_t start = seen_;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      if (end == std::string::npos) break;
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    seen_ = start;
    return lines;
  }
  std::vector<std::string> CachedAddresses(PackageCache& cache) {
    std::vector<std::string> addresses;
    for (const PackageCache::Entry& e : cache.Entries()) addresses.push_back(e.address);
    return addresses;
  }
  std::string Line(const std::string& name, int status) {
    return "GET /files/packages/" + name + " " + std::to_string(status) + " " +
           std::to_string(status == 200 ? Served(name).size() : 0);
  }

  test::ScopedTmpDir tmp_;
  struct ExampleCopy {
    ExampleCopy() { test::CopyExampleCatalogue(dir.path()); }
    test::TempDir dir;
  };
  ExampleCopy example_;
  const test::TempDir& catalogue_ = example_.dir;
  test::TempDir cache_, out_;
  std::string log_ = out_ / "access.log";
  test::UpdateServerFixture server_{catalogue_.path()};
  size_t seen_ = 0;
  int downloads_ = 0;
};

TEST_F(PackageCacheTest, ASecondDownloadComesFromTheCacheAfterA304) {
  PackageCache cache(Settings());
  const std::string audi = "audi_V10.20_en.7z";
  EXPECT_EQ(Get(cache, audi), std::pair(Served(audi), false));
  EXPECT_EQ(NewRequests(), std::vector{Line(audi, 200)});
  // Another cache object (the window, or the next kest) on the same folder.
  PackageCache again(Settings());
  EXPECT_EQ(Get(again, audi), std::pair(Served(audi), true));
  EXPECT_EQ(NewRequests(), std::vector{Line(audi, 304)});
  ASSERT_EQ(again.Entries().size(), 1u);
  EXPECT_EQ(again.Entries()[0].address, Url(audi));
  EXPECT_EQ(again.Entries()[0].size, Served(audi).size());
  // The same object again (a run's next card): no question, the server answered it already.
  EXPECT_EQ(Get(again, audi), std::pair(Served(audi), true));
  EXPECT_EQ(Get(cache, audi), std::pair(Served(audi), true));
  EXPECT_EQ(NewRequests(), std::vector<std::string>{});
}

// A byte changed on the disk, a package cut short, a meta file that lies, and a package
// that the catalogue replaced: each is downloaded whole again and the cache holds the new one.
TEST_F(PackageCacheTest, DamagedOrChangedEntriesAreDownloadedAgain) {
  const std::string audi = "audi_V10.20_en.7z";
  struct Case {
    const char* name;
    void (*spoil)(const std::string& package, const std::string& meta, const std::string& served);
  };
  const Case cases[] = {
      {"a byte changed",
       [](const std::string& package, const std::string&, const std::string&) {
         std::string bytes = ReadFile(package);
         bytes[bytes.size() / 2] ^= 0x20;
         WriteFile(package, bytes);
       }},
      {"cut short",
       [](const std::string& package, const std::string&, const std::string&) {
         ASSERT_EQ(::truncate(package.c_str(), 10), 0);
       }},
      {"meta without a hash",
       [](const std::string&, const std::string& meta, const std::string&) {
         std::string text = ReadFile(meta);
         text.erase(text.find("xxh3="), text.find('\n', text.find("xxh3=")) - text.find("xxh3="));
         WriteFile(meta, text);
       }},
      {"package gone",
       [](const std::string& package, const std::string&, const std::string&) {
         ::unlink(package.c_str());
       }},
      {"the catalogue's package changed",
       [](const std::string&, const std::string&, const std::string& served) {
         WriteFile(served, ReadFile(served) + "a newer build");
       }},
  };
  for (const Case& c : cases) {
    PackageCache cache(Settings());
    ASSERT_EQ(Get(cache, audi).first, Served(audi)) << c.name;
    ASSERT_EQ(cache.Entries().size(), 1u) << c.name;
    const std::string key = cache.Entries()[0].key;
    NewRequests();
    c.spoil(cache_ / (key + ".pkg"), cache_ / (key + ".meta"),
            catalogue_ / ("packages/" + audi));
    // The next run's.
    PackageCache next(Settings());
    EXPECT_EQ(Get(next, audi), std::pair(Served(audi), false)) << c.name;
    const std::vector<std::string> requests = NewRequests();
    ASSERT_FALSE(requests.empty()) << c.name;
    EXPECT_EQ(requests.back(), Line(audi, 200)) << c.name;
    // Healed: the run after it takes it from the cache.
    PackageCache after(Settings());
    EXPECT_EQ(Get(after, audi), std::pair(Served(audi), true)) << c.name;
    EXPECT_EQ(NewRequests(), std::vector{Line(audi, 304)}) << c.name;
    ASSERT_TRUE(cache.Clear());
  }
}

TEST_F(PackageCacheTest, TheLeastRecentlyUsedGoBeyondTheLimit) {
  const std::string a = "audi_V10.20_en.7z", b = "bmw_V5.00_en.7z", c = "audi_V10.15_en.7z";
  // Room for two of them, not three.
  PackageCache cache(Settings(Served(a).size() + Served(b).size() + Served(c).size() - 1));
  Get(cache, a);
  Get(cache, b);
  EXPECT_TRUE(Get(cache, a).second);  // a is the most recent now
  Get(cache, c);
  EXPECT_EQ(CachedAddresses(cache), (std::vector{Url(c), Url(a)}));
  EXPECT_FALSE(Get(cache, b).second);

  // A package larger than the limit is downloaded and not kept; nothing else goes for it.
  PackageCache small(Settings(Served(a).size() - 1));
  ASSERT_TRUE(small.Clear());
  EXPECT_EQ(Get(small, a), std::pair(Served(a), false));
  EXPECT_TRUE(small.Entries().empty());
}

TEST_F(PackageCacheTest, TheDiskKeepsItsMargin) {
  const std::string a = "audi_V10.20_en.7z";
  PackageCache::Settings settings = Settings();
  settings.keep_free = uint64_t{1} << 62;  // more than any disk has
  PackageCache cache(settings);
  EXPECT_EQ(Get(cache, a), std::pair(Served(a), false));
  EXPECT_TRUE(cache.Entries().empty());
}

// A kill while a package is written leaves its part file; a kill between the two renames an
// entry without its meta file. The next user removes both and downloads the package whole.
TEST_F(PackageCacheTest, WhatAKilledDownloadLeftIsRemoved) {
  PackageCache cache(Settings());
  const std::string a = "audi_V10.20_en.7z";
  ASSERT_EQ(Get(cache, a).first, Served(a));
  const std::string key = cache.Entries()[0].key;
  ASSERT_EQ(::unlink((cache_ / (key + ".meta")).c_str()), 0);
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string dead = cache_ / ("0123." + std::to_string(ended) + ".abcdef.part");
  const std::string alive = cache_ / ("0123." + std::to_string(::getpid()) + ".abcdef.part");
  WriteFile(dead, "half");
  WriteFile(alive, "being written");
  EXPECT_TRUE(cache.Entries().empty());
  EXPECT_FALSE(test::Exists(dead));
  EXPECT_FALSE(test::Exists(cache_ / (key + ".pkg")));
  EXPECT_TRUE(test::Exists(alive));  // its writer still runs
  EXPECT_EQ(Get(cache, a), std::pair(Served(a), false));
  EXPECT_EQ(Get(cache, a), std::pair(Served(a), true));
}

TEST(PackageCacheFolder, IsMadePrivateAndRefusedWhenOthersMayWrite) {
  // The packages inside are unpacked onto cards: nobody else may put or change one.
  test::ScopedTmpDir tmp;  // restores XDG_CACHE_HOME
  test::TempDir home;
  ::setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
  Expected<std::string> folder = UserPackageCacheFolder();
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(*folder, home / "kest-update-utility/packages");
  struct stat st {};
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::chmod(folder->c_str(), 0770), 0);
  Expected<std::string> open = UserPackageCacheFolder();
  ASSERT_FALSE(open);
  EXPECT_NE(open.error().message.find(*folder), std::string::npos) << open.error().message;
}

TEST(PackageCacheKey, SessionPartsOfTheQueryAreLeftOut) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/files/a.7z", "http://h/files/a.7z"},
      {"http://h/get?path=a&token=T1&sns=S&region=2", "http://h/get?path=a&region=2"},
      {"http://h/get?Token=T&memberID=5&sn=X&password=p", "http://h/get"},
      {"http://h/get?tokens=1&&path=b", "http://h/get?tokens=1&path=b"},
  };
  for (auto [url, address] : cases) EXPECT_EQ(CacheAddress(url), address) << url;
}

TEST(PackageCacheLimit, SizesAsUsersWriteThem) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"1024", 1024},          {"10G", uint64_t{10} << 30}, {" 500 MiB ", uint64_t{500} << 20},
      {"2k", 2048},            {"3TB", uint64_t{3} << 40},  {"7B", 7},
      {"", std::nullopt},      {"G", std::nullopt},         {"-1", std::nullopt},
      {"10X", std::nullopt},   {"1.5G", std::nullopt},      {"99999999999T", std::nullopt},
  };
  for (auto [text, bytes] : cases) EXPECT_EQ(ParseByteSize(text), bytes) << text;
}

}  // namespace
}  // namespace kest
