#include "bench/update_run/bench_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "bench/common/bench_support.h"

namespace kest::bench {
namespace {

namespace fs = std::filesystem;

// The first line a command prints, run by the shell; empty when it failed.
std::string FirstLineOf(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  const bool ended_well = ::pclose(pipe) == 0;
  std::string text = got && ended_well ? line : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool IsMountPoint(const std::string& dir) {
  struct stat self {}, parent {};
  return ::stat(dir.c_str(), &self) == 0 && ::stat((dir + "/..").c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

}  // namespace

BenchCard::BenchCard(CardKind kind, const std::string& scratch, uint64_t size_bytes)
    : kind_(kind) {
  std::error_code ec;
  switch (kind) {
    case CardKind::kTmpfs:
    {
      // One folder per card: a benchmark of several cards has several at once.
      static int cards = 0;
      path_ = "/dev/shm/kest-bench-card-" + std::to_string(::getpid()) + "-" +
              std::to_string(cards++);
    }
      fs::create_directories(path_, ec);
      if (ec) reason_ = "cannot make a card folder on /dev/shm";
      break;
    case CardKind::kSameDisk:
      path_ = scratch + "/card";
      fs::create_directories(path_, ec);
      if (ec) reason_ = "cannot make the card folder " + path_;
      break;
    case CardKind::kExfat:
      reason_ = MountExfat(scratch, size_bytes);
      break;
  }
}

std::string BenchCard::MountExfat(const std::string& scratch, uint64_t size_bytes) {
  if (::geteuid() != 0) return "an exFAT card needs root (a loop device for mount.exfat-fuse)";
  // The image in memory: the card's own speed is that of FUSE and exFAT, not of whatever else
  // the machine's disk is doing meanwhile.
  image_ = "/dev/shm/kest-bench-card-" + std::to_string(::getpid()) + ".img";
  path_ = scratch + "/exfat-card";
  std::error_code ec;
  fs::create_directories(path_, ec);
  const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot make the image " + image_;
  ::close(fd);
  if (::truncate(image_.c_str(), static_cast<off_t>(size_bytes)) != 0 ||
      !RunChild({"mkfs.exfat", image_}, {.quiet = true}).ok) {
    return "mkfs.exfat failed (Debian: exfatprogs)";
  }
  const std::string loop = FirstLineOf("losetup --find --show '" + image_ + "'");
  if (loop.empty()) return "losetup found no free loop device";
  // mount.exfat-fuse puts its program in the background; the loop device, detached at once,
  // goes by itself when that program ends.
  const bool ran = RunChild({"mount.exfat-fuse", loop, path_}, {.quiet = true}).ok;
  RunChild({"losetup", "-d", loop});
  if (!ran || !IsMountPoint(path_)) return "mount.exfat-fuse did not mount (Debian: exfat-fuse)";
  mounted_ = true;
  return {};
}

BenchCard::~BenchCard() {
  std::error_code ec;
  if (mounted_) {
    Empty();
    RunChild({"umount", path_});
  }
  if (kind_ == CardKind::kTmpfs) fs::remove_all(path_, ec);
  if (!image_.empty()) fs::remove(image_, ec);
}

const char* BenchCard::description() const {
  switch (kind_) {
    case CardKind::kTmpfs:
      return "on a tmpfs (staged files copied)";
    case CardKind::kExfat:
      return "on an exFAT image through FUSE (staged files copied)";
    case CardKind::kSameDisk:
      return "on the staging folder's disk (staged folders moved: no real card's case)";
  }
  return "";
}

void BenchCard::Empty() const {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(path_, ec)) fs::remove_all(e, ec);
}

}  // namespace kest::bench
