// A package container, installed as the update run installs a downloaded package, and checked
// against a reading of the format written apart from the program's:
//
//   [member data][directory: one 32-byte entry per member][trailer: 40 bytes]
//
// numbers decimal ASCII after leading blanks; trailer bytes 0-7 the directory's size; entry
// bytes 0-8 the member's size, 9-31 its name (leading blanks skipped, up to a zero byte);
// members one after the other from offset 0. A container whose members do not fit before the
// directory, or that names a member with anything but a plain file name, is refused before
// anything is written; a member without a name and "upbase.exe" are skipped; every other
// member becomes a file.
//
// Inputs that begin with "7z" or hold ".7z" are passed over: those go to the 7-Zip library or
// tool, whose reading is 7-Zip's, and a tool process per input would cut the rate a
// hundredfold. The item names inside archives are the path checks' target (paths.cpp).

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <sys/stat.h>

#include "install/package_install.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using Files = std::map<std::string, std::string>;

constexpr std::string_view kBlanks = " \t\n\v\f\r";

// A number field: blanks, then the digits up to the first other byte; no digits read 0. Put
// with the standard library rather than as the program's loop, so that the two may differ.
uint64_t Decimal(std::string_view field) {
  const size_t start = std::min(field.find_first_not_of(kBlanks), field.size());
  uint64_t value = 0;
  std::from_chars(field.data() + start, field.data() + field.size(), value);  // 9 digits at most
  return value;
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The files a sound container installs, or nothing for one that is refused whole.
std::optional<Files> ExpectedFiles(std::string_view package) {
  const uint64_t length = package.size();
  if (length < 72) return std::nullopt;
  uint64_t directory = Decimal(package.substr(length - 40, 8));
  if (directory < 32 || directory % 32 != 0 || directory > length - 40) return std::nullopt;
  const uint64_t start = length - 40 - directory;
  Files files;
  uint64_t offset = 0;
  for (uint64_t entry = start; entry < length - 40; entry += 32) {
    uint64_t size = Decimal(package.substr(entry, 9));
    std::string_view name = package.substr(entry + 9, 23);
    name = name.substr(0, name.find('\0'));
    name.remove_prefix(std::min(name.find_first_not_of(kBlanks), name.size()));
    if (size > start - offset) return std::nullopt;
    if (!name.empty() && name != "upbase.exe") {
      if (!IsPlainName(name)) return std::nullopt;
      files[std::string(name)] = package.substr(offset, size);
    }
    offset += size;
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::string_view package = fuzz::AsText(data, size);
  if (package.starts_with("7z") || package.find(".7z") != std::string_view::npos) return 0;

  static const std::string folder = fuzz::ScratchFolder() + "/container";
  static const std::string package_path = folder + "/package";
  static const std::string out = folder + "/out";
  ::mkdir(folder.c_str(), 0700);
  fuzz::EmptyFolder(folder);
  FUZZ_CHECK(fuzz::WriteWholeFile(package_path, package));
  FUZZ_CHECK(::mkdir(out.c_str(), 0700) == 0);

  JobControl job;
  const bool installed = Install7Z(package_path, out, job).ok();

  // Nothing lands beside the output folder.
  FUZZ_CHECK(fuzz::FolderNames(folder) == (std::vector<std::string>{"out", "package"}));
  std::optional<Files> expected = ExpectedFiles(package);
  FUZZ_CHECK(installed == expected.has_value());
  Files written;
  for (const std::string& name : fuzz::FolderNames(out)) {
    struct stat st {};
    FUZZ_CHECK(::lstat((out + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode));
    FUZZ_CHECK(fuzz::ReadWholeFile(out + "/" + name, written[name]));
  }
  FUZZ_CHECK(written == expected.value_or(Files{}));
  return 0;
}
