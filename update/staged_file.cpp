#include "update/staged_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/card_path.h"
#include "install/folder_tree.h"
#include "card/item_path.h"
#include "platform/folder_walk.h"

namespace kest {

bool IsRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string PrepareStagedFile(const std::string& root, const std::vector<std::string>& parts) {
  if (parts.empty() || !IsRealFolder(root)) return {};
  std::string path = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!IsPlainFileName(parts[i])) return {};
    // Into what the staged tree holds under that name in any letter case: the card would take
    // two spellings for one name.
    const bool last = i + 1 == parts.size();
    path = JoinPath(path, FindEntryIgnoringCase(path, parts[i], last ? EntryKind::kAny
                                                                     : EntryKind::kFolder)
                              .value_or(parts[i]));
    struct stat st {};
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (last) {
      if (exists && S_ISDIR(st.st_mode)) return {};
      if (exists && ::unlink(path.c_str()) != 0) return {};
      return path;
    }
    if (!exists) {
      if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return {};
      if (!IsRealFolder(path)) return {};
    } else if (!S_ISDIR(st.st_mode)) {
      return {};
    }
  }
  return {};
}

bool DeleteStagedTree(const std::string& folder) {
  std::string real = folder;
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  // A link in place of the folder: DeleteFolderTree does not enter it, and neither does this.
  // Read-only files go too, in the same pass: one lstat and one unlink a file.
  if (IsRealFolder(real)) {
    UniqueFd fd = OpenFolderPath(real, false);
    if (fd.valid()) DeleteTreeContent(fd.get(), KeepNothing);
  }
  return DeleteFolderTree(folder).ok();
}

}  // namespace kest
