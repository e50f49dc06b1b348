#pragma once
// Writing below one output folder and nowhere else. Every folder below the root is entered
// with O_NOFOLLOW and every file is created with O_EXCL | O_NOFOLLOW, relative to the folder
// that holds it: a symbolic link in the output folder (left there, or planted by an earlier
// item) is never followed, and paths of any total length work because no call ever sees more
// than one component.
//
// Small files are what a package is made of (20,000 of 4 KiB in one car kind), so the tree
// keeps the folders of the last path it wrote into open: the next file in the same folder
// costs one open, and one in a sibling folder opens only what differs. A folder is made only
// when opening it finds none, and an existing file is deleted only when creating the new one
// finds it there.

#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "platform/expected.h"

namespace kest {

class OutputTree final {
 public:
  // Opens `folder`, creating it and its missing parents.
  static Expected<OutputTree> Open(const std::string& folder);

  // Creates (when missing) and opens the folders parts[0] / ... / parts[count - 1] below the
  // root, and keeps them open for the next call. The descriptor of the last (owned by the
  // tree, valid until the next call), or -1 when one of them cannot be made or is not a real
  // folder (a link, a file).
  int MakeFolders(const std::vector<std::string>& parts, size_t count);

  enum class FileResult { Opened, CannotDelete, CannotOpen };
  // Creates the file at `parts` for writing; whatever file or link is there is removed first
  // (a read-only file included: removing needs only the folder's permission). Its folders
  // are made first. A folder at that place gives CannotDelete.
  FileResult CreateFile(const std::vector<std::string>& parts, UniqueFd* file);

  int root_fd() const { return root_.get(); }

 private:
  explicit OutputTree(UniqueFd root) : root_(std::move(root)) {}
  UniqueFd root_;
  // The folders of the last path, open: open_[i] is parts[0] / ... / parts[i].
  std::vector<std::string> open_names_;
  std::vector<UniqueFd> open_;
};

}  // namespace kest
