#pragma once
// Where a job's requests go and when they give up: what a front end hands every job and every
// request in its inputs. The request layer reads no address or limit of its own.

#include <string>

#include "server/http_get.h"

namespace kest {

struct ServerAccess {
  // The base address of every request ("http://host:port", as option.ini or kest's --server
  // give it); "http://" goes in front when it has no "http" anywhere (BuildRequestUrl).
  std::string url;
  HttpLimits limits;  // the program's own unless a test shrinks them
};

}  // namespace kest
