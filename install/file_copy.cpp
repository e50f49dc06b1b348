#include "install/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <xxhash.h>
#if defined(__x86_64__) && __has_include(<xxh_x86dispatch.h>)
#include <xxh_x86dispatch.h>
#define KEST_XXH3_DISPATCH 1
#endif

#include "platform/file_io.h"

namespace kest {
namespace {

// Large enough that a system call's cost vanishes against the bytes it moves, small enough
// that a pause is noticed within a fraction of a second.
constexpr uint64_t kChunk = 16u << 20;
// The fallback's buffer: the whole of the memory a copy ever holds.
constexpr size_t kBufferSize = 1u << 20;

// One buffer a thread, kept: a package of 20,000 small files is copied and read back through
// it 40,000 times.
char* ThreadBuffer() {
  thread_local std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
  return buffer.get();
}

bool CopyWithBuffer(int in_fd, uint64_t offset, uint64_t length, int out_fd, JobControl& job,
                    ContentHash* hash) {
  char* buffer = ThreadBuffer();
  if (!buffer) return false;
  uint64_t done = 0;
  while (done < length) {
    job.WaitWhilePaused();
    size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize, length - done));
    ssize_t n = ::pread(in_fd, buffer, want, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return length == kCopyToEnd;
    if (hash) hash->Add(buffer, static_cast<size_t>(n));
    if (!platform::WriteAll(out_fd, buffer, static_cast<size_t>(n))) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

struct ContentHash::State {
  XXH3_state_t* xxh = XXH3_createState();
  ~State() { XXH3_freeState(xxh); }
};

ContentHash::ContentHash() : state_(std::make_unique<State>()) {
  if (state_->xxh) XXH3_64bits_reset(state_->xxh);
}

ContentHash::~ContentHash() = default;

void ContentHash::Add(const void* data, size_t size) {
  size_ += size;
  if (!state_->xxh) return;
#ifdef KEST_XXH3_DISPATCH
  // The library's variant for the machine's widest vector unit: with AVX2 some 18 GB/s against
  // 12 GB/s of the SSE2 one, 0.06 s less for the 2 GiB a copy of 1 GiB with its read-back
  // hashes.
  XXH3_64bits_update_dispatch(state_->xxh, data, size);
#else
  XXH3_64bits_update(state_->xxh, data, size);
#endif
}

uint64_t ContentHash::value() const {
  // No state (no memory for one): every hash is 0 and only the sizes are compared.
  return state_->xxh ? XXH3_64bits_digest(state_->xxh) : 0;
}

bool CopyFileBytes(int in_fd, uint64_t offset, uint64_t length, int out_fd, JobControl& job,
                   ContentHash* hash) {
  if (hash) return CopyWithBuffer(in_fd, offset, length, out_fd, job, hash);
  uint64_t done = 0;
  while (done < length) {
    job.WaitWhilePaused();
    loff_t in_offset = static_cast<loff_t>(offset + done);
    size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, length - done));
    ssize_t n = ::copy_file_range(in_fd, &in_offset, out_fd, nullptr, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
          errno == EBADF || errno == ETXTBSY) {
        uint64_t rest = length == kCopyToEnd ? kCopyToEnd : length - done;
        return CopyWithBuffer(in_fd, offset + done, rest, out_fd, job, nullptr);
      }
      return false;  // ENOSPC, EIO, ...
    }
    if (n == 0) return length == kCopyToEnd;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

bool HashFileFromDevice(int fd, uint64_t expected, bool drop_cache, ContentHash& hash,
                        JobControl& job) {
  // Clean pages only go: the caller flushed the file. A FUSE file system also reads anew at
  // every open.
  if (drop_cache) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  char* buffer = ThreadBuffer();
  if (!buffer) return false;
  for (uint64_t got = 0;;) {
    job.WaitWhilePaused();
    // One byte past the size expected, so that a longer file shows; a file of the size
    // expected ends with a short read, without a further call (a small file: one read).
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(kBufferSize, got < expected ? expected - got + 1 : 1));
    ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    hash.Add(buffer, static_cast<size_t>(n));
    got += static_cast<uint64_t>(n);
    if (got > expected || (got == expected && static_cast<size_t>(n) < want)) return true;
  }
}

}  // namespace kest
