#pragma once
// The proxy of the requests. libcurl takes the one the system sets, as the desktop and the
// shell set it: http_proxy for http:// addresses (never HTTP_PROXY, which a web server's CGI
// environment lets a client set), https_proxy or HTTPS_PROXY for https:// ones (through
// CONNECT: the proxy sees the host and port, not the request), all_proxy or ALL_PROXY for
// both, and no_proxy or NO_PROXY for the hosts reached directly. option.ini's [NET] proxy
// replaces the first three for every request ("direct": no proxy at all); no_proxy holds for
// it too. A proxy that cannot be reached, refuses a request or demands a login fails the
// request with a reason that names the proxy.

#include <curl/curl.h>

#include <optional>
#include <string>

namespace kest {

// The proxy of every request in place of the environment's, as option.ini's [NET] proxy gives
// it: empty (the environment's), "direct" (none), or an address ("http://host:3128",
// "http://user:password@host:3128"). Process-wide; front ends set it once at start-up.
void SetProxyOverride(const std::string& proxy);
std::string ProxyOverride();

// The proxy that a request to `url` goes through, as libcurl chooses it; empty: none.
std::string ProxyFor(const std::string& url);
// `proxy` as the user may see it: without a password ("http://user:***@host:3128").
std::string ProxyName(const std::string& proxy);

// Sets the override on a request's handle (nothing when there is none).
void ApplyProxyOverride(CURL* curl);

// Why a request to `url` failed because of its proxy, after libcurl ended it with `code`
// (CURLE_OK: an answer came, with `status`): the proxy cannot be reached, refused the request
// or the tunnel, or demands a login (407). Nothing when the proxy is not to blame (or there
// is none). `proxy_error` says that the answer was the proxy's own error page (Squid's
// X-Squid-Error, or a Proxy-Status header), not the server's.
std::optional<std::string> ProxyFailure(CURL* curl, CURLcode code, const std::string& url,
                                        long status, bool proxy_error);

}  // namespace kest
