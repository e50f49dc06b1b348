// The folder walker and its two deletion policies, on real trees: links, read-only entries,
// dot folders, special files and entries that vanish while the walk runs.

#include "platform/folder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

bool Present(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Deletes below `folder` under `keep`; true when the deletion reported a failure.
bool DeleteBelow(const std::string& folder, KeepEntry keep) {
  UniqueFd fd = OpenFolderPath(folder, false);
  EXPECT_TRUE(fd.valid());
  return DeleteTreeContent(fd.get(), keep);
}

// One entry below the walked folder "t" and what each deletion policy does with it; nothing
// outside the tree is ever touched, whatever a link points to.
TEST(FolderWalk, TheDeletionPoliciesTakeEachKindOfEntryAsTheCardWould) {
  struct Case {
    const char* name;
    std::function<void(const std::string& t, const std::string& outside)> make;
    const char* probe;     // below t: the entry that stays or goes
    bool stays_routines;   // DeleteFolderTree's policy (KeepReadOnlyFiles)
    bool stays_versions;   // the version deletion's (KeepWhatPlainDeleteKeeps)
  } cases[] = {
      {"a writable file", [](auto& t, auto&) { WriteFile(t + "/a/f.bin", "x"); }, "a/f.bin",
       false, false},
      {"a read-only file",
       [](auto& t, auto&) {
         WriteFile(t + "/a/ro.bin", "x");
         ::chmod((t + "/a/ro.bin").c_str(), 0444);
       },
       "a/ro.bin", true, true},
      {"the folder of a read-only file",
       [](auto& t, auto&) {
         WriteFile(t + "/keep/ro.bin", "x");
         ::chmod((t + "/keep/ro.bin").c_str(), 0444);
       },
       "keep", true, true},
      {"a link to a folder outside: the link goes, never what it points to",
       [](auto& t, auto& outside) {
         fs::create_directories(t);
         fs::create_directory_symlink(outside, t + "/link");
       },
       "link", false, false},
      {"a link to a read-only file",
       [](auto& t, auto& outside) {
         fs::create_directories(t);
         fs::create_symlink(outside + "/ro.txt", t + "/ro-link");
       },
       "ro-link", false, false},
      {"a dangling link",
       [](auto& t, auto&) {
         fs::create_directories(t);
         fs::create_symlink(t + "/nowhere", t + "/dangling");
       },
       "dangling", false, false},
      {"a dot folder and what it holds",
       [](auto& t, auto&) { WriteFile(t + "/.old/f.bin", "x"); }, ".old/f.bin", false, true},
      {"a dot file", [](auto& t, auto&) { WriteFile(t + "/.f", "x"); }, ".f", false, false},
      {"a named pipe",
       [](auto& t, auto&) {
         fs::create_directories(t);
         ::mkfifo((t + "/pipe").c_str(), 0644);
       },
       "pipe", false, true},
      {"an empty folder", [](auto& t, auto&) { fs::create_directories(t + "/e/f"); }, "e",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool routines : {true, false}) {
      TempDir dir("kest-walk");
      const std::string t = dir / "t";
      const std::string outside = dir / "outside";
      WriteFile(outside + "/keep.txt", "keep");
      WriteFile(outside + "/ro.txt", "ro");
      ::chmod((outside + "/ro.txt").c_str(), 0444);
      c.make(t, outside);
      EXPECT_FALSE(DeleteBelow(t, routines ? KeepReadOnlyFiles : KeepWhatPlainDeleteKeeps));
      EXPECT_EQ(Present(t + "/" + c.probe), routines ? c.stays_routines : c.stays_versions)
          << (routines ? "folder routines" : "version deletion");
      EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
      EXPECT_EQ(ReadFile(outside + "/ro.txt"), "ro");
      fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
      for (auto& e : fs::recursive_directory_iterator(dir.path())) {
        if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all,
                                             fs::perm_options::add);
      }
    }
  }
}

