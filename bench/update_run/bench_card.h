#pragma once
// The card of an update benchmark. A real card is always a file system of its own, never the
// disk the staging folder is on: a folder on a tmpfs (/dev/shm), or an exFAT image mounted
// through FUSE (mkfs.exfat, mount.exfat-fuse on a loop device: root, and the Debian packages
// exfatprogs and exfat-fuse), as the scanner's FAT-family card is on a system without a vfat
// driver. The same-disk card, a folder beside the staging folder, is for an extra line only:
// there the staged folders move onto the card with a rename, which no real card allows.
//
//   BenchCard card(CardKind::kExfat, scratch, 1536ull << 20);
//   if (!card.ok()) fail with card.reason();
//   ... card.path() ...; card.Empty() before each run

#include <cstdint>
#include <string>

namespace kest::bench {

enum class CardKind { kTmpfs, kExfat, kSameDisk };

class BenchCard final {
 public:
  // `scratch`: a folder on the staging folder's disk that outlives the card. `size_bytes`: of
  // the exFAT image.
  BenchCard(CardKind kind, const std::string& scratch, uint64_t size_bytes);
  ~BenchCard();
  BenchCard(const BenchCard&) = delete;
  BenchCard& operator=(const BenchCard&) = delete;

  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return path_; }
  // "on a tmpfs", ...: for the case's heading.
  const char* description() const;

  // Removes everything on the card.
  void Empty() const;

 private:
  std::string MountExfat(const std::string& scratch, uint64_t size_bytes);

  CardKind kind_;
  std::string path_;
  std::string image_;  // the exFAT image, when there is one
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace kest::bench
