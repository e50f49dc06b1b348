/*
 * Adapts open files to the archive library's stream interfaces. The input stream reads a window of
 * a regular file (from `base_`, `size_` bytes long) with pread at a position it keeps itself, so
 * the library sees only that window. The output stream writes through the file's own kernel
 * position, passes the job's pause checkpoint before each write, and `Finish` sets the time and
 * write bits before closing. Each stream's mutex guards its descriptor and counters against the
 * library's threads. Open, OpenRange or Attach must come before any read or write.
 */
#include "install/file_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_attributes.h"

namespace kest {

using namespace sevenzip;

namespace {

// The library never asks for more, and a cap keeps every system call short enough that a
// pause or a signal is noticed soon.
constexpr uint32_t kMaxIoPerCall = 4u << 20;
// FILETIME counts 100 ns ticks, so 10,000,000 make a second.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// Maps the library's origins 0, 1 and 2 to lseek's whence values and rejects any other origin.
// Only the output stream uses it; the input stream keeps its position itself.
HRESULT SeekFile(int fd, int64_t offset, uint32_t origin, uint64_t* new_position) {
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return STG_E_INVALIDFUNCTION;
  }
  off_t position = ::lseek(fd, offset, whence);
  if (position < 0) return ResultFromErrno(errno);
  if (new_position) *new_position = static_cast<uint64_t>(position);
  return S_OK;
}

}  // namespace

// Example: 116,444,736,000,000,005 ticks is 11,644,473,600 s and 5 ticks, which gives tv_sec 0 and
// tv_nsec 500. Times before 1970 give a negative tv_sec.
struct timespec FileTimeToTimespec(const FILETIME& time) {
  uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  struct timespec out {};
  out.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) -
                                   kSecondsFrom1601To1970);
  out.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  return out;
}

// Nanoseconds are truncated to whole ticks, so 150 ns becomes 1 tick. A time before 1601 is
// clamped to 0.
FILETIME TimespecToFileTime(const struct timespec& time) {
  int64_t ticks = (static_cast<int64_t>(time.tv_sec) + kSecondsFrom1601To1970) * kTicksPerSecond +
                  time.tv_nsec / 100;
  if (ticks < 0) ticks = 0;
  uint64_t value = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

// ---- CInFileStream ----

bool CInFileStream::Open(const std::string& path) { return OpenRange(path, 0, UINT64_MAX); }

bool CInFileStream::OpenRange(const std::string& path, uint64_t offset, uint64_t size) {
  std::lock_guard lock(mutex_);
  if (file_.Close() != 0) return false;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  // UINT64_MAX means up to the end: a 100-byte file opened at offset 40 gets size 60. Asking for
  // 70 bytes there fails the next check, and so does an offset past the end.
  if (size == UINT64_MAX) size = length > offset ? length - offset : 0;
  if (offset > length || size > length - offset) return false;
  // The window and position change only once every check has passed.
  file_ = std::move(fd);
  base_ = offset;
  size_ = size;
  position_ = 0;
  return true;
}

HRESULT CInFileStream::QueryInterface(const GUID* iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // IUnknown is answered with the IInStream pointer, so each query for identity yields the same
  // address.
  if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IInStream)) {
    return HandOut(static_cast<IInStream*>(this), out);
  }
  if (SameGuid(iid, IID_IStreamGetSize)) return HandOut(static_cast<IStreamGetSize*>(this), out);
  if (SameGuid(iid, IID_IStreamGetProps)) {
    return HandOut(static_cast<IStreamGetProps*>(this), out);
  }
  return E_NOINTERFACE;
}

uint32_t CInFileStream::AddRef() { return refs_.Add(); }

uint32_t CInFileStream::Release() { return ReleaseReference(this, refs_); }

