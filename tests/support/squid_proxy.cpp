/*
 * Runs a private squid proxy on loopback. The constructor checks that squid is installed, picks a
 * free port, writes a configuration with the chosen access rules into a temporary folder, starts
 * squid in the foreground and waits until it accepts connections. Any failure leaves pid_ at -1,
 * with the reason in problem_. The destructor stops the squid it started.
 */
#include "tests/support/squid_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/event_wait.h"
#include "tests/support/system_tools.h"

namespace kest::test {
namespace {

// A port that nothing listens on now (the kernel's choice for port 0).
int FreePort() {
  // Binding to port 0 makes the kernel choose the port, which is read back. When bind or
  // getsockname fails, 0 is returned.
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(sock);
  return port;
}

bool Accepts(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // A connect to loopback succeeds only while something listens on that port.
  const bool ok = ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(sock);
  return ok;
}

}  // namespace

SquidProxy::SquidProxy(const Options& options) {
  const std::string squid = FindSystemTool("squid");
  if (squid.empty()) {
    problem_ = "squid is not installed (scripts/setup installs it)";
    return;
  }
  // Squid gives up root for its own user, which must reach the folder.
  const passwd* user = ::getpwnam("proxy");
  // Only root needs the "proxy" user, because squid drops root for it. A process that is not root
  // runs squid as itself.
  if (::geteuid() == 0 && !user) {
    problem_ = "the system has no user \"proxy\" for squid to run as";
    return;
  }
  port_ = FreePort();
  const std::string& dir = dir_.path();
  std::string access;
  // Each case adds rules that come before the final "http_access deny all". kDenyAll adds none, so
  // every request falls through to that deny.
  switch (options.access) {
    case Access::kLoopback:
      access = "http_access allow localhost\n";
      break;
    case Access::kDenyAll:
      break;
    case Access::kLogin: {
      // "workshop" / "proxy-pw", in the form of Apache's htpasswd (MD5, "$apr1$").
      std::string hash;
      if (!RunSystemTool({FindSystemTool("openssl"), "passwd", "-apr1", "-salt", "kestkest",
                          "proxy-pw"},
                         &hash)) {
        problem_ = "openssl passwd failed";
        return;
      }
      // The password file goes in the proxy's own folder, where the basic_ncsa_auth helper reads
      // it.
      WriteFile(dir + "/users", "workshop:" + hash + "\n");
      access = "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + dir +
               "/users\n"
               "auth_param basic realm kest test proxy\n"
               "acl users proxy_auth REQUIRED\n"
               "http_access allow users\n";
      break;
    }
  }
  // Every file squid writes (pid, logs, cores) goes into the temporary folder, and it listens only
  // on the chosen loopback port.
  WriteFile(dir + "/squid.conf",
            "http_port 127.0.0.1:" + std::to_string(port_) + "\n" +
                "visible_hostname kest-test-proxy\n"
                "pid_filename " + dir + "/squid.pid\n"
                "cache_mem 512 MB\n"
                "maximum_object_size_in_memory 256 MB\n"
                "maximum_object_size 256 MB\n"
                "access_log stdio:" + dir + "/access.log\n"
                "cache_log " + dir + "/cache.log\n"
                "cache_store_log none\n"
                "coredump_dir " + dir + "\n"
                "pinger_enable off\n"
                "shutdown_lifetime 0 seconds\n"
                "cache_effective_user proxy\n" +
                access + "http_access deny all\n");
  if (user) {
    ::chmod(dir.c_str(), 0755);
    // The empty name is the folder itself. The users file exists only with kLogin, so its chown
    // may fail; that result is ignored.
    for (const char* name : {"", "/squid.conf", "/users"}) {
      [[maybe_unused]] int ignored = ::chown((dir + name).c_str(), user->pw_uid, user->pw_gid);
    }
  }
  // -N keeps squid in the foreground, so pid_ is squid itself and can be waited on.
  pid_ = StartSystemTool({squid, "-N", "-f", dir + "/squid.conf"}, -1, false);
  // WaitUntil ends once squid accepts or has exited; the second Accepts tells those two apart.
  if (pid_ <= 0 || !WaitUntil([&] { return Accepts(port_) || ::waitpid(pid_, nullptr, WNOHANG) != 0; }) ||
      !Accepts(port_)) {
    problem_ = "squid did not start; its log: " + ReadFile(dir + "/cache.log");
    // The child is killed and reaped so that it does not outlive a constructor that failed.
    if (pid_ > 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

SquidProxy::~SquidProxy() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

// Reads the log as it stands at this moment; requests still being handled may not be in it yet.
std::string SquidProxy::AccessLog() const { return ReadFile(dir_ / "access.log"); }

}  // namespace kest::test
