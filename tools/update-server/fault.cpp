/*
 * Turns fault specifications of the form KIND[:ARG] or ENDPOINT=KIND[:ARG] into Fault values, and
 * turns them back into text, using one table of names that also records which kinds need a number.
 * ParseFault checks the argument against its kind, and FaultText rebuilds the text from the same
 * table. ParseEndpointFault splits off the endpoint at the first "=" and passes the rest to
 * ParseFault.
 */
#include "tools/update-server/fault.h"

#include <charconv>

namespace kest::update_server {
namespace {

struct KindName {
  std::string_view name;
  FaultKind kind;
  bool needs_number;
};

// Both directions look kinds up in this table, so a kind missing from it cannot be parsed and
// prints as "?".
constexpr KindName kKinds[] = {
    {"html404", FaultKind::kHtml404, false},   {"notjson", FaultKind::kNotJson, false},
    {"code", FaultKind::kCode, true},          {"body", FaultKind::kBody, false},
    {"delay", FaultKind::kDelay, true},        {"truncate", FaultKind::kTruncate, false},
    {"drop", FaultKind::kDrop, false},         {"bandwidth", FaultKind::kBandwidth, true},
    {"norange", FaultKind::kNoRange, false},   {"redirect", FaultKind::kRedirect, false},
};

// The kinds whose argument is a text of their own.
bool TakesText(FaultKind kind) {
  return kind == FaultKind::kBody || kind == FaultKind::kRedirect;
}

}  // namespace

Expected<Fault> ParseFault(std::string_view text) {
  size_t colon = text.find(':');
  std::string_view name = text.substr(0, colon);
  // With no colon the argument is empty, which then fails for kinds that need a number or an
  // address.
  std::string_view arg = colon == std::string_view::npos ? "" : text.substr(colon + 1);
  for (const KindName& k : kKinds) {
    if (k.name != name) continue;
    Fault fault{k.kind, 0, {}};
    if (k.kind == FaultKind::kRedirect && arg.empty()) {
      return Error{0, "fault redirect needs the address to send to: " + std::string(text)};
    }
    if (TakesText(k.kind)) {
      fault.text = std::string(arg);
    } else if (k.needs_number) {
      // The whole argument must be a base-10 integer, so "delay:5ms" fails on the leftover text.
      // Delay and bandwidth must be above zero. A code may be zero or negative here; only the
      // files endpoint checks its range.
      auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), fault.arg);
      bool positive_needed = k.kind != FaultKind::kCode;
      if (arg.empty() || ec != std::errc() || end != arg.data() + arg.size() ||
          (positive_needed && fault.arg <= 0)) {
        return Error{0, "fault " + std::string(name) + " needs a number: " + std::string(text)};
      }
    } else if (colon != std::string_view::npos) {
      return Error{0, "fault " + std::string(name) + " takes no argument: " + std::string(text)};
    }
    return fault;
  }
  return Error{0, "unknown fault: " + std::string(text)};
}

std::string FaultText(const Fault& fault) {
  for (const KindName& k : kKinds) {
    if (k.kind != fault.kind) continue;
    std::string text(k.name);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on ":" + string.
    if (TakesText(k.kind)) text.append(":").append(fault.text);
    if (k.needs_number) text.append(":").append(std::to_string(fault.arg));
    return text;
  }
  return "?";
}

// Splits at the first "=", so the fault part may itself contain "=", as in a redirect address with
// a query. An empty endpoint is refused.
Expected<EndpointFault> ParseEndpointFault(std::string_view text) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    return Error{0, "expected ENDPOINT=KIND[:ARG]: " + std::string(text)};
  }
  Expected<Fault> fault = ParseFault(text.substr(eq + 1));
  if (!fault) return fault.error();
  std::string endpoint(text.substr(0, eq));
  if (endpoint == "files" && fault->kind == FaultKind::kCode && !IsHttpStatus(fault->arg)) {
    return Error{0, "the files are answered with an HTTP status, 100 to 599: " +
                        std::string(text)};
  }
  return EndpointFault{std::move(endpoint), *fault};
}

}  // namespace kest::update_server
