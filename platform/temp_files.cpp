#include "platform/temp_files.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/owner_check.h"

namespace kest::platform {

namespace {

// The message of a temporary folder that cannot be used, with what the user can do about it.
Error Unusable(const std::string& problem) {
  return Error{0, "The temporary folder cannot be used: " + problem +
                      ". Remove or repair it, or set TMPDIR to a folder of your own."};
}

}  // namespace

Expected<std::string> UserTempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string base = "/tmp";
  struct stat st {};
  if (env && *env && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
    base = env;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // A folder of the user's own that nobody else may write: used as it is.
    if (protocol::PrivateFolderProblem(base, base).empty() &&
        protocol::SafeParentProblem(base).empty()) {
      return base == "/" ? base : base + "/";
    }
  }
  // A shared folder (/tmp): our own folder inside it, which nobody else may rename away.
  if (std::string problem = protocol::SafeParentProblem(base); !problem.empty()) {
    return Unusable(problem);
  }
  std::string folder = (base == "/" ? "" : base) + "/kest-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  if (std::string problem = protocol::PrivateFolderProblem(folder, "the folder " + folder);
      !problem.empty()) {
    return Unusable(problem);
  }
  return folder + "/";
}

std::string TempFolder() {
  Expected<std::string> folder = UserTempFolder();
  return folder ? *folder : std::string();
}

std::string CreateUniqueTempFile(const std::string& folder, std::string_view prefix) {
  if (folder.empty()) return {};
  std::string path = folder;
  if (path.back() != '/') path += '/';
  for (char c : prefix.substr(0, 3)) path += c == '/' ? '_' : c;  // the name stays in `folder`
  path += "XXXXXX.tmp";
  int fd = ::mkostemps(path.data(), 4, O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  return path;
}

}  // namespace kest::platform
