/*
 * Writes the JSON documents of --json and builds their shared parts. PrintJson stamps "command"
 * and "status" onto a document, writes it indented with UTF-8 kept as it is, and records that it
 * printed, so main can add a bare document for a command that printed none. The other functions
 * build the card object and version labels, and map state enums to fixed English names.
 */
#include "cli/json_output.h"

#include <json/writer.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "card/card_folder.h"

namespace kest::cli {
namespace {

// Set by PrintJson and read by JsonPrinted; it is never reset.
bool g_printed = false;

}  // namespace

int PrintJson(Json::Value document, const char* command, int status) {
  document["command"] = command;
  document["status"] = status;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;  // "Citroën", not "Citro\u00ebn"
  std::ostringstream text;
  std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter())->write(document, &text);
  // Ends the document with a newline and flushes it, so it is complete on standard output before
  // the command goes on or exits.
  text << '\n';
  std::fputs(text.str().c_str(), stdout);
  std::fflush(stdout);
  g_printed = true;
  return status;
}

bool JsonPrinted() { return g_printed; }

// Uses the current card folder; the other overload lets the caller name a folder.
Json::Value CardJson() { return CardJson(CardFolder()); }

Json::Value CardJson(const std::string& folder) {
  Json::Value card(Json::objectValue);
  card["folder"] = folder;
  card["freeBytes"] = Json::UInt64(GetCardFreeSpace(folder));
  return card;
}

Json::Value VersionLabelsJson(const VersionList& versions) {
  Json::Value labels(Json::arrayValue);
  for (const CKestVer& v : versions) labels.append(v.version);
  return labels;
}

const char* RowStateName(RowStatus status) {
  switch (status) {
    case RowStatus::kDownloading: return "downloading";
    case RowStatus::kInstalling: return "installing";
    case RowStatus::kCompleted: return "completed";
    case RowStatus::kDownloadFailed: return "download-failed";
    case RowStatus::kInstallFailed: return "install-failed";
    case RowStatus::kInstallAborted: return "install-aborted";
    case RowStatus::kDownloadAborted: return "download-aborted";
  }
  // Returned only for a value outside the enumerators handled above; the same holds for the two
  // functions below.
  return "unknown";
}

const char* ClosingName(ClosingMessage message) {
  switch (message) {
    case ClosingMessage::kCompleted: return "completed";
    case ClosingMessage::kPleaseRetry: return "please-retry";
    case ClosingMessage::kCardFolderNotSet: return "card-folder-not-set";
    case ClosingMessage::kCardInUse: return "card-in-use";
    case ClosingMessage::kCardRemoved: return "card-removed";
    case ClosingMessage::kCardNotLocked: return "card-not-locked";
  }
  return "unknown";
}

const char* DeleteStateName(DeleteState state) {
  switch (state) {
    case DeleteState::kDeleting: return "deleting";
    case DeleteState::kDeleted: return "deleted";
    case DeleteState::kFailed: return "failed";
  }
  return "unknown";
}

}  // namespace kest::cli
