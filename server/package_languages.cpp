/*
 * Keeps the process-wide server language list behind a mutex, fetches it with one listlang
 * request, and writes a card's two language files. FetchServerLanguages builds the query from the
 * session and lets ServerGet pass the answer's "data" through ReadLanguageList into a local
 * vector. ReadServerLanguages then decides by the answer's "reader" status whether that vector
 * becomes the list, and SetServerLanguages stores it under the mutex. WriteCardLanguageFiles maps
 * the code to its English name through the fixed table and writes both files.
 */
#include "server/package_languages.h"

#include <array>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/file_io.h"
#include "platform/text.h"
#include "server/json_walk.h"

namespace kest {
namespace {

// Guards g_languages; every read and write of the list goes through ServerLanguages and
// SetServerLanguages, so a reader on another thread never sees a list half replaced.
std::mutex g_languages_mutex;
std::vector<CLanObject::MyLan> g_languages;

// The scanner reads these names from its "lang" file; the order is the order of comparison.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kCardLanguages{{
    {"CN", "Chinese"},   {"EN", "English"},    {"RU", "Russian"}, {"JP", "Japanese"},
    {"ES", "Spanish"},   {"DE", "German"},     {"FR", "French"},  {"AB", "Arabic"},
    {"KR", "Korean"},    {"TH", "Thai"},       {"PT", "Portuguese"}, {"PL", "Polski"},
    {"SK", "Slovak"},    {"TR", "Turkish"},    {"FA", "Farsi"},   {"MM", "Burmese"},
    {"IT", "Italian"},   {"TW", "Traditional"}, {"VN", "Vietnamese"},
}};

// Truncates an existing file first; the result is true only when every byte was written and close
// also succeeded, since close can report a failed write.
bool WriteWholeFile(const std::string& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = platform::WriteAll(fd, content);  // a full card: false, not a truncated file
  return ::close(fd) == 0 && ok;
}

}  // namespace

std::vector<CLanObject::MyLan> ServerLanguages() {
  std::lock_guard lock(g_languages_mutex);
  return g_languages;
}

void SetServerLanguages(std::vector<CLanObject::MyLan> languages) {
  std::lock_guard lock(g_languages_mutex);
  g_languages = std::move(languages);
}

Expected<int32_t> FetchServerLanguages(const LoginSession& session, const ServerAccess& server,
                                       JobControl* job) {
  std::string query = Format("token=%s&sns=%s&lang=%s&memberID=%d", session.token.c_str(),
                             session.currentSerial.c_str(), session.listLanguage.c_str(),
                             session.memberID);
  std::vector<CLanObject::MyLan> read;
  // The reader runs once per "data" member and overwrites `read` each time, so the last one wins;
  // `read` counts only once the outcome is checked below.
  ServerOutcome outcome = ServerGet(server, kListLangEndpoint, query, job,
                                    [&read](json::Value& data) { read = ReadLanguageList(data); });
  // A transport failure or unreadable file returns here, before SetServerLanguages, so the old
  // list stays; a NotJson body counts as arrived and goes on.
  if (!AnswerArrived(outcome)) return Error{0, DescribeFailure(kListLangEndpoint, outcome)};
  std::vector<CLanObject::MyLan> languages;
  // `languages` stays empty unless "reader" is 0, and it is stored either way: with reader 3 the
  // list becomes empty and 3 is returned as a value, not an error.
  const int32_t reader = ReadServerLanguages(outcome, std::move(read), languages);
  SetServerLanguages(std::move(languages));
  if (reader == -1) return Error{0, DescribeFailure(kListLangEndpoint, outcome)};
  return reader;
}

// The answer's "data" is an array of groups; the languages of all groups are appended in answer
// order, and a missing field stays an empty string.
std::vector<CLanObject::MyLan> ReadLanguageList(json::Value& data) {
  std::vector<CLanObject::MyLan> languages;
  data.Elements([&languages](json::Value& group) {
    // A group's "langs" counts once, the last one when it comes twice.
    std::vector<CLanObject::MyLan> langs;
    group.Members([&langs](std::string_view key, json::Value& value) {
      if (key != "langs") return;
      // Clearing here is what makes a repeated "langs" in one group replace the earlier one.
      langs.clear();
      value.Elements([&langs](json::Value& lang) {
        CLanObject::MyLan& language = langs.emplace_back();
        lang.Members([&language](std::string_view field, json::Value& text) {
          if (field == "langID") {
            language.langID = text.String();
          } else if (field == "name") {
            language.name = text.String();
          } else if (field == "langname") {
            language.langname = text.String();
          }
        });
      });
    });
    languages.insert(languages.end(), langs.begin(), langs.end());
  });
  return languages;
}

int32_t ReadServerLanguages(const ServerOutcome& outcome, std::vector<CLanObject::MyLan> read,
                            std::vector<CLanObject::MyLan>& languages) {
  languages.clear();
  const Answer* answer = AsAnswer(outcome);
  if (!answer) return -1;
  // A non-zero status is returned as it is, with `languages` left empty by the clear above.
  if (answer->status != 0) return answer->status;
  languages = std::move(read);
  return 0;
}

std::string PackageLanguageName(const std::string& code) {
  // A linear scan with exact comparison: "de" finds nothing and gives an empty name.
  for (const auto& [listed, name] : kCardLanguages) {
    if (code == listed) return std::string(name);
  }
  return {};
}

bool WriteCardLanguageFiles(const std::string& folder, const std::string& code) {
  struct stat st {};
  // The folder must exist and be a directory, so no file is created in a folder that is not there.
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Adds "/" only when it is missing, so "/media/card" and "/media/card/" both give
  // "/media/card/lang.dat".
  std::string base = folder.back() == '/' ? folder : folder + "/";
  if (!WriteWholeFile(base + "lang.dat", code)) return false;
  // Runs only after lang.dat was written; an unlisted code writes an empty "lang" file.
  return WriteWholeFile(base + "lang", PackageLanguageName(code));
}

}  // namespace kest
