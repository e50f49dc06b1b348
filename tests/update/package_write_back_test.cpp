// The packages of an update run never reach the computer's disk: each is deleted once it is
// unpacked, and nothing the run does makes the file system write it out before then (ext4
// writes a file out at once when a rename replaces another file with it, or when it was
// truncated and is closed: auto_da_alloc). Nor do the other files the run makes and deletes
// in its folder (the answers, a container's archive member). Counted through what the staging
// disk's device wrote while the run lasted, with and without the download of the next package
// ahead.

#include "tests/update/update_test_env.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/text.h"
#include "tests/support/disk_image.h"

namespace kest::test {
namespace {

constexpr uint64_t kDataBytes = 4 << 20;  // each car kind package's data

class PackageWriteBackTest : public UpdateEngineTest {
 protected:
  void SetUp() override {
    disk_ = std::make_unique<DiskImage>(128 << 20);  // before the server's threads
    UpdateEngineTest::SetUp();
    demo::DemoOptions options = SmallDemo();
    options.dataBytes = kDataBytes;
    Start(options);
  }

  std::unique_ptr<DiskImage> disk_;
};

// Rows: 1 ecudata, 2 firmware (a container), 3 system, 4 Audi, 5 BMW, 6 Citroën; the three car
// kinds bring 12 MiB of packages, and the run's folder is on the disk.
TEST_F(PackageWriteBackTest, NoPackageIsWrittenToTheStagingDisk) {
  if (!disk_->mounted()) GTEST_SKIP() << disk_->reason();
  ASSERT_EQ(::setenv("TMPDIR", disk_->path().c_str(), 1), 0);  // the test's own comes back
  for (bool prefetch : {false, true}) {
    SCOPED_TRACE(prefetch ? "with prefetch" : "without prefetch");
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(card_.path(), ec)) {
      std::filesystem::remove_all(e, ec);
    }
    CKestProduct catalogue = Search();
    disk_->Sync();
    const uint64_t before = disk_->BytesWritten();
    RecordingReporter reporter;
    EXPECT_FALSE(RunUpdate(catalogue, RowsAfterSearch(catalogue), reporter, nullptr, prefetch));
    // Not a byte: the disk's journal waits for a sync, and every file of the run is gone
    // long before the kernel would write out data on its own (30 s). Each package written
    // out would be 4 MiB, and even the answers' files and the container's member, written
    // out the same way, would show.
    EXPECT_EQ(disk_->BytesWritten() - before, 0u);
    size_t completed = 0;
    for (const std::string& e : reporter.Matching("row:")) completed += EndsWith(e, ":3");
    EXPECT_EQ(completed, 5u);  // every ticked row
  }
}

}  // namespace
}  // namespace kest::test
