#include "install/package_install.h"

#include <algorithm>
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
#include "install/unpack_room.h"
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
// library (damaged), or an item climbs out of the folder, is absolute, or is a link (which the
// tool would make, and a later item could write through: final). Ok when it may; its items'
// sizes then go into `room`. The tool has patches of its own against some of these; we do not
// rely on them.
Status CheckArchiveMember(const std::string& package, uint64_t offset, uint64_t size,
                          UnpackRoom& room) {
  Expected<std::vector<ArchiveItem>> items = ListArchive(package, offset, size);
  if (!items) return items.error();
  for (const ArchiveItem& item : *items) {
    if (!IsSafeItemPath(item.path)) {
      return Final(Error{0, "unsafe item path " + PrintablePath(item.path)});
    }
    if (item.is_link) {
      return Final(Error{0, "a link among its items: " + PrintablePath(item.path)});
    }
    if (item.is_folder) {
      room.AddFolder();
    } else {
      room.AddFile(item.size);
    }
  }
  return Ok();
}

// The container's sizes, names and archives hold together, and what it unpacks to fits in the
// temporary folder: checked in full before anything is written, so that a bad member refuses
// the package without leaving part of it behind.
Status CheckContainer(const std::string& package, int fd, uint64_t directory_start,
                      uint64_t count, UnpackRoom& room, UnpackOutput& output) {
  uint64_t total = 0;
  uint64_t largest_archive = 0;  // its scratch copy is there while the tool unpacks it
  Status status = Ok();
  auto refuse = [&](const Member& member, Error why) {
    output.Line("Error: the package is not installed: member " + PrintablePath(member.name) +
                ": " + why.message + "\n");
    why.message = "member " + PrintablePath(member.name) + ": " + why.message;
    status = std::move(why);
    return false;
  };
  const bool read = ForEachEntry(fd, directory_start, count, [&](const Member& member) {
    const uint64_t offset = total;
    total += member.size;  // at most 10^9 per entry: no overflow within any real file
    if (total > directory_start) return refuse(member, Error{0, "it ends past the data part"});
    switch (KindOf(member)) {
      case MemberKind::kFile:
        if (!IsPlainFileName(member.name)) {
          return refuse(member, Final(Error{0, "its name is no plain file name"}));
        }
        room.AddFile(member.size);
        break;
      case MemberKind::kArchive:
        if (Status fine = CheckArchiveMember(package, offset, member.size, room); !fine) {
          return refuse(member, fine.error());
        }
        largest_archive = std::max(largest_archive, member.size);
        break;
      case MemberKind::kNone:
      case MemberKind::kUpdater:
        break;
    }
    return true;
  });
  if (!status) return status;
  if (!read) return Error{0, "the container's directory cannot be read"};
  room.AddBytes(largest_archive);
  return room.Check();
}

// What a member's failure to be written means: the temporary folder ran out of room, or
// anything else (`what` failed).
Error MemberWriteError(const UnpackRoom& room, const std::string& folder, const char* what) {
  const int error = errno;
  if (IsOutOfRoom(error) || VolumeIsFull(folder)) return room.OutOfRoom();
  return Error{error, std::string(what) + ": " + std::strerror(error)};
}

Status UnpackArchiveMember(int package_fd, uint64_t offset, uint64_t size,
                           const std::string& folder, const std::string& scratch,
                           const UnpackRoom& room, JobControl& job) {
  std::string temp = platform::CreateUniqueTempFile(
      scratch.empty() ? platform::TempFolder() : scratch, "insub");
  if (temp.empty()) return MemberWriteError(room, folder, "cannot make a scratch file");
  // Made empty just now: not truncated again, which would make ext4 (auto_da_alloc) write the
  // member out to the disk when it is closed, only for it to be deleted after unpacking.
  UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CLOEXEC));
  bool ok = out.valid() && CopyFileBytes(package_fd, offset, size, out.get(), job);
  ok = out.Close() == 0 && ok;
  Status status = Ok();
  if (!ok) {
    status = MemberWriteError(room, temp, "cannot write a scratch file");
  } else {
    KEST_TRACE("Install7Z: fileName:%s\r\n", temp.c_str());
    status = Extract7ZWithTool(temp, folder);
    if (!status && IsOutOfRoom(status.error().code)) status = room.OutOfRoom();
  }
  ::unlink(temp.c_str());
  return status;
}

