#pragma once
// Where a run stages its packages: a folder of the run's own (platform/run_folder.h) in the
// user's temporary folder, "KestSD-<pid>-<random>/", holding the downloaded package files and
// the staging folders "stage/" and "stage-2/" into which a package is unpacked, checked and
// completed before it is copied onto the card (a row's, and the next row's, unpacked while
// that one is copied). Two runs, in one process or in two, never share one; the run removes it
// at its end, and a folder whose run was killed goes at the next run's start.

#include <string>

namespace kest {

// The name before "-<pid>-<random>" of a run's folder.
inline constexpr const char* kRunFolderPrefix = "KestSD";

// The staging folder inside the run folder `run_folder` (which ends in "/"), with a trailing
// "/".
inline std::string StagingFolderIn(const std::string& run_folder) {
  return run_folder + "stage/";
}

// The second one, for the row unpacked while the row before it is copied onto the card.
inline std::string SecondStagingFolderIn(const std::string& run_folder) {
  return run_folder + "stage-2/";
}

}  // namespace kest
