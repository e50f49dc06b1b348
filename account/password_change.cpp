/*
 * Checks a password change locally, sends it to the server as a member change or a dealer reset,
 * and turns the answer code into a message key. CheckPasswordChange runs first; the query builders
 * percent-encode each value; the two request functions reduce the server outcome to a status
 * through StatusOf. When no answer came, StatusOf gives -1, and the message-key functions map that
 * to their default key.
 */
#include "account/password_change.h"

#include "platform/text.h"
#include "server/endpoints.h"
#include "server/server_get.h"
#include "server/url_encode.h"

namespace kest {

namespace {

// Gives -1 when the outcome holds no answer; no case in either message-key switch matches -1, so
// it reaches "altercodefail".
int32_t StatusOf(const ServerOutcome& outcome) {
  const Answer* answer = AsAnswer(outcome);
  return answer ? answer->status : -1;
}

}  // namespace

std::string CheckPasswordChange(const LoginSession& session, const PasswordChangeInput& input) {
  // The old-password check runs first, so a wrong old password is reported even when the new one
  // is also too short.
  if (input.oldPassword != session.password) return "regpasswdwrong";
  size_t length = Utf8Length(input.newPassword);
  // Both bounds are inclusive: lengths 6 and 20 pass, 5 and 21 fail.
  if (length < kPasswordMinLength || length > kPasswordMaxLength) return "passwordlenleast6top20";
  if (input.newPassword != input.confirmation) return "altercodenotequal";
  if (session.IsDealer()) {
    // This is reached only after the old password has matched the session's, so it fails only when
    // the session's password is empty too.
    if (input.oldPassword.empty()) return "inputdealercode";
  } else if (input.oldPassword == input.newPassword) {
    return "newoldpasswordsame";
  }
  return {};
}

std::string BuildMemberPasswordQuery(int32_t memberID, const std::string& newPassword,
                                     const std::string& oldPassword) {
  // The new password goes before the old one. For example, member 12 with new password "a&b" gives
  // "memberID=12&password=a%26b&oldPassword=…".
  return "memberID=" + std::to_string(memberID) + "&password=" + UrlEncodeUtf8(newPassword) +
         "&oldPassword=" + UrlEncodeUtf8(oldPassword);
}

std::string BuildDealerResetQuery(int32_t memberID, const std::string& serial) {
  return "memberID=" + std::to_string(memberID) + "&sn=" + UrlEncodeUtf8(serial);
}

int32_t ChangeMemberPassword(const LoginSession& session, const std::string& newPassword,
                             const std::string& oldPassword, const ServerAccess& server) {
  return StatusOf(ServerGet(server, kResetPasswordEndpoint,
                            BuildMemberPasswordQuery(session.memberID, newPassword, oldPassword)));
}

int32_t ResetPasswordByDealer(const LoginSession& session, const std::string& serial,
                              const ServerAccess& server) {
  return StatusOf(ServerGet(server, kResetPasswordByTraderEndpoint,
                            BuildDealerResetQuery(session.memberID, serial)));
}

// Both 4007 and 4008 mean a wrong old password here.
std::string MemberPasswordMessageKey(int32_t code) {
  switch (code) {
    case 0: return "altercodesucc";
    case 4007:
    case 4008: return "regpasswdwrong";
    case 4009: return "passwoldformaterror";
    default: return "altercodefail";
  }
}

std::string DealerResetMessageKey(int32_t code) {
  switch (code) {
    case 0: return "altercodesucc";
    case 3007: return "equipmenterror";
    case 4007: return "userwrong";
    case 4008: return "dealercodeerror";
    case 4009: return "passwoldformaterror";
    case 4055: return "usernotdealer";
    default: return "altercodefail";
  }
}

}  // namespace kest
