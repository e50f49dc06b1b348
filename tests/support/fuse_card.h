#pragma once
// A card whose file system program is the tests' own (card_layer.c): a FUSE mount that keeps
// what it is given in a folder of the test, notes every flush that reaches it, and may store
// other bytes than it was given, as a failing or counterfeit card does. As on every FUSE
// mount (exfat-fuse among them), a sync of the whole file system reaches nothing of it: only
// a flush of each file or folder does. Needs root (a FUSE mount of our own); where it cannot
// mount, mounted() is false and reason() says why:
//
//   FuseCard card(desktop / "card", {.flip_at = 4000});
//   if (!card.mounted()) GTEST_SKIP() << card.reason();

#include <cstdint>
#include <set>
#include <string>
#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace kest::test {

class FuseCard final {
 public:
  struct Faults {
    int64_t flip_at = -1;  // the byte of every file written that the card stores inverted
    int64_t flips = -1;    // that many times, then it stores what it gets (-1: always)
  };

  // Mounts an empty card on `mount_dir` (made when missing).
  explicit FuseCard(std::string mount_dir, Faults faults = {-1, -1});
  ~FuseCard();
  FuseCard(const FuseCard&) = delete;
  FuseCard& operator=(const FuseCard&) = delete;

  bool mounted() const { return daemon_ > 0; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return mount_dir_; }
  // What the card stores, read past it (the flipped bytes as they are).
  std::string backing() const { return dir_ / "backing"; }
  // The inode numbers (in backing()) of the files and folders that were flushed.
  std::set<uint64_t> Flushed() const;

 private:
  TempDir dir_;
  std::string mount_dir_;
  pid_t daemon_ = -1;
  std::string reason_;
};

}  // namespace kest::test
