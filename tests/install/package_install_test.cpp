// Installing package files: 7z archives and package containers.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <thread>

#include "install/package_install.h"
#include "platform/free_space.h"
#include "tests/support/sized_mount.h"
#include "tests/install/install_test_env.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

class PackageInstallTest : public InstallTest {
 protected:
  std::string target() const { return dir_ / "KestSD"; }
  std::string package() const { return dir_ / "package.bin"; }

  Status Install() { return Install7Z(package(), target(), job_); }

  // A small 7z archive holding `path` with `content`.
  std::string ArchiveBytes(const std::string& path, const std::string& content) {
    std::string folder = dir_ / ("archive-src-" + std::to_string(++archives_));
    WriteFile(folder + "/" + path, content);
    std::string file = folder + ".7z";
    Make7z(file, folder);
    return ReadFile(file);
  }

  int archives_ = 0;
};

TEST_F(PackageInstallTest, AFileBeginningWith7zGoesToTheLibraryWhateverItsName) {
  WriteFile(package(), ArchiveBytes("CarDB/AUDI/V1.0/data.en", "audi"));
  EXPECT_TRUE(Install());
  EXPECT_EQ(ReadFile(target() + "/CarDB/AUDI/V1.0/data.en"), "audi");

  WriteFile(package(), "7z");  // two bytes: still the library's, which refuses it
  EXPECT_FALSE(Install());
}

TEST_F(PackageInstallTest, ContainerSkipsUpbaseUnpacksArchivesAndWritesTheRest) {
  std::vector<ContainerMember> members = {
      {"upbase.exe", "MZ the maker's updater"},
      {"sys_v2.7z", ArchiveBytes("sys/main.bin", "system program")},
      {"readme.txt", "plain member"},
  };
  WriteContainer(package(), members);
  ASSERT_TRUE(Install());
  EXPECT_EQ(ReadFile(target() + "/sys/main.bin"), "system program");
  EXPECT_EQ(ReadFile(target() + "/readme.txt"), "plain member");  // offsets advanced past all
  EXPECT_FALSE(Exists(target() + "/upbase.exe"));
  EXPECT_FALSE(Exists(target() + "/sys_v2.7z"));
  // The archive member went through a temporary "insub" file, which is gone again.
  for (const auto& entry : fs::directory_iterator(tmp_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("ins")) << entry.path();
  }
}

TEST_F(PackageInstallTest, ContainerFieldsMayStartWithBlanksAndMembersReplaceReadOnlyFiles) {
  WriteFile(target() + "/a.txt", "old");
  ::chmod((target() + "/a.txt").c_str(), 0444);
  ContainerOptions options;
  options.name_prefix = "  ";
  options.size_fields = {"  3", " 5"};
  options.directory_size_field = " 64";
  WriteContainer(package(), {{"a.txt", "new"}, {"b.txt", "bbbbb"}}, options);
  ASSERT_TRUE(Install());
  EXPECT_EQ(ReadFile(target() + "/a.txt"), "new");
  EXPECT_EQ(ReadFile(target() + "/b.txt"), "bbbbb");
}

TEST_F(PackageInstallTest, RefusesFilesThatAreNoSoundContainerWithNothingWritten) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string valid_tail = ContainerBytes({{"x.txt", "x"}}).substr(1);  // 72 bytes
  ContainerOptions dir40;
  dir40.directory_size_field = "40";
  ContainerOptions dir_too_big;
  dir_too_big.directory_size_field = "96";
  ContainerOptions sizes_too_big;
  sizes_too_big.size_fields = {"5", "999999"};
  const Case cases[] = {
      {"71 bytes ending in a trailer", valid_tail.substr(1)},
      {"directory size not a multiple of 32", ContainerBytes({{"x.txt", "xxxxxxxxxx"}}, dir40)},
      {"directory begins before the file", ContainerBytes({{"x.txt", "x"}}, dir_too_big)},
      {"members larger than the data part",
       ContainerBytes({{"a.txt", "aaaaa"}, {"b.txt", "bb"}}, sizes_too_big)},
      {"member name climbing out", ContainerBytes({{"ok.txt", "ok"}, {"../evil", "e"}})},
      {"member name with a folder", ContainerBytes({{"ok.txt", "ok"}, {"sub/evil", "e"}})},
      {"member name with a backslash", ContainerBytes({{"ok.txt", "ok"}, {"..\\evil", "e"}})},
      {"text file", std::string(500, 't')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(package(), c.bytes);
    EXPECT_FALSE(Install());
    EXPECT_EQ(CountEntries(target()), 0u);
    EXPECT_FALSE(Exists(dir_ / "evil"));
  }
  EXPECT_FALSE(Install7Z(dir_ / "missing", target(), job_));
}

