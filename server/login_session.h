#pragma once
// The login session: one per process, held by the application object (app/kest_helper_app.h).
// Plain values without a lock, written and read on the front end's thread only: the login
// worker fills a session of its own that the window commits on its thread when the login
// succeeded, and a job takes what it needs of the session when it starts (JobSession) and
// never reads the process's session afterwards.

#include <cstdint>
#include <string>
#include <vector>

namespace kest {

struct LoginSession {
  std::string currentSerial;               // the serial number requests send ("sns=", "sn=")
  std::string account;                     // as typed at the last successful login
  std::string password;                    // as typed at the last successful login
  std::string token;                       // from the login answer
  std::string listLanguage = "en";         // "lang" of the server language list
  std::string packageLanguage = "en";      // data language of the card's packages
  int32_t identity = 0;                    // 2 = dealer
  std::vector<std::string> serialNumbers;  // from the login answer, in its order
  int32_t region = 2;
  int32_t memberID = 0;

  static constexpr int32_t kDealer = 2;
  bool IsDealer() const { return identity == kDealer; }
};

// What a job (search, run, listing) sends of the session, copied when the job starts: a login,
// another scanner or another data language chosen meanwhile does not reach a running job.
struct JobSession {
  std::string token;
  std::string serial;           // currentSerial
  int32_t region = 2;
  std::string packageLanguage;  // the data language whose files make a version installed
};

inline JobSession TakeJobSession(const LoginSession& session) {
  return {session.token, session.currentSerial, session.region, session.packageLanguage};
}

}  // namespace kest
