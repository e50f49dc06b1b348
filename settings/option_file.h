#pragma once
// "option.ini": the remembered login and, optionally, the update server's address.
//
// [HELPER] remember=0|1, username=..., password=...   (written by SaveLoginOptions)
// [SERVER] host=..., http=...                          (never written; set by an administrator)
// [CARD] verify=0|1                                    (never written; see VerifyCardWrites)
// [CACHE] limit=SIZE                                   (never written; see CacheLimitOption)
// [NET] proxy=URL|direct                               (never written; see ProxyOption)
//
// The file lives next to the executable whenever the program may write there (a copy the user
// built or installed for themselves). A program folder that the user cannot write was
// installed for every user by the system's package manager: the login keys then live in the
// user's own $XDG_CONFIG_HOME/kest-update-utility/option.ini, and the server keys are read
// from an option.ini beside the program first (an administrator's, for every user), then from
// the user's file.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/expected.h"

namespace kest {

// The built-in server host: where kest-update-server listens by default.
inline constexpr const char* kDefaultServerHost = "127.0.0.1:47080";

// The file holds five short keys, a few hundred bytes; 64 KiB leaves room for any
// administrator's comments. A larger file is not read at all (its keys take their defaults),
// so that a device or a runaway file named as the settings cannot fill the memory.
inline constexpr size_t kMaxOptionFileBytes = 64 * 1024;

// The file the login keys are read from and written to: the one SetOptionFilePath set, else
// program folder + "/option.ini" when the program may write in its folder, else
// UserOptionFilePath() (when not even that is known, the program folder's file all the same).
std::string OptionFilePath();
// UserConfigFolder() + "/kest-update-utility/option.ini"; empty when no folder is known.
std::string UserOptionFilePath();
// Points the settings at one file for every key (tests; the CLI's --config); empty: back to
// the files above. Also forgets the cached URL.
void SetOptionFilePath(const std::string& path);
// The folder taken as the program's (tests); empty: the running program's own. Also forgets
// the cached URL.
void SetOptionProgramFolder(const std::string& folder);

// Values are read as the Windows profile reader reads them: section and key ignore letter
// case, the first occurrence of a key wins, blanks around a value are trimmed and a value
// wholly inside a pair of the same quotes ("..." or '...') loses them.
//
// A settings file that exists but cannot be used (no regular file: a folder, a FIFO, a device;
// larger than kMaxOptionFileBytes; unreadable) counts as missing, so its keys take their
// defaults; this says why, naming the file (Ok when every file the keys come from is usable
// or missing). Front ends show it at start-up.
Status CheckOptionFiles();

// True and both filled when "remember" is non-zero; otherwise both empty and false.
bool LoadLoginOptions(std::string& account, std::string& password);
// Writes remember=1 with both keys, or remember=0 and deletes both keys. Keeps every other
// section, key and comment; the file is replaced atomically and readable by its owner only. A
// value that begins or ends with a blank or a quote is written inside quotes, so that it reads
// back as typed. False when the file could not be written, and when the settings file exists
// but cannot be used (see CheckOptionFiles): it is then left as it is.
bool SaveLoginOptions(bool remember, const std::string& account, const std::string& password);

// [WINDOW] width and height: the size of the window program's client area as the user left
// it, in the file the login keys go to. Nothing when either is missing or not a positive
// number; the window keeps it within the screen.
struct WindowSize {
  int width = 0;
  int height = 0;
};
std::optional<WindowSize> LoadWindowSize();
// Writes both keys, keeping everything else of the file (as SaveLoginOptions).
bool SaveWindowSize(WindowSize size);

// [SERVER] host, read at every call (default kDefaultServerHost), cut to 126 characters.
std::string GetServerHost();
// The base URL of every request: [SERVER] http, default "http://" + GetServerHost(); read once
// and then kept for the life of the process.
std::string GetServerUrl();
// [CARD] verify, read at every call from the first file that has it (as the server keys):
// false only for "0", "no", "false" or "off" (any other value, or none, leaves it on). The
// update reads every file it copied onto the card back from it unless this is false (or
// kest's --no-verify says so).
bool VerifyCardWrites();

// [CACHE] limit: the package cache's size limit as written ("10G", "500M", bytes), empty when
// the key is missing; kest --cache-limit overrides it.
std::string CacheLimitOption();
// [NET] proxy: the proxy of every request in place of http_proxy and https_proxy
// ("http://host:port", "http://user:password@host:port"; "direct": none), empty when missing.
std::string ProxyOption();

}  // namespace kest
