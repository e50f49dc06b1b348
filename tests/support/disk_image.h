#pragma once
// A disk of the computer's own kind, for tests that count what reaches a disk: an ext4 file
// system (delayed allocation: a file's data waits in memory until write-back, and a file
// deleted before then is never written) in an image file of a fixed size on a loop device,
// mounted in the test process's own mount namespace, so that it goes with the process. Its
// journal is committed only when something syncs (or after ten minutes), so that what the
// device writes meanwhile is write-back of files' data alone. BytesWritten() is what the
// kernel has written to the device so far, from its statistics: a test counts write-back
// instead of timing anything.
//
//   DiskImage disk(128 << 20);  // before anything starts a thread
//   if (!disk.mounted()) GTEST_SKIP() << disk.reason();
//   disk.Sync();
//   const uint64_t before = disk.BytesWritten();
//   ... write and delete files in disk.path() ...
//   EXPECT_EQ(disk.BytesWritten() - before, 0u);  // nothing written out
//
// Needs root (a loop device) and mkfs.ext4 (e2fsprogs); where either is missing, mounted() is
// false and reason() says why.

#include <cstdint>
#include <string>

#include "tests/support/temp_dir.h"

namespace kest::test {

class DiskImage final {
 public:
  explicit DiskImage(uint64_t size_bytes);
  ~DiskImage();
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  // The file system's root, the user's alone (a private temporary folder).
  std::string path() const { return dir_ / "disk"; }

  // Writes out everything the file system holds back (syncfs).
  void Sync() const;
  // The bytes the kernel has written to the device since it was set up.
  uint64_t BytesWritten() const;

 private:
  // Makes, attaches and mounts the image: empty, or why it could not.
  std::string SetUp(uint64_t size_bytes);

  TempDir dir_;
  std::string device_;  // "loop3"
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace kest::test
