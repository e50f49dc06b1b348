/*
 * Decides at quit whether a waiting new copy of the executable can be put in place, and if so
 * starts the companion program detached with that copy's path. The two paths come from the
 * program's own folder and file name. The checks run in a fixed order (new copy, writable folder,
 * companion), so nothing waiting gives NoNewCopy even in a folder that cannot be written.
 */
#include "app/companion_launch.h"

#include <sys/stat.h>

#include "platform/file_io.h"
#include "platform/process.h"

namespace kest {
namespace {

bool IsFile(const std::string& path) {
  struct stat st {};
  // S_ISREG rejects a directory of the same name; stat follows symbolic links, so a link to a
  // regular file counts as a file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CompanionLaunch LaunchCompanionIfWaiting() {
  return LaunchCompanionIfWaiting(platform::ProgramPath());
}

CompanionLaunch LaunchCompanionIfWaiting(const std::string& programPath) {
  CompanionLaunch launch;
  size_t slash = programPath.rfind('/');
  // A path without a slash, or one ending in a slash such as "/opt/kest/", has no file name to
  // look for in temp/.
  if (slash == std::string::npos || slash + 1 == programPath.size()) {
    launch.outcome = CompanionLaunch::Outcome::StartFailed;
    launch.error = "the program's own path is unknown";
    return launch;
  }
  std::string folder = programPath.substr(0, slash);
  // For "/opt/kest/kest" this gives "/opt/kest/temp/kest".
  launch.newCopy = folder + "/temp/" + programPath.substr(slash + 1);
  launch.companion = folder + "/" + kCompanionFileName;
  if (!IsFile(launch.newCopy)) {
    launch.outcome = CompanionLaunch::Outcome::NoNewCopy;
    return launch;
  }
  if (!platform::CanWriteInFolder(folder)) {
    launch.outcome = CompanionLaunch::Outcome::PackageManaged;
    return launch;
  }
  if (!IsFile(launch.companion)) {
    launch.outcome = CompanionLaunch::Outcome::NoCompanion;
    return launch;
  }
  // An argument vector, not a command line: the blanks in "KEST update utility" need no quotes.
  Status started = platform::StartDetached({launch.companion, launch.newCopy});
  if (!started.ok()) {
    launch.outcome = CompanionLaunch::Outcome::StartFailed;
    launch.error = started.error().message;
    return launch;
  }
  launch.outcome = CompanionLaunch::Outcome::Started;
  return launch;
}

}  // namespace kest
