#pragma once
// kest --json (or --output json): every command writes one JSON document on standard output
// in place of its text, for scripts (`kest --json search | jq`). The document always has
// "command" and "status" (the exit status); what went wrong is still said on standard error,
// and what a command reports as it goes (an update's progress) goes there too.

#include <json/value.h>

#include <cstdint>
#include <string>

#include "catalogue/version_list.h"
#include "report/version_reporter.h"
#include "report/work_reporter.h"

namespace kest::cli {

// Writes `document` with "command" and "status" on standard output and returns `status`.
// A command that wrote none by its end gets one from main() with those two members alone.
int PrintJson(Json::Value document, const char* command, int status);
bool JsonPrinted();

// {"folder": the card folder, "freeBytes": its free space}.
Json::Value CardJson();
Json::Value CardJson(const std::string& folder);
// The labels of `versions`, newest first.
Json::Value VersionLabelsJson(const VersionList& versions);
// Names of states and outcomes that stay the same whatever the interface language.
const char* RowStateName(RowStatus status);        // "completed", "download-failed", ...
const char* ClosingName(ClosingMessage message);   // "completed", "please-retry", ...
const char* DeleteStateName(DeleteState state);    // "deleting", "deleted", "failed"

}  // namespace kest::cli
