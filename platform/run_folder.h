#pragma once
// A folder of one job's own in the user's temporary folder, for what the job stages there
// (unpacked packages, downloads). Two jobs never share one, whether they run in one process
// or in two, and a folder whose job ended without removing it (the process was killed, the
// machine went down) is removed by the next job that makes one.
//
// The folder is "<TempFolder()><prefix>-<pid>-<six random characters>/", readable by its owner
// only. While it is in use its file ".lock" is held with flock(2): the kernel drops that lock
// when the process ends in any way, so "nobody holds the lock and the process of the name no
// longer runs" means abandoned. (The process test alone would keep a folder whose process id
// was reused; the lock alone would remove a folder whose job is just making its lock file.)

#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/unique_fd.h"

namespace kest::platform {

class RunFolder final {
 public:
  // Removes the abandoned folders of `prefix` (RemoveAbandonedRunFolders), then makes and
  // holds a new one. `prefix` is a plain name without "-". Fails with UserTempFolder()'s
  // error when the user has no temporary folder of their own.
  static Expected<RunFolder> Make(std::string_view prefix);

  RunFolder() = default;
  ~RunFolder() { Remove(); }
  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&& other) noexcept;
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // The folder with a trailing "/"; empty when none is held.
  const std::string& path() const { return path_; }
  // Deletes the folder with everything in it (read-only files too) and lets it go.
  void Remove();

 private:
  std::string path_;
  UniqueFd lock_;
};

// Deletes every "<prefix>-<pid>-<random>" folder of the temporary folder whose lock nobody
// holds and whose process no longer runs. Entries that are no real folder of this user, or
// that do not have the form of the name, are left alone.
void RemoveAbandonedRunFolders(std::string_view prefix);

// The process id in a folder name "<prefix>-<pid>-<random>": decimal digits only, from 1 to
// the largest pid_t, and something after the second "-". 0 for a name of another form.
pid_t ProcessOfRunFolderName(std::string_view name, std::string_view prefix);

}  // namespace kest::platform
