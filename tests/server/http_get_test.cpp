// HttpGetToFile against the stand-in server: whole bodies, bodies of error pages, broken and
// stalled transfers, and pausing in the middle of a package.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>
#include <thread>

#include "platform/job_control.h"
#include "server/http_get.h"
#include "tests/server/test_catalogue.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server_fixture.h"

namespace kest {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WaitUntil;

class HttpGetTest : public ::testing::Test {
 protected:
  static constexpr size_t kBigSize = 3 * 1024 * 1024 + 17;

  std::string BigUrl() const { return server_.url() + "/files/packages/big.bin"; }
  std::string Big() const { return ReadFile(catalogue_ / "packages/big.bin"); }

  test::TestCatalogueDir catalogue_{kBigSize};
  TempDir out_;
  test::UpdateServerFixture server_{catalogue_.path()};
};

TEST_F(HttpGetTest, StoresTheWholeBodyAsSentWithOurHeaders) {
  std::string target = out_ / "big.bin";
  test::WriteFile(target, std::string(kBigSize * 2, 'x'));  // a longer old file is truncated
  ASSERT_TRUE(HttpGetToFile(BigUrl(), target, {}));
  EXPECT_TRUE(ReadFile(target) == Big());
  auto requests = server_.server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].user_agent, "Download From HTTP");
  EXPECT_EQ(requests[0].accept, "*/*");
}

TEST_F(HttpGetTest, ErrorPagesAreStoredLikeAnyBody) {
  std::string target = out_ / "page";
  ASSERT_TRUE(HttpGetToFile(server_.url() + "/files/not/there", target, {}));
  EXPECT_NE(ReadFile(target).find("404 Not Found"), std::string::npos);
}

// A file that goes onto the card as it comes must not be the server's error page.
TEST_F(HttpGetTest, DownloadingAFileFailsOnAnErrorStatus) {
  std::string target = out_ / "file";
  EXPECT_FALSE(HttpDownloadFile(server_.url() + "/files/packages/none.bin", target, {}));
  EXPECT_NE(ReadFile(target).find("404 Not Found"), std::string::npos);  // stored all the same
  ASSERT_TRUE(HttpDownloadFile(BigUrl(), target, {}));
  EXPECT_TRUE(ReadFile(target) == Big());
}

TEST_F(HttpGetTest, FailuresReportFalse) {
  struct Case {
    const char* fault;
    std::string url;
  } cases[] = {
      {"truncate", BigUrl()},
      {"drop", BigUrl()},
      {nullptr, ""},
      {nullptr, "file://" + (catalogue_ / "catalogue.json")},  // only http and https
  };
  for (const Case& c : cases) {
    if (c.fault) server_.SetFault("files", c.fault);
    EXPECT_FALSE(HttpGetToFile(c.url, out_ / "t", {})) << (c.fault ? c.fault : c.url);
    server_.ClearFaults();
  }
  EXPECT_FALSE(HttpGetToFile(BigUrl(), "", {}));
  EXPECT_FALSE(HttpGetToFile(BigUrl(), out_ / "no/such/folder/file", {}));
}

TEST_F(HttpGetTest, TargetIsLeftAloneWhenNothingAnswers) {
  std::string target = out_ / "keep";
  test::WriteFile(target, "old content");
  server_.SetFault("files", "drop");
  EXPECT_FALSE(HttpGetToFile(BigUrl(), target, {}));
  EXPECT_EQ(ReadFile(target), "old content");
}

