/*
 * Loads and changes the member's contact details through two server requests. LoadUserRecord sends
 * the login query built from the session's credentials, lets ServerGet hand the JSON to
 * ReadLoginData, and leaves the result to ReadUserRecord. A change is checked locally by
 * CheckUserInfoChange, sent by ChangeUserInfo with the memberID that an earlier load stored in the
 * session, and its answer code is turned into a message key by UserInfoChangeMessageKey.
 */
#include "account/user_info.h"

#include "platform/text.h"
#include "server/endpoints.h"
#include "server/json_walk.h"
#include "server/url_encode.h"

namespace kest {

Status LoadUserRecord(LoginSession& session, UserRecord& record, const ServerAccess& server) {
  std::string query = "memberAccount=" + UrlEncodeUtf8(session.account) +
                      "&password=" + UrlEncodeUtf8(session.password);
  LoginData data;
  ServerOutcome outcome = ServerGet(server, kLoginEndpoint, query, nullptr,
                                    [&data](json::Value& value) { ReadLoginData(value, data); });
  // The error carries code 0; its text comes from DescribeFailure, which names the endpoint and
  // the outcome.
  if (ReadUserRecord(outcome, data, session, record)) return Ok();
  return Error{0, DescribeFailure(kLoginEndpoint, outcome)};
}

bool ReadUserRecord(const ServerOutcome& outcome, const LoginData& data, LoginSession& session,
                    UserRecord& record) {
  const Answer* answer = AsAnswer(outcome);
  // A missing answer and a non-zero status both return before any field is assigned, so the record
  // and the session keep their old values.
  if (!answer || answer->status != 0) return false;
  record.name = data.user.memberAccount;
  record.address = data.user.address;
  record.email = data.user.email;
  record.phone = data.user.phone;
  // ChangeUserInfo later builds its query from this memberID, so a change needs a load that
  // succeeded first.
  session.memberID = data.user.memberID;
  return true;
}

std::string CheckUserInfoChange(const UserRecord& typed) {
  if (Utf8Length(typed.phone) > kPhoneMaxLength) return "modifyphonelenleast20";
  if (Utf8Length(typed.address) > kAddressMaxLength) return "modifyaddrlenleast50";
  size_t name = Utf8Length(typed.name);
  // Lengths count characters, not bytes: "abcde" (5) fails with this key, while a 15-character
  // name in multi-byte text passes.
  if (name < kUserNameMinLength || name > kUserNameMaxLength) return "modifyuselenleast4top15";
  if (!typed.email.empty() && typed.email.find('@') == std::string::npos) {
    return "modifyemailformatwrong";
  }
  if (!typed.email.empty() && UrlEncodeUtf8(typed.email).empty()) return "modifyemailformatwrong";
  return {};
}

std::string BuildUpdateUserQuery(int32_t memberID, const UserRecord& typed) {
  std::string query = "memberID=" + std::to_string(memberID);
  const std::pair<const char*, const std::string*> fields[] = {
      {"&memberAccount=", &typed.name},
      {"&phone=", &typed.phone},
      {"&email=", &typed.email},
      {"&address=", &typed.address},
  };
  for (const auto& [key, value] : fields) {
    // For memberID 7, name "anna01" and the other fields empty, the query is
    // "memberID=7&memberAccount=anna01".
    if (!value->empty()) query += key + UrlEncodeUtf8(*value);
  }
  return query;
}

int32_t ChangeUserInfo(const LoginSession& session, const UserRecord& typed,
                       const ServerAccess& server) {
  ServerOutcome outcome =
      ServerGet(server, kUpdateUserEndpoint, BuildUpdateUserQuery(session.memberID, typed));
  const Answer* answer = AsAnswer(outcome);
  // The -1 falls to the default case below, "modifyfailed".
  return answer ? answer->status : -1;
}

std::string UserInfoChangeMessageKey(int32_t code) {
  switch (code) {
    case kUserInfoChanged: return "altersucc";
    case kUserNameRefused: return "usernameformaterror";
    case kUserNameTaken: return "usernamerename";
    case kEmailRefused: return "regemailformaterror";
    default: return "modifyfailed";
  }
}

}  // namespace kest
