/*
 * Lists the removable drives mounted now. SelectRemovableMounts keeps one mount per removable
 * device number from the parsed mountinfo. Each kept mount gets a label from udev's
 * /dev/disk/by-label links, matched through canonical device paths, or else its mount point's last
 * name, plus sizes from statvfs.
 */
#include "platform/removable_mounts.h"

#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace kest::platform {
namespace {

namespace fs = std::filesystem;

// Returns -1 for any non-hex character, which makes DecodeUdevName keep that escape as written.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The canonical device path of every labelled file system: "/dev/sdb1" -> "KEST SD".
std::map<std::string, std::string> LabelsByDevice() {
  std::map<std::string, std::string> labels;
  std::error_code ec;
  // A missing folder or a failing iteration step ends the loop with the labels found so far. A
  // link that cannot be resolved is skipped.
  for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code resolve;
    fs::path device = fs::canonical(it->path(), resolve);
    if (!resolve) labels[device.string()] = DecodeUdevName(it->path().filename().string());
  }
  return labels;
}

std::string ReadMountInfo() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<MountEntry> SelectRemovableMounts(
    const std::vector<MountEntry>& entries,
    const std::function<bool(unsigned major, unsigned minor)>& removable) {
  std::vector<MountEntry> chosen;
  std::set<std::pair<unsigned, unsigned>> seen;
  for (const MountEntry& entry : entries) {
    if (entry.major == 0) continue;
    // Duplicates are dropped before `removable` is asked, so each device's facts are read only
    // once.
    if (!seen.insert({entry.major, entry.minor}).second) continue;
    if (removable(entry.major, entry.minor)) chosen.push_back(entry);
  }
  return chosen;
}

std::string DecodeUdevName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // Four characters must remain, so "\x20" at the very end still decodes. A shorter tail or
    // non-hex digits are copied unchanged: "A\xZZ" stays "A\xZZ".
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      int high = HexValue(name[i + 2]);
      int low = HexValue(name[i + 3]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

std::vector<RemovableMount> ListRemovableMounts() {
  std::vector<MountEntry> mounts =
      SelectRemovableMounts(ParseMountInfo(ReadMountInfo()), [](unsigned major, unsigned minor) {
        std::optional<BlockDeviceFacts> facts = ReadBlockDeviceFacts(major, minor);
        return facts && IsRemovableDevice(*facts);
      });
  std::map<std::string, std::string> labels = mounts.empty() ? std::map<std::string, std::string>()
                                                             : LabelsByDevice();
  std::vector<RemovableMount> list;
  for (const MountEntry& mount : mounts) {
    RemovableMount card;
    card.mountPoint = mount.mountPoint;
    card.device = mount.source;
    std::error_code ec;
    // The mountinfo source may be another path to the device. Its canonical form matches the keys
    // of `labels`, and the raw source is tried when it cannot be resolved.
    fs::path device = fs::canonical(mount.source, ec);
    auto label = labels.find(ec ? mount.source : device.string());
    card.label = label != labels.end() ? label->second
                                       : fs::path(mount.mountPoint).filename().string();
    struct statvfs stats {};
    if (::statvfs(mount.mountPoint.c_str(), &stats) == 0) {
      // f_bavail counts blocks free to unprivileged users, in f_frsize units: 1000 blocks of 4096
      // give 4096000. When statvfs fails, both sizes stay 0.
      card.freeBytes = static_cast<uint64_t>(stats.f_bavail) * stats.f_frsize;
      card.totalBytes = static_cast<uint64_t>(stats.f_blocks) * stats.f_frsize;
    }
    list.push_back(std::move(card));
  }
  return list;
}

}  // namespace kest::platform
