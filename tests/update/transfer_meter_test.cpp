// The line under the progress bar while a package downloads: amounts, speed, time left, and
// the speed meter fed with report times.

#include <gtest/gtest.h>

#include "update/transfer_meter.h"

namespace kest {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

TEST(TransferText, AmountsSpeedsAndTimes) {
  const TransferWords words;
  struct Amount {
    uint64_t received, total;
    const char* text;
  };
  const Amount amounts[] = {
      {12'900'000, 50 * kMiB, "12.3 of 50.0 MB"},  // both in the unit of the total
      {0, 50 * kMiB, "0.0 of 50.0 MB"},
      {900 * 1024, 2 * 1024 * kMiB, "0.0 of 2.0 GB"},
      {512, 1536, "0.5 of 1.5 kB"},
      {300, 700, "300 of 700 B"},
      {3 * kMiB, 0, "3.0 MB"},  // no total known
  };
  for (const Amount& a : amounts) {
    EXPECT_EQ(TransferAmount(a.received, a.total, words), a.text) << a.text;
  }
  EXPECT_EQ(TransferSpeed(8.1 * kMiB), "8.1 MB/s");
  EXPECT_EQ(TransferSpeed(900), "900 B/s");
  EXPECT_EQ(TransferTime(5.4), "0:05");
  EXPECT_EQ(TransferTime(754), "12:34");
  EXPECT_EQ(TransferTime(3723), "1:02:03");
  // Words of another language keep their own order.
  TransferWords german{"%1 von %2", "noch %1"};
  EXPECT_EQ(TransferAmount(kMiB, 4 * kMiB, german), "1.0 von 4.0 MB");
}

TEST(TransferMeter, SpeedOverTheLastSecondsAndTheTimeLeft) {
  TransferMeter meter;
  meter.Add(10.0, 0);
  EXPECT_EQ(meter.BytesPerSecond(), 0);  // one sample says nothing yet
  meter.Add(10.2, 200'000);
  EXPECT_EQ(meter.BytesPerSecond(), 0);  // nor a fifth of a second
  for (int i = 2; i <= 10; ++i) meter.Add(10.0 + i * 0.5, i * 500'000);  // 1 MB/s
  EXPECT_NEAR(meter.BytesPerSecond(), 1'000'000, 1);
  EXPECT_NEAR(meter.SecondsLeft(15'000'000), 10.0, 0.01);
  // The speed drops: after the window has passed, only the new speed counts.
  for (int i = 1; i <= 8; ++i) meter.Add(15.0 + i * 0.5, 5'000'000 + i * 50'000);
  EXPECT_NEAR(meter.BytesPerSecond(), 100'000, 1);
  EXPECT_LT(meter.SecondsLeft(0), 0);             // no total: unknown
  EXPECT_LT(meter.SecondsLeft(1'000), 0);         // a total already passed: unknown
  const std::string line = TransferLine("Audi V5.30", 5'400'000, 50 * kMiB, meter, {});
  EXPECT_EQ(line, "Audi V5.30 \xC2\xB7 5.1 of 50.0 MB \xC2\xB7 97.7 kB/s \xC2\xB7 7:50 left");
}

TEST(TransferMeter, APauseOrARestartIsNoSlowTransfer) {
  TransferMeter meter;
  meter.Add(0, 0);
  meter.Add(1, 1'000'000);
  // Paused for a minute; after Restart the wait does not count.
  meter.Restart();
  meter.Add(61, 1'000'000);
  meter.Add(62, 2'000'000);
  EXPECT_NEAR(meter.BytesPerSecond(), 1'000'000, 1);
  // A server that ignored the range request sends the file from its start again.
  meter.Add(63, 300'000);
  EXPECT_EQ(meter.received(), 300'000u);
  EXPECT_EQ(meter.BytesPerSecond(), 0);
  // Before any speed is known the line shows the amount alone.
  EXPECT_EQ(TransferLine("BMW V6.30", 300'000, 3 * kMiB, meter, {}),
            "BMW V6.30 \xC2\xB7 0.3 of 3.0 MB");
}

TEST(TransferDisplay, ATerminalRedrawsOneLineAndALogGetsAQuarterEach) {
  const std::string dot = " \xC2\xB7 ";
  TransferDisplay terminal(true, {});
  EXPECT_EQ(terminal.Report("Audi V5.30", 0, 4 * kMiB, 0.0),
            "\r[--------------------]   0% Audi V5.30" + dot + "0.0 of 4.0 MB\x1b[K");
  EXPECT_EQ(terminal.Report("Audi V5.30", 2 * kMiB, 4 * kMiB, 1.0),
            "\r[##########----------]  50% Audi V5.30" + dot + "2.0 of 4.0 MB" + dot +
                "2.0 MB/s" + dot + "0:01 left\x1b[K");
  EXPECT_EQ(terminal.Clear(), "\r\x1b[K");  // before the next status line
  EXPECT_EQ(terminal.Clear(), "");          // nothing live any more
  // Without a total there is no bar.
  EXPECT_EQ(terminal.Report("BMW V6.30", kMiB, 0, 5.0), "\rBMW V6.30" + dot + "1.0 MB\x1b[K");

  TransferDisplay log(false, {});
  std::vector<std::string> lines;
  for (uint64_t got = 0; got <= 8 * kMiB; got += kMiB / 2) {
    std::string text = log.Report("Audi V5.30", got, 8 * kMiB, static_cast<double>(got) / kMiB);
    if (!text.empty()) lines.push_back(text);
  }
  ASSERT_EQ(lines.size(), 4u);  // at 25, 50, 75 and 100 %
  EXPECT_EQ(lines[0], "  Audi V5.30" + dot + "2.0 of 8.0 MB" + dot + "1.0 MB/s" + dot +
                          "0:06 left\n");
  EXPECT_EQ(lines[3].rfind("  Audi V5.30" + dot + "8.0 of 8.0 MB", 0), 0u);
  EXPECT_EQ(log.Clear(), "");
  // A second attempt at the same package starts its quarters again.
  EXPECT_NE(log.Report("Audi V5.30", 3 * kMiB, 8 * kMiB, 30.0), "");
}

}  // namespace
}  // namespace kest
