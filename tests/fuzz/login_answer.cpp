// The login answer, read into a session that an earlier login filled.

#include "server/login.h"
#include "tests/fuzz/json_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  LoginData read;
  std::optional<Json::Value> root;
  ServerOutcome outcome = fuzz::AnswerOf(
      data, size, kLoginEndpoint, [&read](json::Value& value) { ReadLoginData(value, read); },
      &root);
  const Answer* answer = AsAnswer(outcome);

  LoginSession session;
  session.token = "earlier-token";
  session.memberID = 7;
  session.identity = LoginSession::kDealer;
  session.serialNumbers = {"SN-EARLIER"};
  session.currentSerial = "SN-EARLIER";
  const LoginSession before = session;

  int32_t code = ReadLoginAnswer(session, outcome, read);
  if (code == kLoginOk) {
    FUZZ_CHECK(answer && answer->status == 0);
    // What the answer holds, as the independent reading has it.
    const Json::Value& payload = fuzz::MemberOf(*root, "data");
    const Json::Value& user = fuzz::MemberOf(payload, "user");
    FUZZ_CHECK(session.token == fuzz::StringOf(fuzz::MemberOf(payload, "token")));
    FUZZ_CHECK(session.memberID == fuzz::IntOf(fuzz::MemberOf(user, "memberID")));
    FUZZ_CHECK(session.identity == fuzz::IntOf(fuzz::MemberOf(user, "identity")));
    std::vector<std::string> serials;
    const Json::Value& sns = fuzz::MemberOf(payload, "sns");
    if (sns.isArray()) {
      for (const Json::Value& sn : sns) {
        if (!fuzz::StringOf(sn).empty()) serials.push_back(sn.asString());
      }
    }
    FUZZ_CHECK(session.serialNumbers == serials);
    for (const std::string& serial : session.serialNumbers) FUZZ_CHECK(!serial.empty());
    FUZZ_CHECK(session.currentSerial == (session.serialNumbers.empty()
                                             ? before.currentSerial
                                             : session.serialNumbers.front()));
  } else {
    // The server's own code, or ours for an answer without its payload; the earlier token
    // and member stay, its serial numbers and role do not.
    int32_t expected = kLoginNoAnswer;
    if (answer && answer->status != 0) expected = answer->status;
    FUZZ_CHECK(code == expected);
    FUZZ_CHECK(session.token == before.token && session.memberID == before.memberID);
    FUZZ_CHECK(session.serialNumbers.empty() && session.identity == 0);
    FUZZ_CHECK(session.currentSerial == before.currentSerial);
  }
  FUZZ_CHECK(session.account == before.account && session.password == before.password);
  return 0;
}