TEST_F(PackageInstallTest, AStopRequestIsSeenBeforeEachMember) {
  WriteContainer(package(), {{"a.txt", "a"}});
  job_.Stop();
  EXPECT_FALSE(Install());
  EXPECT_FALSE(Exists(target() + "/a.txt"));
}

// A stop finishes the unpacking of an archive that the user sees installing, and ends the one
// of a package unpacked ahead for a row that will not come.
TEST_F(PackageInstallTest, AStopFinishesOrEndsAnArchiveAsAsked) {
  WriteFile(package(), ArchiveBytes("a.txt", std::string(1 << 20, 'a')));
  job_.Stop();
  const struct {
    UnpackAtStop at_stop;
    bool unpacked;
  } cases[] = {{UnpackAtStop::kFinish, true}, {UnpackAtStop::kEnd, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unpacked ? "finish" : "end");
    fs::remove_all(target());
    const Status status =
        Install7Z(package(), target(), job_, DiscardUnpackOutput(), {}, c.at_stop);
    EXPECT_EQ(status.ok(), c.unpacked);
    EXPECT_EQ(Exists(target() + "/a.txt") && ReadFile(target() + "/a.txt").size() == 1 << 20,
              c.unpacked);
  }
}

// The first member is an archive; while the tool unpacks it the user stops the update. The
// tool runs to its end, and the stop is seen before the second member.
TEST_F(PackageInstallTest, AStopBetweenMembersEndsTheInstallationThere) {
  std::string tool = dir_ / "slow-7z";
  WriteFile(tool,
            "#!/bin/sh\n"
            "touch \"$KEST_TEST_DIR/started\"\n"
            "while [ ! -e \"$KEST_TEST_DIR/go\" ]; do sleep 0.02; done\n"
            "exec " + SevenZaPath() + " \"$@\"\n");
  ::chmod(tool.c_str(), 0755);
  ::setenv("KEST_TEST_DIR", dir_.path().c_str(), 1);
  SetSevenZipExePath(tool);
  // (A container must not begin with an archive member: its first bytes would be "7z".)
  WriteContainer(package(), {{"upbase.exe", "MZ"},
                             {"first.7z", ArchiveBytes("first.txt", "first")},
                             {"second.txt", "second"}});

  auto result =
      std::async(std::launch::async, [&] { return Install7Z(package(), target(), job_); });
  for (int i = 0; i < 6000 && !Exists(dir_ / "started"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(Exists(dir_ / "started"));
  job_.Stop();
  WriteFile(dir_ / "go", "");
  ASSERT_EQ(result.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_FALSE(result.get());
  EXPECT_EQ(ReadFile(target() + "/first.txt"), "first");
  EXPECT_FALSE(Exists(target() + "/second.txt"));
}

TEST_F(PackageInstallTest, AMemberThatCannotBeWrittenOrUnpackedFailsTheInstallation) {
  fs::create_directories(target() + "/taken.txt");
  WriteContainer(package(), {{"taken.txt", "blocked by a folder"}});
  EXPECT_FALSE(Install());

  std::string payload(4096, 'p');
  std::string folder = dir_ / "damaged-src";
  WriteFile(folder + "/p.bin", payload);
  Make7z(dir_ / "damaged.7z", folder, {"-mx0"});
  DamageItemData(dir_ / "damaged.7z", payload);
  WriteContainer(package(), {{"damaged.7z", ReadFile(dir_ / "damaged.7z")}});
  EXPECT_FALSE(Install());
}

// A member's name is a path only where the member is written under it: a member without a name
// is skipped (it used to refuse the whole package), and an archive member's name only says
// that it is one ("sub/x.7z" used to refuse the package too).
TEST_F(PackageInstallTest, MemberNamesAreCheckedOnlyWhereTheyAreUsedAsPaths) {
  struct Case {
    const char* what;
    std::vector<ContainerMember> members;
    std::vector<std::string> written;  // below the target, each holding its name's last part
  };
  const Case cases[] = {
      {"a member without a name",
       {{"upbase.exe", "MZ"}, {"", "nameless"}, {"after.txt", "after.txt"}},
       {"after.txt"}},
      {"an archive member named with a folder",
       {{"upbase.exe", "MZ"}, {"sub/x.7z", ArchiveBytes("inner.txt", "inner.txt")}},
       {"inner.txt"}},
      {"an archive member named with \"..\"",
       {{"upbase.exe", "MZ"}, {"../up.7z", ArchiveBytes("a/up.txt", "up.txt")}},
       {"a/up.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target());
    WriteContainer(package(), c.members);
    EXPECT_TRUE(Install());
    for (const std::string& file : c.written) {
      EXPECT_EQ(ReadFile(target() + "/" + file), file.substr(file.rfind('/') + 1));
    }
    EXPECT_EQ(CountEntries(target()), 1u);  // nothing under an empty or a member's name
    EXPECT_FALSE(Exists(dir_ / "up.txt"));
  }
}

// Every archive inside a container is listed through the library before anything of the
// package is written: an item that climbs out, is absolute or is a link refuses the package,
// and the tool never runs. (The tool used to get them unchecked: it rewrote "../" and absolute
// paths instead of refusing them, and left a placeholder for a link before failing.)
TEST_F(PackageInstallTest, HostileArchiveMembersRefuseThePackageBeforeTheToolRuns) {
  WriteFile(dir_ / "work/sub/inner.txt", "inner");
  WriteFile(dir_ / "work/escape.txt", "escape");
  Make7zWithPaths(dir_ / "climb.7z", dir_ / "work/sub", {"inner.txt", "../escape.txt"});
  Make7zWithPaths(dir_ / "absolute.7z", dir_ / "work/sub",
                  {"inner.txt", dir_ / "work/escape.txt"});
  // A link "l" leading out, then an item "l/x" meant to land through it.
  fs::create_directories(dir_ / "links");
  fs::create_symlink("../outside", dir_ / "links/l");
  RunIn(dir_ / "links", {SevenZaPath(), "a", "-snl", dir_ / "link.7z", "l"});
  WriteFile(dir_ / "through/l/x", "pwned");
  RunIn(dir_ / "through", {SevenZaPath(), "a", dir_ / "link.7z", "l/x"});
  fs::create_directories(dir_ / "lone");
  fs::create_symlink("/etc/passwd", dir_ / "lone/passwd");
  Make7z(dir_ / "lone-link.7z", dir_ / "lone", {"-snl"});
  WriteFile(dir_ / "junk.7z", "7z but no archive at all");
  // A tool that leaves a mark when it runs.
  const std::string tool = dir_ / "marking-7z";
  WriteFile(tool, "#!/bin/sh\ntouch \"" + (dir_ / "tool-ran") + "\"\nexec " + SevenZaPath() +
                      " \"$@\"\n");
  ::chmod(tool.c_str(), 0755);
  SetSevenZipExePath(tool);
  fs::create_directories(dir_ / "outside");

  struct Case {
    const char* archive;
    std::string reason;  // in the refusal
  } cases[] = {
      {"climb.7z", "unsafe item path ../escape.txt"},
      {"absolute.7z", "unsafe item path " + (dir_ / "work/escape.txt")},
      {"link.7z", "a link among its items: l"},
      {"lone-link.7z", "a link among its items: passwd"},
      {"junk.7z", "no 7z archive the library can read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    fs::remove_all(target());
    fs::remove(dir_ / "tool-ran");
    WriteContainer(package(), {{"upbase.exe", "MZ"},
                               {"first.txt", "written before the archive"},
                               {c.archive, ReadFile(dir_ / c.archive)}});
    CollectedUnpackOutput output;
    EXPECT_FALSE(Install7Z(package(), target(), job_, output));
    EXPECT_NE(output.text().find("member " + std::string(c.archive) + ": "), std::string::npos)
        << output.text();
    EXPECT_NE(output.text().find(c.reason), std::string::npos) << output.text();
    EXPECT_EQ(CountEntries(target()), 0u);  // not even the member before it
    EXPECT_FALSE(Exists(dir_ / "tool-ran"));
    EXPECT_FALSE(Exists(dir_ / "escape.txt"));
    EXPECT_EQ(CountEntries(dir_ / "outside"), 0u);
  }
  // A sound archive member after all that: the tool unpacks it.
  fs::remove_all(target());
  WriteContainer(package(), {{"upbase.exe", "MZ"}, {"ok.7z", ArchiveBytes("ok.txt", "ok")}});
  EXPECT_TRUE(Install());
  EXPECT_TRUE(Exists(dir_ / "tool-ran"));
  EXPECT_EQ(ReadFile(target() + "/ok.txt"), "ok");
}

uint64_t GetFreeBytes(const std::string& folder) {
  return platform::FreeBytesForUser(folder).value_or(0);
}

// "not enough room in the temporary folder (needs N, has M)", final: another download of the
// same package cannot make it fit.
void ExpectNoRoomToUnpack(const Status& status) {
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is_final);
  const std::string& text = status.error().message;
  EXPECT_EQ(text.rfind("not enough room in the temporary folder (needs ", 0), 0u) << text;
  EXPECT_NE(text.find(" MiB, has "), std::string::npos) << text;
  EXPECT_EQ(text.find("errno"), std::string::npos) << text;
}

// A decompression bomb (a few KiB that unpack to 64 MiB) and a container too large by its
// members, against a temporary folder of 4 MiB: refused by what their headers and directory
// state, before a byte is written, saying how much they need and how much there is.
TEST_F(PackageInstallTest, APackageTooLargeForTheTemporaryFolderIsRefusedBeforeUnpacking) {
  SizedMount disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  WriteFile(dir_ / "bomb-src/zeros.bin", std::string(64 << 20, '\0'));
  Make7z(dir_ / "bomb.7z", dir_ / "bomb-src", {"-mx9"});
  const std::string bomb = ReadFile(dir_ / "bomb.7z");
  ASSERT_LT(bomb.size(), 64u << 10);
  const struct {
    const char* name;
    std::vector<ContainerMember> members;  // none: the bomb itself is the package
  } cases[] = {
      {"a 7z archive", {}},
      {"an archive member of a container", {{"upbase.exe", "MZ"}, {"first.txt", "fits"},
                                             {"bomb.7z", bomb}}},
      {"a file member of a container", {{"first.txt", "fits"},
                                         {"big.dat", std::string(6 << 20, 'b')}}},
  };
  const uint64_t free_before = GetFreeBytes(disk.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.members.empty()) {
      WriteFile(package(), bomb);
    } else {
      WriteContainer(package(), c.members);
    }
    const std::string stage = disk.path() + "/stage";
    ExpectNoRoomToUnpack(Install7Z(package(), stage, job_, DiscardUnpackOutput(), disk.path()));
    EXPECT_EQ(CountEntries(stage), 0u);
    EXPECT_EQ(GetFreeBytes(disk.path()), free_before);
  }
}

// The packages fit by their headers, but something else takes the temporary folder's room
// while they unpack: the library's writes and the tool end for want of room, and the reason is
// the same as a refusal's, never the tool's own text ("System ERROR: errno=28"). No member
// written half passes for a whole one.
TEST_F(PackageInstallTest, UnpackingThatRunsOutOfRoomSaysSoAsARefusalWould) {
  SizedMount disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const std::string filler = disk.path() + "/filler";
  // The library: the room goes as it begins to write its first item.
  class FillingOutput final : public UnpackOutput {
   public:
    explicit FillingOutput(std::string file) : file_(std::move(file)) {}
    void Line(std::string_view) override {
      if (!filled_) filled_ = OccupyRoom(file_, GetFreeBytes(DirOf(file_)) - (64 << 10));
    }

   private:
    static std::string DirOf(const std::string& file) { return file.substr(0, file.rfind('/')); }
    std::string file_;
    bool filled_ = false;
  } filling(filler);
  WriteFile(dir_ / "big-src/big.dat", std::string(2 << 20, 'b'));
  Make7z(dir_ / "big.7z", dir_ / "big-src", {"-mx0"});
  WriteFile(package(), ReadFile(dir_ / "big.7z"));
  ExpectNoRoomToUnpack(Install7Z(package(), disk.path() + "/lib", job_, filling));

  // The tool: the room goes just before it starts.
  fs::remove(filler);
  const std::string tool = dir_ / "filling-7z";
  WriteFile(tool, "#!/bin/sh\nfallocate -l $(( $(stat -f -c '%a*%S' \"" + disk.path() +
                      "\") - 65536 )) \"" + filler + "\"\nexec " + SevenZaPath() +
                      " \"$@\"\n");
  ::chmod(tool.c_str(), 0755);
  SetSevenZipExePath(tool);
  WriteContainer(package(), {{"upbase.exe", "MZ"}, {"big.7z", ReadFile(dir_ / "big.7z")}});
  CollectedUnpackOutput output;
  ExpectNoRoomToUnpack(Install7Z(package(), disk.path() + "/tool", job_, output, disk.path()));
  EXPECT_EQ(output.text().find("errno"), std::string::npos) << output.text();
}

TEST_F(PackageInstallTest, LargeMembersArriveWholeThroughTheBoundedCopy) {
  std::string big(40 << 20, '\0');
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
  WriteContainer(package(), {{"big.dat", big}, {"small.txt", "tail"}});
  ASSERT_TRUE(Install());
  EXPECT_EQ(ReadFile(target() + "/big.dat"), big);
  EXPECT_EQ(ReadFile(target() + "/small.txt"), "tail");
}

// `kest install PACKAGE FOLDER`.
TEST_F(PackageInstallTest, CommandLineReportsItsOutcome) {
  WriteContainer(package(), {{"a.txt", "a"}});
  std::string kest = KEST_CLI_PATH;
  EXPECT_EQ(RunIn(dir_.path(), {kest, "install", package(), target()}), 0);
  EXPECT_EQ(ReadFile(target() + "/a.txt"), "a");
  WriteFile(dir_ / "junk", std::string(100, 'j'));
  EXPECT_EQ(RunIn(dir_.path(), {kest, "install", dir_ / "junk", target()}), 1);
  EXPECT_EQ(RunIn(dir_.path(), {kest, "install", dir_ / "missing", target()}), 1);
  EXPECT_EQ(RunIn(dir_.path(), {kest, "install", package()}), 2);

  // Names that are one on a card: unpacked, and named as no card's.
  WriteContainer(package(), {{"menu.txt", "a"}, {"MENU.TXT", "b"}});
  EXPECT_EQ(RunIn(dir_.path(), {"/bin/sh", "-c", "\"$0\" install \"$1\" \"$2\" 2>errors", kest,
                                package(), dir_ / "other"}),
            1);
  const std::string errors = ReadFile(dir_ / "errors");
  EXPECT_NE(errors.find("no card can take it"), std::string::npos) << errors;
  EXPECT_NE(errors.find("menu.txt"), std::string::npos) << errors;
  EXPECT_NE(errors.find("MENU.TXT"), std::string::npos) << errors;
}

}  // namespace
}  // namespace kest::test
