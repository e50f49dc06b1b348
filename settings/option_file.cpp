#include "settings/option_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/desktop_folder.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace kest {
namespace {

// Buffer sizes of the private-profile reads: 260 characters for the login keys, 127 for the
// server keys, each including the terminator.
constexpr size_t kLoginValueMax = 259;
constexpr size_t kServerValueMax = 126;

constexpr const char* kFileName = "option.ini";
constexpr const char* kUserFolderName = "kest-update-utility";

std::mutex g_mutex;
std::string g_option_path;     // empty: the files of the program folder and the user
std::string g_program_folder;  // empty: the running program's own folder
std::string g_server_url;      // the cached base URL; empty until the first GetServerUrl()

// The files a key is looked up in, in order, and the one the program writes.
struct OptionFiles {
  std::vector<std::string> read;
  std::string written;
};

OptionFiles CurrentFiles() {
  std::string program;
  {
    std::lock_guard lock(g_mutex);
    if (!g_option_path.empty()) return {{g_option_path}, g_option_path};
    program = g_program_folder;
  }
  if (program.empty()) program = platform::ProgramFolder();
  std::string beside_program = program + "/" + kFileName;
  std::string user = UserOptionFilePath();
  if (platform::CanWriteInFolder(program) || user.empty()) {
    return {{beside_program}, beside_program};
  }
  return {{beside_program, user}, user};
}

std::string CurrentPath() { return CurrentFiles().written; }

// The file's text; nothing when there is no file; an error when the file cannot be used: it
// is no regular file (a folder, a FIFO that would block the read for ever, /dev/zero that
// would never end) or larger than kMaxOptionFileBytes.
Expected<std::optional<std::string>> ReadOptionText(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before we can refuse it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return ErrnoError("cannot read " + path);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ErrnoError("cannot read " + path);
  if (!S_ISREG(st.st_mode)) return Error{0, path + " is no regular file"};
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("cannot read " + path);
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > kMaxOptionFileBytes) {
      return Error{0, Format("%s is larger than %zu bytes", path.c_str(), kMaxOptionFileBytes)};
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return std::optional<std::string>(std::move(text));
}

// The text of a file that can be read; a file that cannot counts as missing (the defaults
// apply, and CheckOptionFiles() says why).
std::optional<std::string> ReadUsableText(const std::string& path) {
  Expected<std::optional<std::string>> text = ReadOptionText(path);
  return text ? *text : std::nullopt;
}

// The profile reader's rule: a value wholly inside a pair of the same quotes, "..." or '...',
// is the text between them (http="http://host:port" is http://host:port).
std::string WithoutQuotes(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// What a value is written as so that it is read back unchanged: the reader trims blanks and
// drops a pair of surrounding quotes, so a value that begins or ends with either gets a pair
// of its own.
std::string AsWritten(const std::string& value) {
  auto blank_or_quote = [](char c) {
    return c == '"' || c == '\'' || c == ' ' || (c >= '\t' && c <= '\r');
  };
  if (!value.empty() && (blank_or_quote(value.front()) || blank_or_quote(value.back()))) {
    return '"' + value + '"';
  }
  return value;
}

// Cuts to at most `max` characters, never inside a UTF-8 sequence.
std::string CutToCharacters(std::string value, size_t max) {
  size_t count = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80 && count++ == max) {
      value.resize(i);
      break;
    }
  }
  return value;
}

// ---- The file's lines, as reading and the line editor below both see them ----
//
// One reading of the lines for both: what the editor writes is what is read back. (Two
// readings of their own would see other lines in a file with a zero byte, a lone "\r" or a "["
// without "]", and a saved login would then read back as something else; fuzzing found each.)

struct Line {
  std::string text;    // without its line end
  std::string ending;  // "\n", "\r\n" or "" for a last line without one
};

// A byte order mark in front is no part of the first line.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
std::string_view WithoutBom(std::string_view text) {
  return text.substr(text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0);
}

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back({std::string(text.substr(start)), ""});
      break;
    }
    bool crlf = end > start && text[end - 1] == '\r';
    lines.push_back(
        {std::string(text.substr(start, end - start - (crlf ? 1 : 0))), crlf ? "\r\n" : "\n"});
    start = end + 1;
  }
  return lines;
}

// "[name]" → name (trimmed), else empty.
std::string SectionName(const std::string& line) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return {};
  size_t close = t.find(']');
  if (close == std::string::npos) return {};
  std::string name = Trim(std::string_view(t).substr(1, close - 1));
  return name.empty() ? std::string(" ") : name;  // "[]" is a section too, just unnamed
}

std::string KeyName(const std::string& line) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return {};
  size_t eq = t.find('=');
  if (eq == std::string::npos) return {};
  return Trim(std::string_view(t).substr(0, eq));
}

