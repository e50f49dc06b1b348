// option.ini: read, edit, read back. The input's first line is the account and its second the
// password that the user saves, its third says whether to remember them ("0": forget), and
// the rest is the file as it was before. After the save:
// - the login reads back as saved (line breaks inside a value turned into blanks);
// - the server settings read as before;
// - every line that has nothing to do with the login keys stays byte for byte, in its place;
// - saving the same again changes nothing.

#include "platform/text.h"
#include "settings/option_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A typed value: no NUL (neither the window's fields nor the command line carry one), line
// breaks as the editor writes them, and far fewer than the 259 characters the reader keeps.
std::string Typed(std::string_view line) {
  std::string value(line.substr(0, 200));
  std::erase(value, '\0');
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return value;
}

// The lines of a text: split at "\n", a last line end ending the last line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) lines.push_back(kest::fuzz::TakeLine(text));
  return lines;
}

// Lines the edit may touch: anything that mentions the section or one of its keys.
bool MayBeEdited(std::string_view line) {
  std::string lower = kest::ToLowerAscii(line);
  for (const char* word : {"helper", "remember", "username", "password"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// A byte order mark in front belongs to the file, not to its first line.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::vector<std::string_view> Untouchable(std::string_view text) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::vector<std::string_view> kept;
  for (std::string_view line : Lines(text)) {
    if (!MayBeEdited(line)) kept.push_back(line);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  static const std::string path = fuzz::ScratchFolder() + "/option.ini";
  std::string_view input = fuzz::AsText(data, size);
  const std::string account = Typed(fuzz::TakeLine(input));
  const std::string password = Typed(fuzz::TakeLine(input));
  const bool remember = fuzz::TakeLine(input) != "0";
  const std::string_view before = input;

  if (!fuzz::WriteWholeFile(path, before)) return 0;
  SetOptionFilePath(path);  // also forgets the cached server address
  std::string old_account;
  std::string old_password;
  LoadLoginOptions(old_account, old_password);
  const std::string host = GetServerHost();
  const std::string url = GetServerUrl();
  FUZZ_CHECK(!Trim(host).empty() && !Trim(url).empty());

  FUZZ_CHECK(SaveLoginOptions(remember, account, password));
  std::string after;
  FUZZ_CHECK(fuzz::ReadWholeFile(path, after));

  SetOptionFilePath(path);
  std::string read_account = "stale";
  std::string read_password = "stale";
  FUZZ_CHECK(LoadLoginOptions(read_account, read_password) == remember);
  if (remember) {
    FUZZ_CHECK(read_account == account);
    FUZZ_CHECK(read_password == password);
  } else {
    FUZZ_CHECK(read_account.empty() && read_password.empty());
  }
  FUZZ_CHECK(GetServerHost() == host);
  FUZZ_CHECK(GetServerUrl() == url);

  FUZZ_CHECK(before.starts_with(kBom) == after.starts_with(kBom));
  // A line that gained a line end (the last one, when keys were added after it) may end in
  // the file's "\r" now.
  std::vector<std::string_view> kept_before = Untouchable(before);
  std::vector<std::string_view> kept_after = Untouchable(after);
  FUZZ_CHECK(kept_before.size() == kept_after.size());
  for (size_t i = 0; i < kept_before.size(); ++i) {
    std::string_view was = kept_before[i];
    std::string_view is = kept_after[i];
    bool gained_end = !before.empty() && before.back() != '\n' && i + 1 == kept_before.size() &&
                      before.ends_with(was) && is.size() == was.size() + 1 &&
                      is.starts_with(was) && is.back() == '\r';
    FUZZ_CHECK(is == was || gained_end);
  }

  FUZZ_CHECK(SaveLoginOptions(remember, account, password));
  std::string again;
  FUZZ_CHECK(fuzz::ReadWholeFile(path, again));
  FUZZ_CHECK(again == after);
  return 0;
}
