// PackagePrefetch on its own: what the run hears of a row fetched ahead while it waits for it.

#include "update/package_prefetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/support/event_wait.h"
#include "tests/support/temp_dir.h"

namespace kest {
namespace {

// The window's observer blocks until the window has shown the bytes, while the download goes
// on and reports more. Were the observer called under the prefetch's lock, the download's next
// report would wait for the observer and the observer for it: the observer's wait would end
// only at its guard.
TEST(PackagePrefetchTest, TheRowsObserverRunsWhileTheDownloadGoesOn) {
  test::TempDir dir;
  const std::string package = dir / "p.7z";
  JobControl run;
  PackagePrefetch ahead(run);
  std::atomic<bool> first_heard{false}, rest_reported{false};
  ahead.Start(3, package,
              [&](const std::string& file, JobControl*, const TransferObserver* heard) -> Status {
                (*heard)(1, 10);
                if (!test::WaitUntil([&] { return first_heard.load(); })) {
                  return Error{0, "the row's observer never heard the first bytes"};
                }
                (*heard)(10, 10);
                rest_reported = true;
                test::WriteFile(file, "package");
                return Ok();
              });
  std::vector<uint64_t> heard;
  bool observer_waited = true;
  Expected<PackagePrefetch::Fetched> got =
      ahead.Take(3, [&](uint64_t received, uint64_t total) {
        heard.push_back(received);
        EXPECT_EQ(total, 10u);
        first_heard = true;
        observer_waited = observer_waited && test::WaitUntil([&] { return rest_reported.load(); });
      });
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_TRUE(observer_waited);
  EXPECT_EQ(got->file, package);
  EXPECT_EQ(test::ReadFile(package), "package");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), 1u);
  EXPECT_EQ(heard.back(), 10u);
}

}  // namespace
}  // namespace kest