// One value of a file's text, found the way the private-profile functions find it: section and
// key ignore letter case, the first occurrence of a key wins, blanks around the value are
// dropped. Nothing when the file (its text) or the key is missing.
std::optional<std::string> ValueIn(const std::optional<std::string>& text,
                                   const std::string& section, const std::string& key) {
  if (!text) return std::nullopt;
  bool inside = false;
  for (const Line& line : SplitLines(WithoutBom(*text))) {
    std::string name = SectionName(line.text);
    if (!name.empty()) {
      inside = EqualsIgnoreCase(name, section);
    } else if (inside && EqualsIgnoreCase(KeyName(line.text), key)) {
      return WithoutQuotes(Trim(std::string_view(line.text).substr(line.text.find('=') + 1)));
    }
  }
  return std::nullopt;
}

// A login key of the text of the file the program writes them to (a copy beside a read-only
// program would otherwise outvote the user's own choice).
std::string LoginValue(const std::optional<std::string>& text, const std::string& key,
                       const std::string& fallback) {
  return CutToCharacters(ValueIn(text, "HELPER", key).value_or(fallback), kLoginValueMax);
}

// The texts of the files that keys an administrator sets come from (beside the program, then
// the user's), each read once for every key that one call looks up.
using SharedTexts = std::vector<std::optional<std::string>>;
SharedTexts ReadSharedTexts() {
  SharedTexts texts;
  for (const std::string& path : CurrentFiles().read) texts.push_back(ReadUsableText(path));
  return texts;
}

// Such a key, from the first file that has it.
std::optional<std::string> SharedValue(const SharedTexts& texts, const std::string& section,
                                       const std::string& key) {
  for (const std::optional<std::string>& text : texts) {
    if (std::optional<std::string> value = ValueIn(text, section, key)) return value;
  }
  return std::nullopt;
}

// Parses the leading integer of a value as GetPrivateProfileInt does ("12abc" is 12, "x" 0).
long LeadingInteger(const std::string& value) {
  std::string trimmed = Trim(value);
  return std::strtol(trimmed.c_str(), nullptr, 10);
}

// ---- Writing: the line editor, so that everything we do not change stays byte for byte ----

// Sets (value given) or deletes (no value) section/key among the lines, in the first section of
// that name. A set replaces the first occurrence of the key and drops later duplicates, so that
// the value read back is the one written.
void EditKey(std::vector<Line>& lines, const std::string& section, const std::string& key,
             const std::string* value, const std::string& newline) {
  size_t begin = 0;
  while (begin < lines.size() && !EqualsIgnoreCase(SectionName(lines[begin].text), section)) {
    ++begin;
  }
  if (begin == lines.size()) {
    if (!value) return;
    if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = newline;
    lines.push_back({"[" + section + "]", newline});
    lines.push_back({key + "=" + *value, newline});
    return;
  }
  size_t end = begin + 1;
  while (end < lines.size() && SectionName(lines[end].text).empty()) ++end;

  bool done = false;
  for (size_t i = begin + 1; i < end;) {
    if (!EqualsIgnoreCase(KeyName(lines[i].text), key)) {
      ++i;
    } else if (value && !done) {
      lines[i].text = key + "=" + *value;
      done = true;
      ++i;
    } else {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      --end;
    }
  }
  if (!value || done) return;
  // A new key goes after the section's last non-blank line, before the blank lines that part
  // it from the next section.
  size_t insert = end;
  while (insert > begin + 1 && Trim(lines[insert - 1].text).empty()) --insert;
  if (lines[insert - 1].ending.empty()) lines[insert - 1].ending = newline;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), {key + "=" + *value, newline});
}

}  // namespace

std::string OptionFilePath() { return CurrentPath(); }

Status CheckOptionFiles() {
  OptionFiles files = CurrentFiles();
  files.read.push_back(files.written);
  for (const std::string& path : files.read) {
    Expected<std::optional<std::string>> text = ReadOptionText(path);
    if (!text) return Error{text.error().code, text.error().message + "; the defaults apply"};
  }
  return Ok();
}

std::string UserOptionFilePath() {
  std::string config = platform::UserConfigFolder();
  if (config.empty()) return {};
  return config + "/" + kUserFolderName + "/" + kFileName;
}

void SetOptionFilePath(const std::string& path) {
  std::lock_guard lock(g_mutex);
  g_option_path = path;
  g_server_url.clear();
}

void SetOptionProgramFolder(const std::string& folder) {
  std::lock_guard lock(g_mutex);
  g_program_folder = folder;
  g_server_url.clear();
}

bool LoadLoginOptions(std::string& account, std::string& password) {
  account.clear();
  password.clear();
  const std::optional<std::string> text = ReadUsableText(CurrentPath());
  if (LeadingInteger(LoginValue(text, "remember", "0")) == 0) return false;
  account = LoginValue(text, "username", "");
  password = LoginValue(text, "password", "");
  return true;
}

