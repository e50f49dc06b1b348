#include "install/package_install.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "install/extract.h"
#include "install/file_copy.h"
#include "card/item_path.h"
#include "platform/unique_fd.h"
#include "platform/debug_trace.h"
#include "platform/temp_files.h"

namespace kest {
namespace {

constexpr uint64_t kTrailerSize = 40;
constexpr uint64_t kEntrySize = 32;
// The directory is read this many entries at a time: a hostile directory of millions of
// entries costs time, never memory.
constexpr uint64_t kEntriesPerRead = 2048;

struct Member {
  uint64_t size = 0;
  std::string name;
};

// Leading white space, then decimal digits up to the first non-digit; no digits gives 0.
uint64_t ParseDecimal(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
  uint64_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(field[i] - '0');
  }
  return value;
}

Member ParseEntry(const char* entry) {
  Member member;
  member.size = ParseDecimal(std::string_view(entry, 9));
  std::string_view name(entry + 9, 23);
  name = name.substr(0, name.find('\0'));
  size_t start = 0;
  while (start < name.size() &&
         (name[start] == ' ' || (name[start] >= '\t' && name[start] <= '\r'))) {
    ++start;
  }
  member.name = std::string(name.substr(start));
  return member;
}

bool ReadExactly(int fd, void* buffer, size_t size, uint64_t offset) {
  char* out = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Calls `visit` for every directory entry in order; false when the directory could not be read
// or `visit` said stop.
bool ForEachEntry(int fd, uint64_t directory_start, uint64_t count,
                  const std::function<bool(const Member&)>& visit) {
  std::vector<char> chunk;
  for (uint64_t first = 0; first < count; first += kEntriesPerRead) {
    uint64_t n = std::min(kEntriesPerRead, count - first);
    chunk.resize(static_cast<size_t>(n * kEntrySize));
    if (!ReadExactly(fd, chunk.data(), chunk.size(), directory_start + first * kEntrySize)) {
      return false;
    }
    for (uint64_t i = 0; i < n; ++i) {
      if (!visit(ParseEntry(chunk.data() + i * kEntrySize))) return false;
    }
  }
  return true;
}

// What a member is, by its name.
enum class MemberKind {
  kNone,     // an empty name: nothing to write it to, skipped
  kUpdater,  // "upbase.exe", the maker's own updater: not part of the card
  kArchive,  // a name containing ".7z": unpacked with the console tool; the name only says so
  kFile,     // written into the folder under its name
};

MemberKind KindOf(const Member& member) {
  if (member.name.empty()) return MemberKind::kNone;
  if (member.name == "upbase.exe") return MemberKind::kUpdater;
  if (member.name.find(".7z") != std::string::npos) return MemberKind::kArchive;
  return MemberKind::kFile;
}

// Why the console tool may not unpack the archive member: it cannot be listed through the
// library, or an item climbs out of the folder, is absolute, or is a link (which the tool would
// make, and a later item could write through). Empty when it may. The tool has patches of its
// own against some of these; we do not rely on them.
std::string ArchiveMemberProblem(const std::string& package, uint64_t offset, uint64_t size) {
  Expected<std::vector<ArchiveItem>> items = ListArchive(package, offset, size);
  if (!items) return items.error().message;
  for (const ArchiveItem& item : *items) {
    if (!IsSafeItemPath(item.path)) return "unsafe item path " + PrintablePath(item.path);
    if (item.is_link) return "a link among its items: " + PrintablePath(item.path);
  }
  return {};
}

// The container's sizes, names and archives hold together: checked in full before anything is
// written, so that a bad member refuses the package without leaving part of it behind.
bool ContainerIsSound(const std::string& package, int fd, uint64_t directory_start,
                      uint64_t count, UnpackOutput& output) {
  uint64_t total = 0;
  return ForEachEntry(fd, directory_start, count, [&](const Member& member) {
    const uint64_t offset = total;
    total += member.size;  // at most 10^9 per entry: no overflow within any real file
    auto refuse = [&](const std::string& why) {
      output.Line("Error: the package is not installed: member " + PrintablePath(member.name) +
                  ": " + why + "\n");
      return false;
    };
    if (total > directory_start) return refuse("it ends past the data part");
    switch (KindOf(member)) {
      case MemberKind::kFile:
        if (!IsPlainFileName(member.name)) return refuse("its name is no plain file name");
        break;
      case MemberKind::kArchive:
        if (std::string why = ArchiveMemberProblem(package, offset, member.size); !why.empty()) {
          return refuse(why);
        }
        break;
      case MemberKind::kNone:
      case MemberKind::kUpdater:
        break;
    }
    return true;
  });
}

bool UnpackArchiveMember(int package_fd, uint64_t offset, uint64_t size,
                         const std::string& folder, const std::string& scratch,
                         JobControl& job) {
  std::string temp = platform::CreateUniqueTempFile(
      scratch.empty() ? platform::TempFolder() : scratch, "insub");
  if (temp.empty()) return false;
  // Made empty just now: not truncated again, which would make ext4 (auto_da_alloc) write the
  // member out to the disk when it is closed, only for it to be deleted after unpacking.
  UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CLOEXEC));
  bool ok = out.valid() && CopyFileBytes(package_fd, offset, size, out.get(), job);
  ok = out.Close() == 0 && ok;
  if (ok) {
    KEST_TRACE("Install7Z: fileName:%s\r\n", temp.c_str());
    ok = Extract7ZWithTool(temp, folder);
  }
  ::unlink(temp.c_str());
  return ok;
}

