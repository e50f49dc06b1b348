#pragma once
// The application object: the process-wide state that pages, engines and the command-line front
// end reach through it. The window program's QApplication and the `kest` command both use the
// one instance that TheApp() returns.

#include "server/login_session.h"
#include "server/server_access.h"

namespace kest {

class CKestHelperApp final {
 public:
  LoginSession session;
  // Where the window's requests go and when they give up: the server of option.ini
  // (PrepareStartUp) and the program's limits. Pages hand it to every job and request.
  ServerAccess server;
};

CKestHelperApp& TheApp();

}  // namespace kest
