#pragma once
// The stand-in update server: answers every "/autodown/" request from a catalogue folder and
// serves the files its answers point to ("/files/<path>", with Content-Length and Range, read
// in chunks so that a file of any size costs the same memory). Runs inside a test process or
// as the program kest-update-server.
//
// It answers as a well-behaved origin, so that caches work with it: files carry ETag and
// Last-Modified, conditional requests (If-None-Match, If-Modified-Since) get 304 and If-Range
// a whole file when the range is of another version, and Cache-Control lets a shared cache
// (a workshop's proxy) keep files for an hour while the account answers, which carry tokens
// and a user's details, are never stored ("private, no-store").

#include <condition_variable>
#include <cstdio>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/expected.h"
#include "tools/update-server/catalogue.h"
#include "tools/update-server/fault.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kest::update_server {

// One request as it arrived.
struct RequestRecord {
  std::string endpoint;  // "login", ..., "files", or "" for anything else
  std::string target;    // path and raw query, as sent
  std::string range;     // the Range header, empty when none
  std::string user_agent;
  std::string accept;
  std::string if_none_match;  // the conditional request's headers, empty when none
  std::string if_modified_since;
};

// The certificate (PEM, the server's first, then any intermediate ones) and the private key
// (PEM) of a server that speaks HTTPS; both empty: plain HTTP.
struct TlsFiles {
  std::string certificate;
  std::string key;
  bool empty() const { return certificate.empty() && key.empty(); }
};

class UpdateServer final {
 public:
  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // Loads folder/catalogue.json and listens on host:port (port 0: any free port), over HTTPS
  // with `tls` when given. Returns the bound port once the server accepts connections. A port
  // that another program listens on is refused (no SO_REUSEPORT: two servers sharing a port
  // would share its connections), and so are unreadable or mismatched TLS files.
  Expected<int> Start(const std::string& catalogue_folder, const std::string& host = "127.0.0.1",
                      int port = 0, const TlsFiles& tls = {});
  // Ends waits and slow transfers in progress, closes the port and joins the server's threads.
  void Stop();
  bool running() const { return server_ != nullptr; }
  int port() const { return port_; }
  std::string BaseUrl() const;  // "http://host:port", or "https://host:port"

  // Faults per endpoint name ("login", "listlang", ..., "files", or "*" for every request),
  // or for one served file: "files/<its path below files/>" (one package cut short while the
  // others arrive). Several faults on one endpoint combine (a delay, then a slow cut-off body).
  void SetFault(const std::string& endpoint, const Fault& fault);  // replaces
  void AddFault(const std::string& endpoint, const Fault& fault);
  void ClearFaults();

  // One line per request (and the start-up warnings) go to the sink; none by default.
  void SetLogSink(std::function<void(const std::string&)> sink);
  // Appends one line per request to `path` once its answer has gone out: "GET /files/a.7z
  // 200 52428800", the method, the path without its query (which may carry a password or a
  // token), the status and the bytes of the body sent, so that a test or a user counts what
  // crossed the network.
  Status SetAccessLog(const std::string& path);

  std::vector<RequestRecord> Requests() const;
  size_t RequestCount(std::string_view endpoint) const;
  void ClearRequests();
  // Answers whose body could not be sent completely (the client went away, or a truncate or
  // drop fault): a test waits on it to know that a client has given up its connection.
  size_t BrokenTransfers() const;

  Catalogue& catalogue() { return catalogue_; }

 private:
  void Handle(const httplib::Request& req, httplib::Response& res, const std::string& endpoint);
  void Send(const httplib::Request& req, httplib::Response& res, int status,
            const std::string& type, std::shared_ptr<const std::string> body, int fd, size_t size,
            const std::vector<Fault>& faults);
  // The faults of the file `file` (when given), of the endpoint, and of every request.
  std::vector<Fault> FaultsFor(const std::string& endpoint, const std::string& file) const;
  bool SleepUnlessStopping(long milliseconds);
  void Log(const std::string& line);
  void LogAccess(const httplib::Request& req, const httplib::Response& res);

  Catalogue catalogue_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string host_;
  int port_ = 0;
  bool tls_ = false;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::map<std::string, std::vector<Fault>> faults_;
  std::function<void(const std::string&)> log_;
  std::FILE* access_log_ = nullptr;
  std::vector<RequestRecord> requests_;
  size_t broken_transfers_ = 0;
};

}  // namespace kest::update_server
