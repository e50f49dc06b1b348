// The member's contact details, read from the login answer the user page asks for, and the
// change the page builds from them.

#include "account/user_info.h"
#include "tests/fuzz/json_answer.h"

namespace {

bool IsEncodedValue(std::string_view value) {
  for (char c : value) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!plain && c != '%') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  LoginData read;
  ServerOutcome outcome = fuzz::AnswerOf(
      data, size, kLoginEndpoint, [&read](json::Value& value) { ReadLoginData(value, read); });
  const Answer* answer = AsAnswer(outcome);

  LoginSession session;
  session.memberID = 7;
  const UserRecord earlier{"earlier", "0123", "a@b.c", "street"};
  UserRecord record = earlier;
  bool filled = ReadUserRecord(outcome, read, session, record);
  FUZZ_CHECK(filled == (answer && answer->status == 0));
  if (!filled) FUZZ_CHECK(record == earlier && session.memberID == 7);

  // The page checks what it shows before it sends a change (lengths of any bytes) ...
  CheckUserInfoChange(record);
  // ... and every value of the change is percent-encoded: no field adds a parameter.
  const std::string query = BuildUpdateUserQuery(session.memberID, record);
  std::string_view rest = query;
  size_t amp = rest.find('&');
  FUZZ_CHECK(rest.substr(0, amp) == "memberID=" + std::to_string(session.memberID));
  while (amp != std::string_view::npos) {
    rest.remove_prefix(amp + 1);
    amp = rest.find('&');
    std::string_view field = rest.substr(0, amp);
    size_t eq = field.find('=');
    FUZZ_CHECK(eq != std::string_view::npos);
    std::string_view key = field.substr(0, eq);
    FUZZ_CHECK(key == "memberAccount" || key == "phone" || key == "email" || key == "address");
    FUZZ_CHECK(IsEncodedValue(field.substr(eq + 1)));
  }
  return 0;
}
