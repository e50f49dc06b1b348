#pragma once
// What the stand-in server's targets share: every answer the stand-in writes is an answer the
// program reads (strictly, as JSON), with the code the stand-in meant.

#include <string>

#include "server/server_get.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/update-server/catalogue.h"
#include "tools/update-server/json_document.h"

namespace kest::fuzz {

inline const char* const kStandInEndpoints[] = {
    "login",         "listlang",   "listinfo",   "getfile4member", "getdownloadurl",
    "getmenuconfig", "downcustom", "updateuser", "resetPassword",  "resetPasswordbytrader"};

// The stand-in's answer of `endpoint` to `params`, read as the program reads it: checked to be
// an answer with the stand-in's own code; its text is returned.
inline std::string CheckedAnswer(update_server::Catalogue& catalogue, const std::string& endpoint,
                                 const update_server::Params& params) {
  std::shared_ptr<const std::string> text =
      catalogue.AnswerText(endpoint, params, "http://127.0.0.1:1");
  FUZZ_CHECK(text != nullptr);
  const std::string path = "/autodown/" + endpoint + "?";
  ServerOutcome outcome = ReadAnswer(*text, path);
  const Answer* answer = AsAnswer(outcome);
  FUZZ_CHECK(answer != nullptr);
  Expected<Json::Value> written = update_server::json::ParseText(*text);
  FUZZ_CHECK(written.ok());
  const char* status = endpoint == "listlang" ? "reader" : "code";
  FUZZ_CHECK(update_server::json::ReadInt(*written, status) == answer->status);
  return *text;
}

// The token of a login, or "" when it was refused.
inline std::string LogIn(update_server::Catalogue& catalogue, const std::string& account,
                         const std::string& password) {
  const std::string text =
      CheckedAnswer(catalogue, "login", {{"memberAccount", account}, {"password", password}});
  Expected<Json::Value> root = update_server::json::ParseText(text);
  return update_server::json::ReadString(update_server::json::ReadObject(*root, "data"),
                                         "token");
}

}  // namespace kest::fuzz