bool WriteFileMember(int package_fd, uint64_t offset, uint64_t size, int folder_fd,
                     [[maybe_unused]] const std::string& folder, const std::string& name,
                     JobControl& job) {
  KEST_TRACE("saveFile:%s/%s\r\n", folder.c_str(), name.c_str());
  // Replace whatever file or link has that name (a read-only file too) without following a
  // link; a folder of that name fails.
  if (::unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT) return false;
  UniqueFd out(::openat(folder_fd, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.valid()) return false;
  bool ok = CopyFileBytes(package_fd, offset, size, out.get(), job);
  ok = out.Close() == 0 && ok;
  if (!ok) ::unlinkat(folder_fd, name.c_str(), 0);  // no partial member passes for a whole one
  return ok;
}

int InstallContainer(const std::string& package, int fd, uint64_t length,
                     const std::string& folder, const std::string& scratch, JobControl& job,
                     UnpackOutput& output) {
  char trailer[kTrailerSize];
  if (!ReadExactly(fd, trailer, sizeof trailer, length - kTrailerSize)) return 0;
  uint64_t directory_size = ParseDecimal(std::string_view(trailer, 8));
  if (directory_size < kEntrySize || directory_size % kEntrySize != 0) return 0;
  if (directory_size > length - kTrailerSize) return 0;  // would begin before the file
  uint64_t directory_start = length - kTrailerSize - directory_size;
  uint64_t count = directory_size / kEntrySize;
  if (!ContainerIsSound(package, fd, directory_start, count, output)) return 0;

  UniqueFd folder_fd = OpenFolderPath(folder, true);
  if (!folder_fd.valid()) return 0;
  uint64_t offset = 0;
  bool stopped = false;
  bool ok = ForEachEntry(fd, directory_start, count, [&](const Member& member) {
    job.WaitWhilePaused();
    if (job.StopRequested()) {
      stopped = true;
      return false;
    }
    bool member_ok = true;
    switch (KindOf(member)) {
      case MemberKind::kArchive:
        member_ok = UnpackArchiveMember(fd, offset, member.size, folder, scratch, job);
        break;
      case MemberKind::kFile:
        member_ok =
            WriteFileMember(fd, offset, member.size, folder_fd.get(), folder, member.name, job);
        break;
      case MemberKind::kNone:
      case MemberKind::kUpdater:
        break;
    }
    offset += member.size;
    return member_ok;
  });
  return ok && !stopped ? 1 : 0;
}

}  // namespace

int Install7Z(const std::string& package, const std::string& folder, JobControl& job,
              UnpackOutput& output, const std::string& scratch) {
  UniqueFd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return 0;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  char magic[2] = {0, 0};
  if (st.st_size >= 2 && ReadExactly(fd.get(), magic, 2, 0) && magic[0] == '7' &&
      magic[1] == 'z') {
    fd.Reset();
    KEST_TRACE("Install7Z begin fileName:%s\r\n", package.c_str());
    return Extract7ZWithLibrary(package, folder, job, output) ? 1 : 0;
  }
  uint64_t length = static_cast<uint64_t>(st.st_size);
  if (length < kTrailerSize + kEntrySize) return 0;
  return InstallContainer(package, fd.get(), length, folder, scratch, job, output);
}

}  // namespace kest
