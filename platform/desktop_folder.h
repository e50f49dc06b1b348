#pragma once
// The user's own folders, as the desktop environments agree on them: the home folder, the
// configuration folder ($XDG_CONFIG_HOME, default ~/.config) and the desktop folder
// (XDG_DESKTOP_DIR of the user-dirs.dirs file there, else $HOME/Desktop).

#include <optional>
#include <string>
#include <string_view>

namespace kest::platform {

// $HOME when it is an absolute path, else the home folder of the user's account; empty when
// neither is known. No trailing "/" (in each of these).
std::string HomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else HomeFolder() + "/.config"; empty when
// neither is known.
std::string UserConfigFolder();

// XDG_DESKTOP_DIR from the text of a user-dirs.dirs file: a quoted value that is "$HOME/..."
// or an absolute path, with backslash escapes. The last assignment wins, as when the shell
// sources the file. Nothing when the file has no usable entry. No trailing "/".
std::optional<std::string> ParseDesktopDir(std::string_view userDirs, std::string_view home);

// The desktop folder (no trailing "/"), or empty when not even a home folder is known.
std::string DesktopFolder();

}  // namespace kest::platform
