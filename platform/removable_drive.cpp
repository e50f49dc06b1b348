/*
 * Decides whether a path lies on a removable drive. It parses mountinfo text through libmount into
 * MountEntry values and picks the longest mount point that contains the resolved path. It then
 * turns that mount's device number into sysfs facts about the whole disk and judges them with
 * IsRemovableDevice. The DriveFacts overloads take both the text and the device lookup as given,
 * so captured data can stand in for this system's. Nothing is cached, so each question rereads
 * both.
 */
#include "platform/removable_drive.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <libmount/libmount.h>
#include <memory>
#include <sstream>
#include <sys/sysmacros.h>

#include "platform/text.h"

namespace kest::platform {
namespace {

namespace fs = std::filesystem;

// These deleters release the table and the iterator on every early return below.
struct TableUnref {
  void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
using MountTable = std::unique_ptr<libmnt_table, TableUnref>;
struct IterFree {
  void operator()(libmnt_iter* iter) const { mnt_free_iter(iter); }
};
using MountIter = std::unique_ptr<libmnt_iter, IterFree>;

// libmount getters may return null, and the entry's field then holds an empty text.
std::string Text(const char* text) { return text ? text : ""; }

// "/media/stick" contains "/media/stick" and "/media/stick/a", not "/media/sticker".
bool MountContains(std::string_view mountPoint, std::string_view path) {
  // Without this case "/home" would fail the test below, since its second character is not '/'.
  if (mountPoint == "/") return StartsWith(path, "/");
  return StartsWith(path, mountPoint) &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

// The path is made absolute, with symlinks, "." and ".." resolved as far as it exists, so it can
// be compared with mount points. When weakly_canonical fails, the lexically normal absolute form
// is used. Empty means not even the absolute form could be made.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return {};
  fs::path canonical = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal().string() : canonical.string();
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view mountinfo) {
  std::vector<MountEntry> entries;
  MountTable table(mnt_new_table());
  if (!table || mountinfo.empty()) return entries;
  // A line that cannot be read is skipped (1), the rest still counts.
  mnt_table_set_parser_errcb(table.get(), [](libmnt_table*, const char*, int) { return 1; });
  // libmount reads a stream; the text is the one it reads, whether captured or this system's.
  std::unique_ptr<FILE, int (*)(FILE*)> stream(
      ::fmemopen(const_cast<char*>(mountinfo.data()), mountinfo.size(), "r"), &std::fclose);
  // When the stream as a whole cannot be parsed, the result is no entries rather than a partial
  // list.
  if (!stream || mnt_table_parse_stream(table.get(), stream.get(), "mountinfo") != 0) {
    return entries;
  }
  MountIter iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (!iter) return entries;
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    const char* target = mnt_fs_get_target(fs);
    if (!target) continue;
    MountEntry entry;
    entry.mountPoint = target;
    entry.fileSystem = Text(mnt_fs_get_fstype(fs));
    entry.source = Text(mnt_fs_get_source(fs));
    // The number is split so that sysfs can be asked at /sys/dev/block/MAJOR:MINOR.
    const dev_t device = mnt_fs_get_devno(fs);
    entry.major = major(device);
    entry.minor = minor(device);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<MountEntry> FindMountForPath(std::string_view mountinfo, std::string_view path) {
  std::optional<MountEntry> best;
  for (MountEntry& entry : ParseMountInfo(mountinfo)) {
    if (!MountContains(entry.mountPoint, path)) continue;
    // Longest mount point wins; of equal ones the later, which is mounted over the earlier.
    if (!best || entry.mountPoint.size() >= best->mountPoint.size()) best = std::move(entry);
  }
  return best;
}

bool IsRemovableDevice(const BlockDeviceFacts& facts) {
  if (facts.removableFlag) return true;
  // SD and MMC devices count whatever their removable flag says.
  if (StartsWith(facts.name, "mmcblk") || Contains(facts.devicePath, "/mmc_host/")) return true;
  // Below a USB host controller: a path component "usbN" (the root hub of bus N).
  std::string_view path = facts.devicePath;
  size_t at = 0;
  // For ".../0000:00:14.0/usb2/2-1/..." the search finds "/usb2", the digits after "/usb" end at
  // '/', and the device counts. "/usbmisc", or "/usb" with no digits, does not match, and the
  // search resumes just after each "/usb" found.
  while ((at = path.find("/usb", at)) != std::string_view::npos) {
    size_t i = at + 4;
    size_t digits = i;
    while (digits < path.size() && path[digits] >= '0' && path[digits] <= '9') ++digits;
    if (digits > i && (digits == path.size() || path[digits] == '/')) return true;
    at = i;
  }
  return false;
}

std::optional<BlockDeviceFacts> ReadBlockDeviceFacts(unsigned major, unsigned minor) {
  std::error_code ec;
  std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  // canonical follows the /sys/dev/block symlink into the device tree; a number with no block
  // device fails here.
  fs::path device = fs::canonical(link, ec);
  if (ec) return std::nullopt;
  // A partition such as ".../block/sdb/sdb1" has a "partition" file, and its parent "sdb" holds
  // the whole disk's removable flag.
  if (fs::exists(device / "partition", ec)) device = device.parent_path();
  BlockDeviceFacts facts;
  facts.name = device.filename().string();
  facts.devicePath = device.string();
  // A missing or unreadable flag file reads as empty, so the disk counts as not removable.
  facts.removableFlag = Trim(ReadSmallFile((device / "removable").string())) == "1";
  return facts;
}

DriveFacts ThisSystemsDrives() {
  return DriveFacts{ReadSmallFile("/proc/self/mountinfo"), ReadBlockDeviceFacts};
}

std::optional<MountEntry> MountForPath(const std::string& path) {
  std::string resolved = Resolved(path);
  if (resolved.empty()) return std::nullopt;
  return FindMountForPath(ReadSmallFile("/proc/self/mountinfo"), resolved);
}

namespace {

// The mount holding `path` when it is on a removable drive.
std::optional<MountEntry> RemovableMount(const std::string& resolved, const DriveFacts& drives) {
  // Without a device lookup nothing can be judged, so the answer is no.
  if (resolved.empty() || !drives.blockDevice) return std::nullopt;
  std::optional<MountEntry> mount = FindMountForPath(drives.mountinfo, resolved);
  if (!mount) return std::nullopt;
  std::optional<BlockDeviceFacts> facts = drives.blockDevice(mount->major, mount->minor);
  if (!facts || !IsRemovableDevice(*facts)) return std::nullopt;
  return mount;
}

}  // namespace

bool IsOnRemovableDrive(const std::string& path) {
  return IsOnRemovableDrive(path, ThisSystemsDrives());
}

bool IsOnRemovableDrive(const std::string& path, const DriveFacts& drives) {
  return RemovableMount(Resolved(path), drives).has_value();
}

bool IsRemovableDriveRoot(const std::string& path) {
  return IsRemovableDriveRoot(path, ThisSystemsDrives());
}

bool IsRemovableDriveRoot(const std::string& path, const DriveFacts& drives) {
  const std::string resolved = Resolved(path);
  std::optional<MountEntry> mount = RemovableMount(resolved, drives);
  // The resolved path must equal the mount point itself, so a folder inside the drive is not its
  // root.
  return mount && mount->mountPoint == resolved;
}

}  // namespace kest::platform
