#pragma once
// Debian's squid as a caching proxy on 127.0.0.1, run by a test with a configuration of its
// own in a folder of its own (never the system's service): it keeps objects up to 256 MiB in
// memory, so that a second client's request for a package is answered from its store.
//
//   SquidProxy proxy;                                 // or SquidProxy({.access = kDenyAll})
//   if (!proxy.running()) GTEST_SKIP() << proxy.problem();
//   setenv("http_proxy", proxy.url().c_str(), 1);    // "http://127.0.0.1:PORT"
//   ... proxy.Requests() counts what it saw (its access log)

#include <string>
#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace kest::test {

class SquidProxy final {
 public:
  enum class Access {
    kLoopback,  // every client on 127.0.0.1
    kDenyAll,   // every request refused (403)
    kLogin,     // only with the user "workshop" and the password "proxy-pw" (407 without)
  };
  struct Options {
    Access access = Access::kLoopback;
  };

  SquidProxy() : SquidProxy(Options{}) {}
  explicit SquidProxy(const Options& options);
  ~SquidProxy();  // ends squid and waits for it
  SquidProxy(const SquidProxy&) = delete;
  SquidProxy& operator=(const SquidProxy&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& problem() const { return problem_; }  // why it is not running
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Its access log as it stands: one line per request it answered.
  std::string AccessLog() const;

 private:
  TempDir dir_{"kest-squid"};
  pid_t pid_ = -1;
  int port_ = 0;
  std::string problem_;
};

}  // namespace kest::test
