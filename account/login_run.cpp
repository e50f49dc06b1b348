#include "account/login_run.h"

#include "platform/text.h"
#include "server/login.h"
#include "settings/language_table.h"
#include "settings/option_file.h"
#include "server/package_languages.h"

namespace kest {

std::string LoginFailureText(int32_t code) {
  switch (code) {
    case kLoginWrongPassword: return GetLangString("wronguserpassword");
    case kLoginServerBusy:
    case kLoginNoAnswer: return GetLangString("unconnecttoservice");
    case kLoginSerialError: return GetLangString("snserror");
    default: return Format("%s ,code = %d", GetLangString("unknownerror").c_str(), code);
  }
}

Status RunLogin(LoginSession& session, const LoginInput& input, LoginReporter& reporter,
                JobControl* job) {
  const auto failed = [&reporter](const std::string& message) -> Status {
    if (!message.empty()) reporter.ShowMessage(message);
    reporter.LoginFailed();
    return Error{0, message};
  };
  if (input.account.empty()) return failed(GetLangString("usernamewrong"));
  // Saved before the request, whatever its outcome: the user asked for it with the click.
  SaveLoginOptions(input.remember, input.account, input.password);
  const int32_t code =
      Login(session, input.account, input.password, input.server, job).value_or(kLoginNoAnswer);
  if (job && job->StopRequested()) return failed("");  // nobody is waiting for its message
  if (code != kLoginOk) return failed(LoginFailureText(code));
  session.account = input.account;
  session.password = input.password;
  // Without the list the language boxes keep what they had; the login stands.
  static_cast<void>(FetchServerLanguages(session, input.server, job));
  reporter.LoginSucceeded();
  return Ok();
}

}  // namespace kest
