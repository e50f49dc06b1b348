/*
 * Start-up steps that come before the main window: checking the temporary folder, filling the
 * session and server settings, and taking the single-instance mutex.
 */
#include "app/startup.h"

#include "platform/temp_files.h"
#include "resources/embedded_files.h"
#include "settings/language_table.h"
#include "settings/option_file.h"

namespace kest {

Status StartUpProblem() {
  Expected<std::string> temp = platform::UserTempFolder();
  // The error of UserTempFolder is passed through as it is.
  if (!temp) return temp.error();
  return Ok();
}

void PrepareStartUp(CKestHelperApp& app) {
  app.session.packageLanguage = "en";
  app.server.url = GetServerUrl();
  ExtractEmbeddedFiles();
  SelectUiLanguage();
}

SingleInstanceGuard::Outcome SingleInstanceGuard::Acquire() {
  switch (mutex_.Create(kMainInstanceMutex)) {
    case platform::NamedMutex::Outcome::Created: return Outcome::Running;
    case platform::NamedMutex::Outcome::AlreadyExisted: return Outcome::AnotherInstance;
    case platform::NamedMutex::Outcome::Unsafe: return Outcome::Unsafe;
    case platform::NamedMutex::Outcome::Failed: break;
  }
  // A mutex that could not be made lets the program run unguarded rather than stopping it.
  return Outcome::Unguarded;
}

}  // namespace kest
