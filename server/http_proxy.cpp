#include "server/http_proxy.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/text.h"

namespace kest {
namespace {

std::mutex g_mutex;
std::string g_override;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The host of `url` in lower case, without user, port or brackets.
std::string HostOf(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority.front() == '[') {
    return ToLowerAscii(authority.substr(1, authority.find(']') - 1));
  }
  return ToLowerAscii(authority.substr(0, authority.find(':')));
}

// Whether no_proxy's list names `host`: "*", the host itself, or a domain it lies in
// ("example.com" and ".example.com" both take "a.example.com"), as libcurl reads it.
bool NoProxyNames(const std::string& list, const std::string& host) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = ToLowerAscii(Trim(std::string_view(list).substr(start, end - start)));
    start = end + 1;
    if (name == "*") return true;
    if (!name.empty() && name.front() == '.') name.erase(0, 1);
    if (name.empty()) continue;
    if (host == name) return true;
    if (host.size() > name.size() && host.compare(host.size() - name.size(), name.size(), name) == 0 &&
        host[host.size() - name.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

void SetProxyOverride(const std::string& proxy) {
  std::lock_guard lock(g_mutex);
  g_override = Trim(proxy);
}

std::string ProxyOverride() {
  std::lock_guard lock(g_mutex);
  return g_override;
}

std::string ProxyFor(const std::string& url) {
  std::string proxy = ProxyOverride();
  if (EqualsIgnoreCase(proxy, "direct")) return {};
  if (proxy.empty()) {
    const bool https = EqualsIgnoreCase(std::string_view(url).substr(0, 8), "https://");
    proxy = https ? Env("https_proxy") : Env("http_proxy");
    if (proxy.empty() && https) proxy = Env("HTTPS_PROXY");
    if (proxy.empty()) proxy = Env("all_proxy");
    if (proxy.empty()) proxy = Env("ALL_PROXY");
  }
  if (proxy.empty()) return {};
  std::string no_proxy = Env("no_proxy");
  if (no_proxy.empty()) no_proxy = Env("NO_PROXY");
  return NoProxyNames(no_proxy, HostOf(url)) ? std::string() : proxy;
}

std::string ProxyName(const std::string& proxy) {
  const size_t scheme = proxy.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t at = proxy.find('@', start);
  if (at == std::string::npos) return proxy;
  const size_t colon = proxy.find(':', start);
  if (colon == std::string::npos || colon > at) return proxy;
  return proxy.substr(0, colon) + ":***" + proxy.substr(at);
}

void ApplyProxyOverride(CURL* curl) {
  const std::string proxy = ProxyOverride();
  if (proxy.empty()) return;
  // "" turns every proxy off, the environment's too.
  curl_easy_setopt(curl, CURLOPT_PROXY, EqualsIgnoreCase(proxy, "direct") ? "" : proxy.c_str());
}

std::optional<std::string> ProxyFailure(CURL* curl, CURLcode code, const std::string& url,
                                        long status, bool proxy_error) {
  const std::string proxy = ProxyFor(url);
  if (proxy.empty()) return std::nullopt;
  const std::string name = "the proxy " + ProxyName(proxy);
  const std::string login =
      name + " demands a login (HTTP 407): give its user and password in its address, "
             "http://USER:PASSWORD@HOST:PORT";
  long tunnel = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  if (tunnel == 407 || (code == CURLE_OK && status == 407)) return login;
  if (tunnel >= 300) {
    return name + " refused the connection to " + HostOf(url) + " (HTTP " +
           std::to_string(tunnel) + ")";
  }
  if (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT) {
    return name + " cannot be reached (" + curl_easy_strerror(code) + ")";
  }
  if (code == CURLE_OK && status >= 400 && proxy_error) {
    return name + " refused the request (HTTP " + std::to_string(status) + ")";
  }
  return std::nullopt;
}

}  // namespace kest
