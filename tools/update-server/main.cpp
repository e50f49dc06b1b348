// kest-update-server: the stand-in for the maker's update server, for tests, benchmarks, the
// demo and development. See README.md beside this file.

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "settings/option_file.h"
#include "tools/update-server/update_server.h"

namespace {

// This is a self-pipe. The signal handler writes to end 1 and main blocks reading end 0. Both ends
// stay -1 until pipe() runs, which happens only after the server has started.
int g_signal_pipe[2] = {-1, -1};

// The handler does nothing but one write(), which may be called from a signal handler. It wakes
// main, and it drops the result because nothing useful can happen here.
void OnSignal(int) {
  char byte = 0;
  [[maybe_unused]] ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kest::update_server;
  std::string catalogue;
  std::string listen = kest::kDefaultServerHost;
  std::vector<std::string> fault_texts;
  std::string access_log;
  TlsFiles tls;
  CLI::App app("Answers the update utility's requests from DIR/catalogue.json and serves the "
               "files beside it.",
               "kest-update-server");
  // If this option is missing, CLI11 raises a ParseError, which ends the program with status 2.
  app.add_option("--catalogue", catalogue, "the catalogue folder")
      ->option_text("DIR")
      ->required();
  app.add_option("--listen", listen,
                 std::string("address to listen on (default ") + kest::kDefaultServerHost +
                     "; port 0: any free port)")
      ->option_text("HOST:PORT");
  CLI::Option* cert =
      app.add_option("--tls-cert", tls.certificate,
                     "serve HTTPS with this certificate (PEM: the server's, then its chain)")
          ->option_text("FILE");
  CLI::Option* key =
      app.add_option("--tls-key", tls.key, "the certificate's private key (PEM)")
          ->option_text("FILE");
  app.add_option("--access-log", access_log,
                 "append one line per request to FILE: method, path without the query, status "
                 "and bytes of the body sent")
      ->option_text("FILE");
  // Each option needs the other, so TLS is all or nothing: giving only a certificate or only a key
  // is a usage error.
  cert->needs(key);
  key->needs(cert);
  // take_all keeps the values of every --fault, not only the last one.
  app.add_option("--fault", fault_texts,
                 "inject a fault into endpoint E (login, listlang, listinfo, getfile4member, "
                 "getdownloadurl, getmenuconfig, downcustom, updateuser, resetPassword, "
                 "resetPasswordbytrader, files, *): html404, notjson, code:N, body:TEXT, "
                 "delay:MS, truncate, drop, bandwidth:BYTES_PER_S, norange, redirect:URL. "
                 "Repeatable.")
      ->option_text("E=K[:A]")
      ->take_all();
  app.get_formatter()->label("Usage", "usage");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "kest-update-server: %s\n\n%s", e.what(), app.help().c_str());
    return 2;
  }
  std::vector<EndpointFault> faults;
  // Every --fault is parsed before a server exists, so one bad text exits with status 2 and
  // nothing started.
  for (const std::string& text : fault_texts) {
    kest::Expected<EndpointFault> fault = ParseEndpointFault(text);
    if (!fault) {
      std::fprintf(stderr, "kest-update-server: %s\n", fault.error().message.c_str());
      return 2;
    }
    faults.push_back(*fault);
  }
  size_t colon = listen.rfind(':');
  char* end = nullptr;
  long port = colon == std::string::npos ? -1 : std::strtol(listen.c_str() + colon + 1, &end, 10);
  // Text after the digits ("8080x") leaves *end non-NUL and is refused, as are a missing colon
  // (port -1) and ports above 65535.
  if (port < 0 || port > 65535 || !end || *end != '\0') {
    std::fprintf(stderr, "kest-update-server: --listen %s is no HOST:PORT\n", listen.c_str());
    return 2;
  }

  UpdateServer server;
  // Each line is flushed, so a process reading stdout through a pipe sees it at once.
  server.SetLogSink([](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  // Faults are added before Start, so they hold from the first request on.
  for (const EndpointFault& f : faults) server.AddFault(f.endpoint, f.fault);
  if (!access_log.empty()) {
    if (kest::Status opened = server.SetAccessLog(access_log); !opened) {
      std::fprintf(stderr, "kest-update-server: %s\n", opened.error().message.c_str());
      return 1;
    }
  }
  kest::Expected<int> bound =
      server.Start(catalogue, listen.substr(0, colon), static_cast<int>(port), tls);
  if (!bound) {
    std::fprintf(stderr, "kest-update-server: %s\n", bound.error().message.c_str());
    return 1;
  }
  for (const EndpointFault& f : faults) {
    std::printf("fault: %s=%s\n", f.endpoint.c_str(), FaultText(f.fault).c_str());
  }
  std::fflush(stdout);

  // Runs until SIGINT or SIGTERM; the handler only wakes the main thread, which stops cleanly.
  if (::pipe(g_signal_pipe) != 0) return 1;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  char byte;
  // The loop retries while read fails and returns once a byte arrives. Stop then runs here on the
  // main thread, not inside the handler.
  while (::read(g_signal_pipe[0], &byte, 1) < 0) {
  }
  server.Stop();
  return 0;
}