// Every limit ends the transfer that a slow server would otherwise hold for ever, and the
// failure names the request and the limit. The limits are shrunk from minutes to a second.
TEST_F(HttpGetTest, SlowServersEndAtTheirLimitAndTheFailureSaysWhy) {
  // Each case shrinks the limit it is about; the others stay out of its way.
  const HttpLimits stall{.stall_seconds = 1};
  const HttpLimits floor{.rate_window_seconds = 1, .rate_floor_bytes_per_second = 1024};
  const HttpLimits answer{.answer_time_limit_seconds = 2};
  enum class Call { kFile, kAnswer };
  struct Case {
    const char* what;
    const char* fault;
    HttpLimits limits;
    Call call;
    bool ok;
    const char* reason;  // in the failure's message
  } cases[] = {
      {"says nothing for ten minutes", "delay:600000", stall, Call::kFile, false, "too slow"},
      {"trickles two bytes a second", "bandwidth:2", floor, Call::kFile, false,
       "slower than 1024 bytes/s over 1 s"},
      {"a transfer above the floor", "bandwidth:4000000", floor, Call::kFile, true, ""},
      {"an answer that never ends", "bandwidth:4096", answer, Call::kAnswer, false,
       "no whole answer within 2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.SetFault("files", c.fault);
    const Status got = c.call == Call::kFile
                           ? HttpGetToFile(BigUrl(), out_ / "t", c.limits)
                           : HttpGetToFileBounded(BigUrl(), out_ / "t", kBigSize, c.limits);
    EXPECT_EQ(got.ok(), c.ok);
    if (c.ok) {
      EXPECT_TRUE(ReadFile(out_ / "t") == Big());
      continue;
    }
    const std::string& why = got.error().message;
    EXPECT_EQ(why.find(BigUrl() + ": "), 0u) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

// A port whose listen queue is full: the kernel drops further connection requests, so a
// client's connect never completes. Returns the port, or 0 when the queue would not fill.
int PortThatNeverConnects(std::vector<int>& sockets) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockets.push_back(listener);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 0) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return 0;
  }
  for (int i = 0; i < 16; ++i) {  // fill the queue until a connect stays pending
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockets.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) continue;
    pollfd p{fd, POLLOUT, 0};
    if (errno == EINPROGRESS && ::poll(&p, 1, 500) == 0) return ntohs(addr.sin_port);
  }
  return 0;
}

TEST_F(HttpGetTest, ConnectionThatNeverStandsEndsAtTheConnectLimit) {
  std::vector<int> sockets;
  int port = PortThatNeverConnects(sockets);
  if (port == 0) GTEST_SKIP() << "the listen queue of a loopback port did not fill up";
  const HttpLimits quick_connect{.connect_timeout_seconds = 1, .stall_seconds = 60};
  std::string target = out_ / "t";
  EXPECT_FALSE(
      HttpGetToFile("http://127.0.0.1:" + std::to_string(port) + "/x", target, quick_connect));
  EXPECT_FALSE(test::Exists(target));
  for (int fd : sockets) ::close(fd);
}

// Pauses a slow download once part of it is on disk, waits until the client has given up its
// connection, resumes, and checks the file and the requests the server saw.
void PauseAndResume(test::UpdateServerFixture& server, const std::string& url,
                    const std::string& target, bool& ok) {
  std::atomic<bool> finished{false};
  JobControl job;
  std::thread download([&] {
    ok = HttpGetToFile(url, target, {}, &job).ok();
    finished = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(target).size() >= 256 * 1024; }));
  job.Pause();
  // Held at its checkpoint, its connection given up.
  EXPECT_TRUE(WaitUntil([&] { return job.ParkedWorkers() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return server.server().BrokenTransfers() == 1; }));
  EXPECT_FALSE(finished);
  job.Resume();
  download.join();
}

