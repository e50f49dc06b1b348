#pragma once
// The login request: fills the login session from the server's answer.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/job_control.h"
#include "server/login_session.h"
#include "server/server_get.h"

namespace kest {

// Result codes of Login (the server's "code", passed on unchanged, plus our own -1).
inline constexpr int32_t kLoginOk = 0;
inline constexpr int32_t kLoginNoAnswer = -1;       // no usable answer (or the server's -1)
inline constexpr int32_t kLoginSerialError = -2;    // account does not match its scanners
inline constexpr int32_t kLoginWrongPassword = 4000;
inline constexpr int32_t kLoginServerBusy = 50000;  // shown like a failed connection

// Sends "/autodown/login?" with the account and password percent-encoded and returns the
// answer's code, or an error when no usable login answer came (no answer, no JSON, the
// server's -1, a success without its "data"), saying which request failed and why;
// `.value_or(kLoginNoAnswer)` gives the code the window shows.
//
// Session effects: on no answer, none. Once an answer has arrived (even one that does not
// parse): serialNumbers emptied and identity 0. With code 0 and a "data" object: memberID,
// token, identity and the serial numbers from the answer, and currentSerial set to the first
// serial number (kept as it was when the list is empty). With another code nothing else
// changes, so the token and memberID of an earlier login stay. `account` and `password` of the
// session are not touched: the caller stores them after a successful login. A stop of `job`
// ends the request at once, as no answer.
Expected<int32_t> Login(LoginSession& session, const std::string& account,
                        const std::string& password, const ServerAccess& server,
                        JobControl* job = nullptr);

// What the login answer's "data" holds (also the user page's record: account/user_info.h).
struct LoginData {
  bool object = false;  // "data" is an object: without one, a success is no login
  std::string token;
  std::vector<std::string> serialNumbers;  // the strings of "sns" that are not empty
  struct User {
    int32_t memberID = 0;
    int32_t identity = 0;
    std::string memberAccount, address, email, phone;
  } user;
};

// Reads the login answer's "data" (the login request's DataReader): `into` starts over.
void ReadLoginData(json::Value& data, LoginData& into);

// Login's reading of the answer: the result and the session effects above, for an outcome of
// the login request and what its "data" held.
int32_t ReadLoginAnswer(LoginSession& session, const ServerOutcome& outcome,
                        const LoginData& data);

}  // namespace kest