namespace {

// Edits the file the program writes to with `edit` (its lines and their line ending), keeping
// every other line as it stands.
bool EditOptionFile(
    const std::function<void(std::vector<Line>& lines, const std::string& newline)>& edit) {
  std::string path = CurrentPath();
  std::lock_guard lock(g_mutex);  // one writer at a time inside the process
  // A file that cannot be read whole is not replaced: a FIFO or a device named by --config
  // stays what it is, and an administrator's oversized file is not cut down to our keys.
  Expected<std::optional<std::string>> read = ReadOptionText(path);
  if (!read) return false;
  const bool exists = read->has_value();
  const std::string text = read->value_or("");
  std::string_view bom = std::string_view(text).substr(0, text.size() - WithoutBom(text).size());
  std::vector<Line> lines = SplitLines(WithoutBom(text));
  std::string newline = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  edit(lines, newline);
  std::string out(bom);
  for (const Line& line : lines) out += line.text + line.ending;
  // The user's own folder for the file may not be there yet (a program installed for every
  // user, started for the first time).
  if (!exists) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  }
  // Mode 0600 (the file may hold a password), through a temporary file and a rename, so a
  // crash never leaves it half-written.
  return platform::ReplaceFileAtomically(path, out).ok();
}

}  // namespace

bool SaveLoginOptions(bool remember, const std::string& account, const std::string& password) {
  return EditOptionFile([&](std::vector<Line>& lines, const std::string& newline) {
    // Values are single lines: a line break inside one would forge another key.
    auto one_line = [](std::string value) {
      for (char& c : value) {
        if (c == '\r' || c == '\n') c = ' ';
      }
      return AsWritten(value);
    };
    std::string flag = remember ? "1" : "0";
    EditKey(lines, "HELPER", "remember", &flag, newline);
    if (remember) {
      std::string a = one_line(account);
      std::string p = one_line(password);
      EditKey(lines, "HELPER", "username", &a, newline);
      EditKey(lines, "HELPER", "password", &p, newline);
    } else {
      EditKey(lines, "HELPER", "username", nullptr, newline);
      EditKey(lines, "HELPER", "password", nullptr, newline);
    }
  });
}

std::optional<WindowSize> LoadWindowSize() {
  const std::optional<std::string> text = ReadUsableText(CurrentPath());  // once for both keys
  auto number = [&text](const std::string& key) -> std::optional<int> {
    std::optional<std::string> value = ValueIn(text, "WINDOW", key);
    if (!value || value->empty() || value->size() > 6) return std::nullopt;
    int n = 0;
    for (char c : *value) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    return n > 0 ? std::optional<int>(n) : std::nullopt;
  };
  std::optional<int> width = number("width");
  std::optional<int> height = number("height");
  if (!width || !height) return std::nullopt;
  return WindowSize{*width, *height};
}

bool SaveWindowSize(WindowSize size) {
  if (size.width <= 0 || size.height <= 0) return false;
  return EditOptionFile([&](std::vector<Line>& lines, const std::string& newline) {
    std::string width = std::to_string(size.width);
    std::string height = std::to_string(size.height);
    EditKey(lines, "WINDOW", "width", &width, newline);
    EditKey(lines, "WINDOW", "height", &height, newline);
  });
}

namespace {

// An empty server value ("host=" left behind by hand) counts as absent: a base URL of "http://"
// alone, or an empty one, would send every request nowhere.
std::string ServerValue(const SharedTexts& texts, const std::string& key,
                        const std::string& fallback) {
  std::string value =
      CutToCharacters(SharedValue(texts, "SERVER", key).value_or(fallback), kServerValueMax);
  return Trim(value).empty() ? CutToCharacters(fallback, kServerValueMax) : value;
}

std::string ServerHost(const SharedTexts& texts) {
  return ServerValue(texts, "host", kDefaultServerHost);
}

}  // namespace

std::string GetServerHost() { return ServerHost(ReadSharedTexts()); }

std::string GetServerUrl() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_server_url.empty()) return g_server_url;
  }
  const SharedTexts texts = ReadSharedTexts();
  std::string url = ServerValue(texts, "http", "http://" + ServerHost(texts));
  std::lock_guard lock(g_mutex);
  if (g_server_url.empty()) g_server_url = url;
  return g_server_url;
}

bool VerifyCardWrites() {
  std::optional<std::string> value = SharedValue(ReadSharedTexts(), "CARD", "verify");
  if (!value) return true;
  // Only a plain "off" turns the check off: a typo leaves it on.
  for (const char* off : {"0", "no", "false", "off"}) {
    if (EqualsIgnoreCase(Trim(*value), off)) return false;
  }
  return true;
}

std::string CacheLimitOption() {
  return Trim(SharedValue(ReadSharedTexts(), "CACHE", "limit").value_or(""));
}

std::string ProxyOption() {
  return Trim(SharedValue(ReadSharedTexts(), "NET", "proxy").value_or(""));
}

}  // namespace kest
