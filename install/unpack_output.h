#pragma once
// Where an unpacking reports: its status and error lines ("Extracting  CarDB/...",
// "Error: ...") and how far it has come. The caller of Install7Z or Extract7ZWithLibrary gives
// the sink; the unpacker never writes to the process's standard output itself. The window
// program and `kest update` drop the lines, `kest install` prints them.
//
// The archive library calls from its own threads: a sink takes calls from several threads,
// one at a time (the unpacker serialises them).

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace kest {

class UnpackOutput {
 public:
  // One piece of the status text, with its own line ends.
  virtual void Line(std::string_view text) = 0;
  // Bytes unpacked so far of the archive's total, as the library reports them.
  virtual void Progress(uint64_t /*completed*/, uint64_t /*total*/) {}

 protected:
  ~UnpackOutput() = default;
};

// Drops everything.
UnpackOutput& DiscardUnpackOutput();

// Writes the lines to a stream (flushed after each) and ignores the progress.
class StreamUnpackOutput final : public UnpackOutput {
 public:
  explicit StreamUnpackOutput(std::FILE* stream) : stream_(stream) {}
  void Line(std::string_view text) override;

 private:
  std::FILE* stream_;
};

// Keeps the lines, for a caller that shows them later (and the tests).
class CollectedUnpackOutput final : public UnpackOutput {
 public:
  void Line(std::string_view text) override;
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace kest
