#pragma once
// The launch side of self-update, called by the main window when the user has confirmed the
// quit: when a new copy of the executable waits in "<program folder>/temp/<own file name>" and
// the companion "<program folder>/tolvoHelperUpdate" is there, start the companion with the new
// copy's path as its argument and do not wait for it. The companion waits until this process
// has released "kestHelperMutex", then moves the new copy over the executable.
//
// A program folder that the user cannot write was installed by the system's package manager,
// and that is where the program is updated: the companion could not move anything there, so
// it is not started, and the window says why.

#include <string>

#include "platform/named_mutex_protocol.h"

namespace kest {

inline constexpr const char* kCompanionFileName = protocol::kCompanionFileName;

struct CompanionLaunch {
  enum class Outcome {
    Started,         // the companion runs, detached
    NoNewCopy,       // nothing waits in temp/: nothing to do
    PackageManaged,  // the program folder is not writable: the package manager updates it
    NoCompanion,     // the companion program is missing
    StartFailed,     // it could not be started; `error` says why
  };
  Outcome outcome = Outcome::NoNewCopy;
  std::string newCopy;    // "<folder>/temp/<file name>"
  std::string companion;  // "<folder>/tolvoHelperUpdate"
  std::string error;
};

// From the running executable's own path. A failure changes nothing and is only reported: the
// program ends all the same, and the new copy is tried again at the next quit.
CompanionLaunch LaunchCompanionIfWaiting();
// The same for the executable at `programPath` (tests, tools).
CompanionLaunch LaunchCompanionIfWaiting(const std::string& programPath);

}  // namespace kest