HRESULT CInFileStream::Read(void* data, uint32_t size, uint32_t* processed) {
  return Guarded([&]() -> HRESULT {
    // Zeroed first, so every early return and every error reports no bytes.
    if (processed) *processed = 0;
    std::lock_guard lock(mutex_);
    // Seek may place the position past the end; a read from there returns S_OK with 0 bytes.
    if (position_ >= size_) return S_OK;  // the end of the stream
    // Example: a request for 8 MiB with 10 MiB left reads at most 4 MiB. The count is a short read
    // that the caller must repeat.
    const uint64_t wanted = std::min<uint64_t>({size, kMaxIoPerCall, size_ - position_});
    ssize_t n;
    do {
      n = ::pread(file_.get(), data, static_cast<size_t>(wanted),
                  static_cast<off_t>(base_ + position_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return ResultFromErrno(errno);
    // If the file shrank under the stream, pread returns 0 and the read reports 0 bytes before
    // `size_`.
    position_ += static_cast<uint64_t>(n);
    if (processed) *processed = static_cast<uint32_t>(n);
    return S_OK;
  });
}

HRESULT CInFileStream::Seek(int64_t offset, uint32_t origin, uint64_t* new_position) {
  return Guarded([&]() -> HRESULT {
    std::lock_guard lock(mutex_);
    int64_t from;
    switch (origin) {
      case 0: from = 0; break;
      case 1: from = static_cast<int64_t>(position_); break;
      case 2: from = static_cast<int64_t>(size_); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // Before the start is an error, as lseek makes it; past the end reads nothing; a position
    // beyond int64 is an error too. (`from` is never negative, so -from cannot overflow.)
    if (offset < 0 ? offset < -from : offset > INT64_MAX - from) {
      return ResultFromErrno(EINVAL);
    }
    position_ = static_cast<uint64_t>(from + offset);
    if (new_position) *new_position = position_;
    return S_OK;
  });
}

HRESULT CInFileStream::GetSize(uint64_t* size) {
  return Guarded([&]() -> HRESULT {
    std::lock_guard lock(mutex_);
    if (size) *size = size_;
    return S_OK;
  });
}

HRESULT CInFileStream::GetProps(uint64_t* size, FILETIME* creation, FILETIME* access,
                                FILETIME* modification, uint32_t* attributes) {
  return Guarded([&]() -> HRESULT {
    struct stat st {};
    if (::fstat(file_.get(), &st) != 0) return ResultFromErrno(errno);
    // The window's size, not the file's.
    if (size) *size = size_;
    // Linux keeps no creation time in stat; the change time is the closest it has.
    if (creation) *creation = TimespecToFileTime(st.st_ctim);
    if (access) *access = TimespecToFileTime(st.st_atim);
    if (modification) *modification = TimespecToFileTime(st.st_mtim);
    if (attributes) *attributes = platform::AttributesFromMode(st.st_mode, {});
    return S_OK;
  });
}

// ---- COutFileStream ----

void COutFileStream::Attach(UniqueFd file, JobControl* job) {
  std::lock_guard lock(mutex_);
  processed_ = 0;
  file_ = std::move(file);
  job_ = job;
}

bool COutFileStream::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  processed_ = 0;
  file_.Reset();
  file_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  return file_.valid();
}

int COutFileStream::Finish(const FILETIME* modification, bool set_attributes,
                           uint32_t attributes) {
  std::lock_guard lock(mutex_);
  // Nothing was attached or opened, so there is nothing to close.
  if (!file_.valid()) return 0;
  if (modification) {
    // Access time unchanged; Linux has no creation time to keep.
    struct timespec times[2] = {{0, UTIME_OMIT}, FileTimeToTimespec(*modification)};
    ::futimens(file_.get(), times);
  }
  if (set_attributes) {
    struct stat st {};
    if (::fstat(file_.get(), &st) == 0) {
      // Example: 0644 with ReadOnly becomes 0444, and 0444 without it becomes 0644. fchmod runs
      // only when the bits change, and its failure is ignored.
      mode_t mode = st.st_mode & 07777;
      if (attributes & platform::attr::ReadOnly) {
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
      } else {
        mode |= S_IWUSR;
      }
      if (mode != (st.st_mode & 07777)) ::fchmod(file_.get(), mode);
    }
  }
  return file_.Close();
}

uint64_t COutFileStream::processed() const {
  std::lock_guard lock(mutex_);
  return processed_;
}

HRESULT COutFileStream::QueryInterface(const GUID* iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IOutStream)) {
    return HandOut(static_cast<IOutStream*>(this), out);
  }
  return E_NOINTERFACE;
}

uint32_t COutFileStream::AddRef() { return refs_.Add(); }

uint32_t COutFileStream::Release() { return ReleaseReference(this, refs_); }

HRESULT COutFileStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  return Guarded([&]() -> HRESULT {
    if (processed) *processed = 0;
    // A paused update waits here, between two writes: the file is never left half-written by
    // the pause itself, only later completed.
    JobControl* job = nullptr;
    {
      std::lock_guard lock(mutex_);
      job = job_;
    }
    if (job) job->WaitWhilePaused();
    std::lock_guard lock(mutex_);
    const char* bytes = static_cast<const char*>(data);
    uint32_t written = 0;
    HRESULT result = S_OK;
    while (written < size) {
      // Each call is capped at 4 MiB so that an interruption is noticed soon.
      ssize_t n = ::write(file_.get(), bytes + written, std::min(size - written, kMaxIoPerCall));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = ResultFromErrno(errno);
        break;
      }
      // A write that moves nothing ends the loop instead of spinning; the caller sees S_OK with a
      // short count.
      if (n == 0) break;
      written += static_cast<uint32_t>(n);
    }
    // Bytes written before an error still count.
    processed_ += written;
    if (processed) *processed = written;
    return result;
  });
}

HRESULT COutFileStream::Seek(int64_t offset, uint32_t origin, uint64_t* new_position) {
  return Guarded([&]() -> HRESULT {
    std::lock_guard lock(mutex_);
    // Moves the kernel's file position, which the next write uses.
    return SeekFile(file_.get(), offset, origin, new_position);
  });
}

HRESULT COutFileStream::SetSize(uint64_t size) {
  return Guarded([&]() -> HRESULT {
    std::lock_guard lock(mutex_);
    // The errno from ftruncate is not passed on; any failure is E_FAIL.
    return ::ftruncate(file_.get(), static_cast<off_t>(size)) == 0 ? S_OK : E_FAIL;
  });
}

}  // namespace kest
