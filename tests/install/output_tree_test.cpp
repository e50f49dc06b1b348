// The output tree that unpacking writes through: with the folders of the last path kept open,
// files land where their paths say whatever order the paths come in, an existing file is
// replaced, and nothing in the way (a folder, a link) is written through or removed.

#include "install/output_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "card/item_path.h"
#include "platform/file_io.h"
#include "tests/support/temp_dir.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

TEST(OutputTree, FilesLandWhereTheirPathsSayInAnyOrder) {
  test::TempDir out("kest-output-tree");
  test::TempDir outside("kest-outside");
  test::WriteFile(out / "a/b/old.txt", "an earlier package's");
  fs::create_directory_symlink(outside.path(), out / "link");
  fs::create_directories(out / "a/folder");
  Expected<OutputTree> tree = OutputTree::Open(out.path());
  ASSERT_TRUE(tree.ok());

  const struct {
    const char* path;
    OutputTree::FileResult result;
  } items[] = {
      {"a/b/c/one.txt", OutputTree::FileResult::Opened},
      {"a/b/c/two.txt", OutputTree::FileResult::Opened},    // the same folder
      {"a/d/three.txt", OutputTree::FileResult::Opened},    // a sibling of an open one
      {"a/b/old.txt", OutputTree::FileResult::Opened},      // back up, over a file
      {"x/y/z/deep.txt", OutputTree::FileResult::Opened},   // another branch
      {"top.txt", OutputTree::FileResult::Opened},          // the root itself
      {"a/b/c/one.txt", OutputTree::FileResult::Opened},    // again: replaced
      {"link/escape.txt", OutputTree::FileResult::CannotOpen},  // never through a link
      {"a/folder", OutputTree::FileResult::CannotDelete},   // a folder stays
      {"a/b/c/four.txt", OutputTree::FileResult::Opened},
  };
  for (const auto& item : items) {
    SCOPED_TRACE(item.path);
    UniqueFd file;
    ASSERT_EQ(tree.value().CreateFile(SplitItemPath(item.path), &file), item.result);
    if (item.result == OutputTree::FileResult::Opened) {
      const std::string text = std::string("now ") + item.path;
      ASSERT_TRUE(platform::WriteAll(file.get(), text));
    }
  }
  for (const char* path : {"a/b/c/one.txt", "a/b/c/two.txt", "a/d/three.txt", "a/b/old.txt",
                           "x/y/z/deep.txt", "top.txt", "a/b/c/four.txt"}) {
    EXPECT_EQ(test::ReadFile(out / path), std::string("now ") + path) << path;
  }
  EXPECT_TRUE(fs::is_directory(out / "a/folder"));
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
}  // namespace kest