TEST_F(HttpGetTest, PausedDownloadContinuesWithARangeRequest) {
  server_.SetFault("files", "bandwidth:1310720");
  std::string target = out_ / "big.bin";
  bool ok = false;
  PauseAndResume(server_, BigUrl(), target, ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(ReadFile(target) == Big());
  auto requests = server_.server().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");
  EXPECT_TRUE(requests[1].range.starts_with("bytes=")) << requests[1].range;
  EXPECT_NE(requests[1].range, "bytes=0-");
}

TEST_F(HttpGetTest, ServerWithoutRangesIsReadFromTheStartAgain) {
  server_.SetFault("files", "bandwidth:1310720");
  server_.server().AddFault("files", {update_server::FaultKind::kNoRange, 0, {}});
  std::string target = out_ / "big.bin";
  bool ok = false;
  PauseAndResume(server_, BigUrl(), target, ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(ReadFile(target) == Big());  // not the old part with the whole file behind it
  EXPECT_EQ(server_.server().Requests().size(), 2u);
}

// A transfer pauses with its own job only: another job paused meanwhile (an update waiting for
// room while the window sends an account request, or a second job of the same front end)
// does not hold it, nor does a request of no job.
TEST_F(HttpGetTest, ADownloadIsPausedByItsOwnJobOnly) {
  JobControl paused_run;
  ASSERT_TRUE(paused_run.Pause());
  JobControl other;
  for (JobControl* job : {&other, static_cast<JobControl*>(nullptr)}) {
    SCOPED_TRACE(job ? "another job" : "no job");
    bool ok = HttpGetToFile(BigUrl(), out_ / "big.bin", {}, job).ok();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(ReadFile(out_ / "big.bin") == Big());
  }
  EXPECT_TRUE(paused_run.IsPaused());
  EXPECT_EQ(server_.server().BrokenTransfers(), 0u);
}

// Stopping the job ends its transfer, running or paused, without waiting for the rest: a
// program that quits in the middle of a large package does not stay behind to fetch it.
TEST_F(HttpGetTest, StoppingEndsATransferRunningOrPaused) {
  server_.SetFault("files", "bandwidth:500000");  // six seconds for the whole file
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    std::string target = out_ / "big.bin";
    JobControl job;
    std::atomic<bool> finished{false};
    bool ok = true;
    std::thread download([&] {
      ok = HttpGetToFile(BigUrl(), target, {}, &job).ok();
      finished = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(target).size() >= 256 * 1024; }));
    if (paused) {  // held at its checkpoint
      job.Pause();
      ASSERT_TRUE(WaitUntil([&] { return job.ParkedWorkers() == 1; }));
    }
    job.Stop();
    EXPECT_TRUE(WaitUntil([&] { return finished.load(); }));
    download.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(ReadFile(target).size(), kBigSize);
  }
}

// The observer hears the bytes arrive, counted across a pause, and the whole body at the end.
TEST_F(HttpGetTest, AnObserverHearsTheBytesArriveAcrossAPause) {
  server_.SetFault("files", "bandwidth:1310720");
  std::mutex mutex;
  std::vector<std::pair<uint64_t, uint64_t>> heard;
  const TransferObserver observer = [&](uint64_t received, uint64_t total) {
    std::lock_guard lock(mutex);
    heard.emplace_back(received, total);
  };
  std::string target = out_ / "big.bin";
  JobControl job;
  bool ok = false;
  std::thread download([&] { ok = HttpGetToFile(BigUrl(), target, {}, &job, &observer).ok(); });
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(target).size() >= 1024 * 1024; }));
  job.Pause();
  ASSERT_TRUE(WaitUntil([&] { return job.ParkedWorkers() == 1; }));
  job.Resume();
  download.join();
  ASSERT_TRUE(ok);
  std::lock_guard lock(mutex);
  ASSERT_GE(heard.size(), 3u);
  for (size_t i = 0; i < heard.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(heard[i].first, heard[i - 1].first) << i;  // never back to 0
    }
    EXPECT_EQ(heard[i].second, kBigSize) << i;  // the whole size, also after the pause
  }
  EXPECT_EQ(heard.back(), std::make_pair(uint64_t{kBigSize}, uint64_t{kBigSize}));
}

TEST(ContentRangeStart, OnlyAWholeRangeOfTheFormGivesItsStart) {
  const struct {
    const char* value;
    std::optional<uint64_t> start;
  } cases[] = {
      {"bytes 42-1233/1234", 42},
      {"bytes 0-0/*", 0},
      {"bytes 18446744073709551614-18446744073709551614/18446744073709551615",
       18446744073709551614u},
      {"bytes 18446744073709551616-18446744073709551617/*", std::nullopt},  // beyond uint64
      {"bytes -5-10/20", std::nullopt},  // a sign would wrap to almost 2^64
      {"bytes +5-10/20", std::nullopt},
      {"bytes  5-10/20", std::nullopt},
      {"bytes 10-5/20", std::nullopt},   // last before first
      {"bytes 5-20/20", std::nullopt},   // last not within the length
      {"bytes */20", std::nullopt},      // the answer to a range that could not be served
      {"bytes 5-10/20x", std::nullopt},
      {"bytes=5-10/20", std::nullopt},
      {"items 5-10/20", std::nullopt},
      {"bytes 5-10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentRangeStart(c.value), c.start) << c.value;
}

}  // namespace
}  // namespace kest
