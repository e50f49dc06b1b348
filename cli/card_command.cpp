/*
 * Prepares a card command in a fixed order: the embedded files and the English table first, then
 * the card folder, then the login, then the scanner check, then the package language. Each step
 * prints its own message and returns an exit status, and the first status other than kExitOk stops
 * the chain. The card folder goes into a process-wide setting (SetCardFolder). The chosen language
 * goes into both the caller's PackageLanguage and the session.
 */
#include "cli/card_command.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

#include "app/kest_helper_app.h"
#include "catalogue/card_layout.h"
#include "cli/cmd_login.h"
#include "cli/terminal_text.h"
#include "card/card_folder.h"
#include "platform/text.h"
#include "resources/embedded_files.h"
#include "settings/language_table.h"
#include "server/package_languages.h"

namespace kest::cli {
namespace {

// stat follows symbolic links, so a link to a folder counts as a folder; a failing stat gives
// false.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int ChooseLanguage(const CommonOptions& options, const char* command,
                   PackageLanguage& language);

}  // namespace

int CheckCardFolder(const std::string& text, const char* command, std::string& folder) {
  std::string card = Trim(text);
  if (card.empty()) {
    std::fprintf(stderr, "kest %s: Path cannot be empty. Name the card's folder with --card\n",
                 command);
    return kExitUsage;
  }
  std::error_code ec;
  // On an error, absolute yields an empty path, which the folder test then rejects.
  // lexically_normal keeps a trailing separator: "./card/" run from /home/u becomes
  // "/home/u/card/", hence the next line.
  card = std::filesystem::absolute(card, ec).lexically_normal().string();
  // The size test keeps the root "/" whole.
  if (card.size() > 1 && card.back() == '/') card.pop_back();
  if (!IsFolder(card)) {
    std::fprintf(stderr, "kest %s: Invalid SD path: %s is no folder\n", command, card.c_str());
    return kExitUsage;
  }
  if (!CardRootAcceptable(card, DriveTest::kDrivePart)) {
    std::fprintf(stderr,
                 "kest %s: Select SD card or a desktop folder: %s is neither on a removable "
                 "drive nor inside the desktop folder\n",
                 command, card.c_str());
    return kExitUsage;
  }
  // Too little room only warns; the folder is still accepted.
  if (!CardHasMinimumSpace(GetCardFreeSpace(card))) {
    std::fprintf(stderr, "kest %s: warning: %s (%s free)\n", command,
                 GetLangString("spacenotenough").c_str(),
                 HumanSize(GetCardFreeSpace(card)).c_str());
  }
  // `folder` is written only when every check has passed.
  folder = card;
  return kExitOk;
}

namespace {

int UseCard(const CommonOptions& options, const char* command) {
  std::string card;
  if (int status = CheckCardFolder(options.card, command, card); status != kExitOk) {
    return status;
  }
  // The command's later steps read the card from this setting through CardFolder.
  SetCardFolder(card);
  return kExitOk;
}

int ChooseLanguage(const CommonOptions& options, const char* command,
                   PackageLanguage& language) {
  LoginSession& session = TheApp().session;
  const Expected<int32_t> reader = FetchServerLanguages(session, CommandServer(options));
  if (!reader) {
    std::fprintf(stderr, "kest %s: Server connection failed: no usable language list: %s\n",
                 command, reader.error().message.c_str());
    return kExitNoServer;
  }
  std::vector<CLanObject::MyLan> languages = ServerLanguages();
  // Names are matched without regard to letter case, so the default "en" finds a language the
  // server names "EN".
  std::string wanted = options.lang.empty() ? "en" : options.lang;
  for (const CLanObject::MyLan& lan : languages) {
    if (EqualsIgnoreCase(lan.name, wanted)) {
      language.id = lan.langID;
      language.code = lan.name;
      session.packageLanguage = lan.name;
      return kExitOk;
    }
  }
  std::string offered;
  for (const CLanObject::MyLan& lan : languages) offered += " " + lan.name;
  std::fprintf(stderr, "kest %s: the server offers no language %s for %s (offered:%s)\n",
               command, wanted.c_str(), session.currentSerial.c_str(),
               offered.empty() ? " none" : offered.c_str());
  // With no match, the number FetchServerLanguages returned picks the status: zero gives
  // kExitUsage, anything else gives kExitRefused.
  return *reader == 0 ? kExitUsage : kExitRefused;
}

}  // namespace

int PrepareCardCommand(const CommonOptions& options, const char* command,
                       PackageLanguage& language) {
  // These two steps come first because CheckCardFolder's low-space warning already calls
  // GetLangString.
  ExtractEmbeddedFiles();
  LoadLanguageTable("en");
  // The card is checked before the login, so a bad --card fails without asking for a login.
  if (int status = UseCard(options, command); status != kExitOk) return status;
  if (int status = LogInForCommand(options, command); status != kExitOk) return status;
  // A login that leaves no current serial means there is no scanner to ask for languages.
  if (TheApp().session.currentSerial.empty()) {
    std::fprintf(stderr, "kest %s: the account %s has no scanner\n", command,
                 TheApp().session.account.c_str());
    return kExitFailed;
  }
  return ChooseLanguage(options, command, language);
}

}  // namespace kest::cli
