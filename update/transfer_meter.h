#pragma once
// What moves while a package downloads, as the front ends show it under their progress bar:
//
//   Audi V5.30 · 12.3 of 50.0 MB · 8.1 MB/s · 0:05 left
//
// The engine reports the bytes of a transfer as they arrive (RunReporter::TransferProgress);
// the front end keeps a TransferMeter per transfer, which turns those reports and the times it
// received them at into a speed and the time left, and formats the line. Times are given in,
// so the meter is tested without a clock.

#include <cstdint>
#include <deque>
#include <string>

namespace kest {

class TransferMeter final {
 public:
  // How far back the speed looks: long enough to smooth the bursts of a network, short enough
  // to follow a change of speed within a few seconds.
  static constexpr double kWindowSeconds = 3.0;

  // A new transfer, or the same one after a pause (the wait must not count as slow).
  void Restart() { samples_.clear(); }
  // `received` bytes of the transfer are in at `now_seconds` (any clock that only goes on).
  void Add(double now_seconds, uint64_t received);

  // Bytes per second over the window; 0 until the samples span at least half a second.
  double BytesPerSecond() const;
  // Seconds until `total` bytes at the present speed; negative when that is unknown.
  double SecondsLeft(uint64_t total) const;
  uint64_t received() const { return samples_.empty() ? 0 : samples_.back().bytes; }

 private:
  struct Sample {
    double time;
    uint64_t bytes;
  };
  std::deque<Sample> samples_;
};

// The words of the line, in the interface's language: "%1 of %2" and "%1 left".
struct TransferWords {
  std::string bytesOf = "%1 of %2";
  std::string timeLeft = "%1 left";
};

// "12.3 of 50.0 MB": both numbers in the unit of the total (of the received bytes when the
// total is not known: "12.3 MB"). Units are powers of 1024 named KB, MB, GB.
std::string TransferAmount(uint64_t received, uint64_t total, const TransferWords& words);
// "8.1 MB/s".
std::string TransferSpeed(double bytes_per_second);
// "0:05", "12:34", "1:02:03".
std::string TransferTime(double seconds);

// The whole line: what moves, the amount, and - when known - the speed and the time left,
// joined by " · ".
std::string TransferLine(const std::string& what, uint64_t received, uint64_t total,
                         const TransferMeter& meter, const TransferWords& words);

}  // namespace kest
