/*
 * Turns the byte reports of a download into the text the front ends show. TransferMeter keeps
 * timed samples over a sliding window and gives a speed and the time left. The free functions
 * format the amount, speed and time and join them into one line. TransferDisplay decides what a
 * text output writes for each report, keeping the transfer's name, last byte count, quarters
 * written and whether a live line is on screen, so that Clear must precede any other line.
 */
#include "update/transfer_meter.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace kest {

namespace {

struct Unit {
  double size;
  const char* name;
};

// The unit a number of bytes is shown in: the largest that gives at least 1.
Unit UnitFor(uint64_t bytes) {
  // Largest first, so the first unit the count reaches wins: 5,000,000 bytes is below 1 GiB but at
  // least 1 MiB, so MB.
  static const Unit units[] = {{1024.0 * 1024 * 1024, "GB"}, {1024.0 * 1024, "MB"},
                               {1024.0, "kB"}};
  for (const Unit& unit : units) {
    if (static_cast<double>(bytes) >= unit.size) return unit;
  }
  return {1.0, "B"};
}

std::string Number(uint64_t bytes, const Unit& unit) {
  // Plain bytes print as a whole number, the larger units with one decimal: 1536 bytes in kB gives
  // "1.5".
  if (unit.size == 1.0) return Format("%llu", static_cast<unsigned long long>(bytes));
  return Format("%.1f", static_cast<double>(bytes) / unit.size);
}

}  // namespace

void TransferMeter::Add(double now_seconds, uint64_t received) {
  // A transfer that starts again from fewer bytes (a server that ignored the range request)
  // is a new transfer.
  if (!samples_.empty() && received < samples_.back().bytes) samples_.clear();
  samples_.push_back({now_seconds, received});
  // The oldest sample goes only while the next one is a full window back, so at least two samples
  // remain. Samples at 0, 1, 2 and now 4: 4 - 1 >= 3 drops the one at 0, then 4 - 2 < 3 stops.
  while (samples_.size() > 2 && now_seconds - samples_[1].time >= kWindowSeconds) {
    samples_.pop_front();
  }
}

double TransferMeter::BytesPerSecond() const {
  if (samples_.size() < 2) return 0;
  const double span = samples_.back().time - samples_.front().time;
  // A span under half a second gives 0, which TransferLine takes as no speed to show.
  if (span < 0.5) return 0;
  return static_cast<double>(samples_.back().bytes - samples_.front().bytes) / span;
}

double TransferMeter::SecondsLeft(uint64_t total) const {
  const double speed = BytesPerSecond();
  // -1 for an unknown speed or total, or a total already passed, which also keeps the unsigned
  // subtraction below from wrapping.
  if (speed <= 0 || total == 0 || total < received()) return -1;
  return static_cast<double>(total - received()) / speed;
}

std::string TransferAmount(uint64_t received, uint64_t total, const TransferWords& words) {
  if (total == 0) {
    Unit unit = UnitFor(received);
    return Number(received, unit) + " " + unit.name;
  }
  Unit unit = UnitFor(total);
  return FillIn(words.bytesOf, {Number(received, unit), Number(total, unit) + " " + unit.name});
}

std::string TransferSpeed(double bytes_per_second) {
  const uint64_t bytes = static_cast<uint64_t>(std::max(0.0, bytes_per_second));
  Unit unit = UnitFor(bytes);
  return Number(bytes, unit) + " " + unit.name + "/s";
}

std::string TransferTime(double seconds) {
  // Rounded to whole seconds first: 3725.4 becomes 3725, shown as "1:02:05".
  const long total = std::lround(std::max(0.0, seconds));
  const long hours = total / 3600;
  const long minutes = total / 60 % 60;
  const long rest = total % 60;
  if (hours > 0) return Format("%ld:%02ld:%02ld", hours, minutes, rest);
  return Format("%ld:%02ld", minutes, rest);
}

std::string TransferLine(const std::string& what, uint64_t received, uint64_t total,
                         const TransferMeter& meter, const TransferWords& words) {
  static const std::string kDot = " \xC2\xB7 ";  // " · "
  std::string line = what.empty() ? "" : what + kDot;
  line += TransferAmount(received, total, words);
  const double speed = meter.BytesPerSecond();
  if (speed > 0) {
    line += kDot + TransferSpeed(speed);
    const double left = meter.SecondsLeft(total);
    if (left >= 0) line += kDot + FillIn(words.timeLeft, {TransferTime(left)});
  }
  return line;
}

std::string TransferDisplay::Report(const std::string& what, uint64_t received,
                                    uint64_t total, double now_seconds) {
  // Another name, or fewer bytes than last time, starts a new transfer: the meter and the quarter
  // count begin again.
  if (what != what_ || received < last_) {
    meter_.Restart();
    what_ = what;
    quarters_ = 0;
  }
  last_ = received;
  meter_.Add(now_seconds, received);
  const std::string line = TransferLine(what, received, total, meter_, words_);
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
  std::string text;
  if (terminal_) {
    live_ = true;
    text += '\r';
    if (total > 0) {
      const uint64_t shown = std::min(received, total);
      // Clamped to the total so the bar never outgrows its width: 22.5 of 50 MB fills 9 of 20
      // cells.
      const int filled = static_cast<int>(shown * kBarWidth / total);
      text += '[';
      text.append(static_cast<size_t>(filled), '#');
      text.append(static_cast<size_t>(kBarWidth - filled), '-');
      text += "] ";
      text += Format("%3d%% ", static_cast<int>(shown * 100 / total));
    }
    text += line;
    text += "\x1b[K";
    return text;
  }
  if (total == 0) return {};
  // 25 of 50 MB is quarter 2; a line is written only on reaching a higher quarter, so at most four
  // lines per transfer.
  const int quarter = static_cast<int>(std::min(received, total) * 4 / total);
  if (quarter <= quarters_) return {};
  quarters_ = quarter;
  text += "  ";
  text += line;
  text += '\n';
  return text;
}

std::string TransferDisplay::Clear() {
  what_.clear();
  last_ = 0;
  quarters_ = 0;
  // Only a live terminal line needs erasing: a carriage return, then clear to the end of the line.
  if (!live_) return {};
  live_ = false;
  return "\r\x1b[K";
}

}  // namespace kest
