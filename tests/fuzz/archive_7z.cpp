// The 7z route through the real archive library: an archive made from the input (names, kinds,
// links and contents the fuzzer chooses, with right checksums: seven_zip_writer.h), listed as
// a container's members are listed, then unpacked into a folder as a package is.
//
// Input: per item a line "<kind><name>" (kind f a file, d a folder, l a Unix symbolic link, r
// a reparse point), and for f, l and r a line with its content (a link's target).
//
// What must hold: the listing gives every item with its kind; an archive with a path that is
// absolute or climbs out is refused with nothing written; nothing is ever written beside the
// output folder, and nothing in it is a link (a link's item becomes a plain file or is
// refused); a file with a plain name of its own holds its content after a good extraction.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "card/item_path.h"
#include "install/extract.h"
#include "resources/embedded_files.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/seven_zip_writer.h"

namespace {

using kest::fuzz::SevenZipItem;

constexpr uint32_t kFolder = 0x10, kNormal = 0x80, kReparse = 0x400, kUnix = 0x8000;
constexpr size_t kMaxItems = 16;

std::vector<SevenZipItem> ItemsOf(std::string_view text) {
  std::vector<SevenZipItem> items;
  while (!text.empty() && items.size() < kMaxItems) {
    std::string_view line = kest::fuzz::TakeLine(text);
    if (line.empty()) continue;
    SevenZipItem item{std::string(line.substr(1)), {}, kNormal};
    // The format ends a name at a zero character: a name cannot hold one.
    std::replace(item.name.begin(), item.name.end(), '\0', '_');
    switch (line[0]) {
      case 'd': item.folder = true; item.attributes = kFolder; break;
      case 'l': item.attributes = kUnix | (0120777u << 16); break;
      case 'r': item.attributes = kReparse | kNormal; break;
      case 'f': break;
      default: continue;
    }
    if (!item.folder) item.content = std::string(kest::fuzz::TakeLine(text));
    items.push_back(std::move(item));
  }
  return items;
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// Every entry below `folder` is a folder or a regular file: no link, nothing else.
void CheckOnlyFilesAndFolders(const std::string& folder) {
  for (const std::string& name : kest::fuzz::FolderNames(folder)) {
    struct stat st {};
    const std::string path = folder + "/" + name;
    FUZZ_CHECK(::lstat(path.c_str(), &st) == 0);
    FUZZ_CHECK(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
    if (S_ISDIR(st.st_mode)) CheckOnlyFilesAndFolders(path);
  }
}

const std::string& Scratch() {
  static const std::string scratch = [] {
    const std::string made = kest::fuzz::ScratchFolder() + "/archive_7z";
    ::mkdir(made.c_str(), 0700);
    ::mkdir((made + "/tmp").c_str(), 0700);
    ::setenv("TMPDIR", (made + "/tmp").c_str(), 1);  // where the library file is written
    kest::ExtractEmbeddedFiles();
    return made;
  }();
  return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  const std::string& scratch = Scratch();
  const std::vector<SevenZipItem> items = ItemsOf(fuzz::AsText(data, size));
  if (items.empty()) return 0;
  const std::string archive = scratch + "/in.7z";
  const std::string bytes = fuzz::WriteSevenZip(items);
  if (!fuzz::WriteWholeFile(archive, bytes)) return 0;

  Expected<std::vector<ArchiveItem>> listed = ListArchive(archive, 0, bytes.size());
  FUZZ_CHECK(listed.ok());
  FUZZ_CHECK(listed->size() == items.size());
  bool all_safe = true;
  for (size_t i = 0; i < items.size(); ++i) {
    FUZZ_CHECK((*listed)[i].is_folder == items[i].folder);
    FUZZ_CHECK((*listed)[i].is_link == (items[i].attributes != kNormal &&
                                        items[i].attributes != kFolder));
    all_safe = all_safe && IsSafeItemPath((*listed)[i].path);
  }

  const std::string box = scratch + "/box";
  ::mkdir(box.c_str(), 0700);
  fuzz::EmptyFolder(box);
  ::mkdir((box + "/beside").c_str(), 0700);
  FUZZ_CHECK(fuzz::WriteWholeFile(box + "/beside/keep", "keep"));
  JobControl job;
  const bool extracted =
      Extract7ZWithLibrary(archive, box + "/out", job, DiscardUnpackOutput()).ok();

  std::string kept;
  FUZZ_CHECK(fuzz::ReadWholeFile(box + "/beside/keep", kept) && kept == "keep");
  FUZZ_CHECK(fuzz::FolderNames(box + "/beside") == std::vector<std::string>{"keep"});
  const std::vector<std::string> in_box = fuzz::FolderNames(box);
  FUZZ_CHECK(in_box == std::vector<std::string>{"beside"} ||
             in_box == (std::vector<std::string>{"beside", "out"}));
  if (!all_safe) {
    FUZZ_CHECK(!extracted);
    FUZZ_CHECK(fuzz::FolderNames(box + "/out").empty());
    return 0;
  }
  CheckOnlyFilesAndFolders(box + "/out");
  if (!extracted) return 0;
  // A plain name no other item uses, not even as a folder above itself.
  auto alone = [&](const std::string& name) {
    int uses = 0;
    for (const SevenZipItem& item : items) {
      if (item.name == name) ++uses;
      if (item.name.rfind(name + "/", 0) == 0 || item.name.rfind(name + "\\", 0) == 0) return false;
    }
    return uses == 1;
  };
  for (const SevenZipItem& item : items) {
    if (item.folder || item.attributes != kNormal || !IsPlainName(item.name)) continue;
    if (!alone(item.name)) continue;
    std::string content;
    FUZZ_CHECK(fuzz::ReadWholeFile(box + "/out/" + item.name, content));
    FUZZ_CHECK(content == item.content);
  }
  return 0;
}
