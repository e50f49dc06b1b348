#include "update/run_requests.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/card_path.h"
#include "card/item_path.h"
#include "platform/debug_trace.h"
#include "platform/text.h"
#include "server/http_get.h"
#include "server/json_walk.h"
#include "server/server_get.h"
#include "settings/language_table.h"
#include "update/staged_file.h"

namespace kest {
namespace {

bool FirstLineMentionsEncoding(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  return Contains(line, "encoding");
}

// The staging folder itself, made when missing; it must be a real folder.
bool MakeStagingFolder(const std::string& staging) {
  if (staging.empty()) return false;
  ::mkdir(staging.c_str(), 0777);
  return IsRealFolder(staging.substr(0, staging.size() - 1));
}

}  // namespace

Status FetchMenuConfig(const std::string& staging, int32_t region, int32_t productInfoID,
                       const std::string& code, const ServerAccess& server, JobControl* job) {
  if (!IsPlainFileName(code)) return Error{EINVAL, ""};
  std::string query =
      Format("productInfoID=%d&region=%d&lang=%s", productInfoID, region, code.c_str());
  std::string address;
  ServerOutcome outcome = ServerGet(server, kGetMenuConfigEndpoint, query, job,
                                    [&address](json::Value& data) { address = data.String(); });
  // The request's failure stays the reason while nothing later fails with one of its own.
  const Error failed{0, DescribeFailure(kGetMenuConfigEndpoint, outcome)};
  if (const Answer* answer = AsAnswer(outcome)) {
    if (answer->status != 0) return failed;
  } else {
    address = BuildRequestUrl(server.url, kGetMenuConfigEndpoint.path, query);
  }
  if (!Contains(address, "http")) address = "http://" + Trim(address);

  if (!MakeStagingFolder(staging)) return failed;
  // Into the package's own "sys" folder however it spells it, so the card gets one.
  std::string sys = FindEntryIgnoringCase(staging, "sys", EntryKind::kFolder).value_or("sys");
  std::string target = PrepareStagedFile(staging, {sys, code, "config.xml"});
  if (target.empty()) return failed;
  const Status fetched = HttpDownloadFile(address, target, server.limits, job);
  if (fetched && FirstLineMentionsEncoding(target)) return Ok();
  // The staged tree is copied onto the card even when this fails: a fragment or an error
  // page left here would replace the scanner's working configuration.
  ::unlink(target.c_str());
  return fetched ? failed : fetched.error();
}

CustomFiles FetchCustomFiles(const std::string& staging, const std::string& serial, int32_t region,
                             const ServerAccess& server, JobControl* job) {
  CustomFiles files;
  std::string query = Format("sn=%s&region=%d", serial.c_str(), region);
  std::optional<std::map<std::string, std::string>> list;
  ServerOutcome outcome =
      ServerGet(server, kDownCustomEndpoint, query, job,
                [&list](json::Value& data) { list = ReadCustomFileList(data); });
  const Answer* answer = AsAnswer(outcome);
  if (!answer || answer->status != 0) return files;
  if (!list || !MakeStagingFolder(staging)) return files;
  files.answered = true;

  auto missing = [&](const std::string& key, const std::string& why) {
    files.undelivered.push_back(
        Error{0, FillIn(GetLangString("custommissing"), {PrintablePath(key), why})});
  };
  for (const auto& [key, address] : *list) {  // ascending key order
    std::string target = StagedCustomFile(staging, key);
    if (target.empty()) {
      KEST_TRACE("FetchCustomFiles: %s skipped\r\n", PrintablePath(key).c_str());
      missing(key, "its path leads out of the card's folder");
      continue;
    }
    // The address is used as the server gives it. A transfer cut short, or an error page in
    // place of the file, leaves nothing to be copied over the card's own copy of the file.
    if (Status fetched = HttpDownloadFile(address, target, server.limits, job); !fetched) {
      ::unlink(target.c_str());
      missing(key, fetched.error().message);
    }
  }
  return files;
}

std::optional<std::map<std::string, std::string>> ReadCustomFileList(json::Value& data) {
  std::map<std::string, std::string> files;
  const bool object = data.Members([&files](std::string_view key, json::Value& address) {
    files[std::string(key)] = address.String();
  });
  if (!object) return std::nullopt;
  return files;
}

std::string StagedCustomFile(const std::string& staging, const std::string& path) {
  std::optional<std::vector<std::string>> parts = SplitServerPath(path);
  return parts ? PrepareStagedFile(staging, *parts) : std::string();
}

}  // namespace kest