Status WriteFileMember(int package_fd, uint64_t offset, uint64_t size, int folder_fd,
                       const std::string& folder, const std::string& name,
                       const UnpackRoom& room, JobControl& job) {
  KEST_TRACE("saveFile:%s/%s\r\n", folder.c_str(), name.c_str());
  // Replace whatever file or link has that name (a read-only file too) without following a
  // link; a folder of that name fails.
  if (::unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
    return ErrnoError("cannot replace " + PrintablePath(name));
  }
  UniqueFd out(::openat(folder_fd, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.valid()) return MemberWriteError(room, folder, "cannot create a member's file");
  bool ok = CopyFileBytes(package_fd, offset, size, out.get(), job);
  Status status = Ok();
  if (!ok) status = MemberWriteError(room, folder, "cannot write a member's file");
  if (out.Close() != 0 && status) {
    status = MemberWriteError(room, folder, "cannot write a member's file");
  }
  // No partial member passes for a whole one.
  if (!status) ::unlinkat(folder_fd, name.c_str(), 0);
  return status;
}

Status InstallContainer(const std::string& package, int fd, uint64_t length,
                        const std::string& folder, const std::string& scratch, JobControl& job,
                        UnpackOutput& output) {
  const Error no_package{0, "the file is no 7z archive and no package container"};
  char trailer[kTrailerSize];
  if (!ReadExactly(fd, trailer, sizeof trailer, length - kTrailerSize)) return no_package;
  uint64_t directory_size = ParseDecimal(std::string_view(trailer, 8));
  if (directory_size < kEntrySize || directory_size % kEntrySize != 0) return no_package;
  if (directory_size > length - kTrailerSize) {  // would begin before the file
    return Error{0, "the container's directory begins before the file"};
  }
  uint64_t directory_start = length - kTrailerSize - directory_size;
  uint64_t count = directory_size / kEntrySize;
  UnpackRoom room(folder);
  if (Status sound = CheckContainer(package, fd, directory_start, count, room, output); !sound) {
    return sound;
  }

  UniqueFd folder_fd = OpenFolderPath(folder, true);
  if (!folder_fd.valid()) return ErrnoError("cannot make the folder " + folder);
  uint64_t offset = 0;
  Status status = Ok();
  ForEachEntry(fd, directory_start, count, [&](const Member& member) {
    job.WaitWhilePaused();
    if (job.StopRequested()) {
      status = Error{ECANCELED, "stopped"};
      return false;
    }
    switch (KindOf(member)) {
      case MemberKind::kArchive:
        status = UnpackArchiveMember(fd, offset, member.size, folder, scratch, room, job);
        break;
      case MemberKind::kFile:
        status = WriteFileMember(fd, offset, member.size, folder_fd.get(), folder, member.name,
                                 room, job);
        break;
      case MemberKind::kNone:
      case MemberKind::kUpdater:
        break;
    }
    offset += member.size;
    return status.ok();
  });
  return status;
}

}  // namespace

Status Install7Z(const std::string& package, const std::string& folder, JobControl& job,
                 UnpackOutput& output, const std::string& scratch, UnpackAtStop at_stop) {
  UniqueFd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoError("cannot read the package");
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Error{0, "the package is no regular file"};
  }
  char magic[2] = {0, 0};
  if (st.st_size >= 2 && ReadExactly(fd.get(), magic, 2, 0) && magic[0] == '7' &&
      magic[1] == 'z') {
    fd.Reset();
    KEST_TRACE("Install7Z begin fileName:%s\r\n", package.c_str());
    return Extract7ZWithLibrary(package, folder, job, output, at_stop);
  }
  uint64_t length = static_cast<uint64_t>(st.st_size);
  if (length < kTrailerSize + kEntrySize) {
    return Error{0, "the file is no 7z archive and no package container"};
  }
  return InstallContainer(package, fd.get(), length, folder, scratch, job, output);
}

}  // namespace kest
