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
#include <utility>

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

// The transfer line on a text output (`kest update`): on a terminal one line with a bar,
// redrawn in place as the bytes arrive; elsewhere (a pipe, a log file) a plain line when the
// transfer passes a quarter of the package, so that a log keeps a few lines per package.
//
//   terminal   "\r[#########-----------]  45% Audi V5.30 · 22.5 of 50.0 MB · 8.1 MB/s · 0:03
//              left\x1b[K"
//   plain      "  Audi V5.30 · 25.0 of 50.0 MB · 8.1 MB/s · 0:04 left\n"
class TransferDisplay final {
 public:
  static constexpr int kBarWidth = 20;

  TransferDisplay(bool terminal, TransferWords words)
      : terminal_(terminal), words_(std::move(words)) {}

  // What to write for a report of `received` of `total` bytes (0: not known) of `what` at
  // `now_seconds`; empty when nothing. Another `what`, or fewer bytes than before, is a new
  // transfer.
  std::string Report(const std::string& what, uint64_t received, uint64_t total,
                     double now_seconds);
  // What to write before any other line, so that the two do not mix: on a terminal the live
  // line is cleared; empty otherwise. Ends the transfer.
  std::string Clear();
  // A pause: the time it lasts is no slow transfer.
  void Paused() { meter_.Restart(); }

 private:
  bool terminal_;
  TransferWords words_;
  TransferMeter meter_;
  std::string what_;
  uint64_t last_ = 0;
  int quarters_ = 0;  // plain lines written for this transfer
  bool live_ = false;
};

}  // namespace kest