// What a walk visits: every entry once, links as entries (never entered), and only the folders
// that the visitor enters.
class Recorder final : public TreeVisitor {
 public:
  std::vector<std::string> seen;
  std::function<void(int parent_fd, const FolderEntry&)> on_visit;
  bool enter_dot_folders = true;
  int unreadable = 0;

  bool EnterFolder(int, const FolderEntry& folder) override {
    seen.push_back("enter:" + folder.name);
    return enter_dot_folders || folder.name[0] != '.';
  }
  void LeaveFolder(int, const FolderEntry& folder) override {
    seen.push_back("leave:" + folder.name);
  }
  void Visit(int parent_fd, const FolderEntry& entry) override {
    seen.push_back(entry.name);
    if (on_visit) on_visit(parent_fd, entry);
  }
  void Unreadable(int, const FolderEntry*) override { ++unreadable; }
};

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A deletion policy that, at "a", removes the other files of its folder behind the walk's back.
std::string g_vanishing_folder;
bool KeepNothingAndTakeTheOthersAlong(const FolderEntry& entry) {
  if (entry.name == "a") {
    for (const char* f : {"b", "c"}) ::unlink((g_vanishing_folder + "/" + f).c_str());
  }
  return false;
}

TEST(FolderWalk, EntriesThatVanishWhileTheWalkRunsArePassedOverSilently) {
  TempDir dir("kest-walk");
  for (const char* f : {"a", "b", "c", "d"}) WriteFile(dir / (std::string("t/") + f), "x");
  WriteFile(dir / "t/sub/inner", "x");
  UniqueFd fd = OpenFolderPath(dir / "t", false);
  ASSERT_TRUE(fd.valid());

  // The first of the four files visited takes the three others and the folder "sub" along
  // (unless the walk is inside "sub" already).
  Recorder walk;
  bool taken = false;
  walk.on_visit = [&](int parent_fd, const FolderEntry& entry) {
    if (taken || entry.name.size() != 1) return;
    taken = true;
    for (const char* f : {"a", "b", "c", "d"}) {
      if (entry.name != f) ::unlinkat(parent_fd, f, 0);
    }
    fs::remove_all(dir / "t/sub");
  };
  WalkTree(fd.get(), walk);
  EXPECT_EQ(walk.unreadable, 0);
  // Whatever came first: of the four, only it was visited.
  size_t files = 0;
  for (const std::string& s : walk.seen) files += s.size() == 1 ? 1 : 0;
  EXPECT_EQ(files, 1u);

  // A deletion whose entries vanish under it reports no failure.
  for (const char* f : {"a", "b", "c"}) WriteFile(dir / (std::string("t/x/") + f), "x");
  g_vanishing_folder = dir / "t/x";
  EXPECT_FALSE(DeleteTreeContent(fd.get(), KeepNothingAndTakeTheOthersAlong));
  EXPECT_FALSE(Present(dir / "t/x"));
}

TEST(FolderWalk, AWalkVisitsEachEntryOnceAndEntersOnlyRealFolders) {
  TempDir dir("kest-walk");
  WriteFile(dir / "t/a/b/c.txt", "c");
  WriteFile(dir / "t/.hidden/h.txt", "h");
  WriteFile(dir / "outside/o.txt", "o");
  fs::create_directory_symlink(dir / "outside", dir / "t/a/link");
  UniqueFd fd = OpenFolderPath(dir / "t", false);
  Recorder walk;
  walk.enter_dot_folders = false;
  WalkTree(fd.get(), walk);
  EXPECT_EQ(Sorted(walk.seen),
            Sorted({"enter:a", "enter:b", "c.txt", "leave:b", "link", "leave:a",
                    "enter:.hidden"}));  // asked, not entered, so not left

  // A folder that cannot be read is reported, not skipped silently.
  if (::geteuid() != 0) {
    ::chmod((dir / "t/a/b").c_str(), 0);
    Recorder locked;
    WalkTree(fd.get(), locked);
    EXPECT_EQ(locked.unreadable, 1);
    ::chmod((dir / "t/a/b").c_str(), 0755);
  }
}

}  // namespace
}  // namespace kest::test
