/*
 * Sends the login request and turns its answer into a result code and changes to the session.
 * Login builds the percent-encoded query and gives ServerGet a reader that fills a LoginData
 * through ReadLoginData. ReadLoginAnswer then picks the code from the outcome and that data, and
 * writes the session. Login builds an error from the outcome only when that code is
 * kLoginNoAnswer.
 */
#include "server/login.h"

#include "server/json_walk.h"
#include "server/url_encode.h"

namespace kest {

Expected<int32_t> Login(LoginSession& session, const std::string& account,
                        const std::string& password, const ServerAccess& server, JobControl* job) {
  std::string query =
      "memberAccount=" + UrlEncodeUtf8(account) + "&password=" + UrlEncodeUtf8(password);
  LoginData data;
  ServerOutcome outcome = ServerGet(server, kLoginEndpoint, query, job,
                                    [&data](json::Value& value) { ReadLoginData(value, data); });
  // kLoginNoAnswer stands for four cases: no answer, an outcome that is no Answer, the server's
  // own -1, and a success without a data object. Every other code, such as 4000 for a wrong
  // password, comes back as a value, not an error.
  const int32_t code = ReadLoginAnswer(session, outcome, data);
  if (code != kLoginNoAnswer) return code;
  std::string why = DescribeFailure(kLoginEndpoint, outcome);
  // An outcome that DescribeFailure has nothing to say about still needs a reason, so the error
  // never goes out with empty text.
  if (why.empty()) why = "/autodown/login: the answer is no login answer";
  return Error{0, std::move(why)};
}

void ReadLoginData(json::Value& data, LoginData& into) {
  // Starting over means a second reading keeps nothing of the first. object stays false unless
  // "data" is an object, because Members returns false for any other type.
  into = LoginData{};
  into.object = data.Members([&into](std::string_view key, json::Value& value) {
    if (key == "token") {
      into.token = value.String();
    } else if (key == "sns") {
      // Members hands a repeated key twice, so a second "sns" replaces the list instead of adding
      // to it. The last one wins, and the same holds for "user" below.
      into.serialNumbers.clear();
      value.Elements([&into](json::Value& sn) {
        std::string serial = sn.String();
        // Elements that are not strings read as "", so they are dropped along with empty strings.
        if (!serial.empty()) into.serialNumbers.push_back(std::move(serial));
      });
    } else if (key == "user") {
      into.user = {};
      value.Members([&into](std::string_view field, json::Value& member) {
        LoginData::User& user = into.user;
        if (field == "memberID") {
          // Int gives 0 for a non-integer, a fraction or a value outside the int32 range, so such
          // a memberID reads as 0.
          user.memberID = member.Int();
        } else if (field == "identity") {
          user.identity = member.Int();
        } else if (field == "memberAccount") {
          user.memberAccount = member.String();
        } else if (field == "address") {
          user.address = member.String();
        } else if (field == "email") {
          user.email = member.String();
        } else if (field == "phone") {
          user.phone = member.String();
        }
      });
    }
  });
}

int32_t ReadLoginAnswer(LoginSession& session, const ServerOutcome& outcome,
                        const LoginData& data) {
  // Without an answer the session is left as it is. Past this point, any answer that arrived
  // clears serialNumbers and identity, even one that is then refused.
  if (!AnswerArrived(outcome)) return kLoginNoAnswer;

  session.serialNumbers.clear();
  session.identity = 0;
  const Answer* answer = AsAnswer(outcome);
  if (!answer) return kLoginNoAnswer;
  // Any non-zero code returns here, so the token, memberID and currentSerial of an earlier login
  // stay.
  if (answer->status != kLoginOk) return answer->status;

  // A success without its payload is no login: reporting 0 would let the user in with no
  // token and no member, and every later request would fail in a way nobody could explain.
  if (!data.object) return kLoginNoAnswer;
  session.memberID = data.user.memberID;
  session.token = data.token;
  session.identity = data.user.identity;
  session.serialNumbers = data.serialNumbers;
  // An empty list leaves currentSerial as it was.
  if (!session.serialNumbers.empty()) session.currentSerial = session.serialNumbers.front();
  return kLoginOk;
}

}  // namespace kest
