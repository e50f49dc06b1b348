#pragma once
// Moving bytes from one open file to another through the kernel's copy path (copy_file_range:
// no user-space buffer, and a server-side or block-level copy where the file system has one),
// falling back to a bounded read/write buffer where the kernel refuses (across file system
// types, on older kernels, special files). The job's checkpoint (JobControl::WaitWhilePaused)
// is passed between chunks.
//
// A copy that is to be read back afterwards goes through the buffer and hashes the bytes on
// their way (XXH3, 64 bits: 12 to 18 GB/s on one core of our 2-core machine, several times
// what a copy moves; a chance of 2^-64 that a corrupted file reads back with the same hash).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/job_control.h"

namespace kest {

inline constexpr uint64_t kCopyToEnd = UINT64_MAX;

// A running hash of a file's bytes, and their count.
class ContentHash final {
 public:
  ContentHash();
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;

  void Add(const void* data, size_t size);
  uint64_t value() const;
  uint64_t size() const { return size_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  uint64_t size_ = 0;
};

// Copies `length` bytes (or up to the end of the input with kCopyToEnd) from `in_fd` at
// `offset` to the current position of `out_fd`. True when every byte arrived; false on a read
// or write error (a full disk) or when the input ends before `length` bytes. With `hash`, the
// bytes go through the buffer and into the hash.
bool CopyFileBytes(int in_fd, uint64_t offset, uint64_t length, int out_fd, JobControl& job,
                   ContentHash* hash = nullptr);

// Reads the open file `fd`, written with `expected` bytes, from its start to its end into
// `hash`, with `drop_cache` first dropping its cached pages (written out already: the file was
// flushed) so that the bytes come from the device where the file system lets them go. A file
// longer than expected is read one byte past that size. False on a read error.
bool HashFileFromDevice(int fd, uint64_t expected, bool drop_cache, ContentHash& hash,
                        JobControl& job);

}  // namespace kest
