#include "card/card_names.h"

#include <array>

#include "platform/text.h"

namespace kest {
namespace {

// Characters that no name of the FAT family may hold, besides the control characters.
constexpr std::string_view kForbidden = "\"*/:<>?\\|";

bool IsDeviceName(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  const std::string lower = ToLowerAscii(stem);
  for (std::string_view device : kPlain) {
    if (lower == device) return true;
  }
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
         lower[3] >= '1' && lower[3] <= '9';
}

}  // namespace

std::string CardNameProblem(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return "no name";
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a control character";
    if (kForbidden.find(c) != std::string_view::npos) return Format("the character '%c'", c);
  }
  if (name.back() == '.') return "a trailing dot";
  if (name.back() == ' ') return "a trailing blank";
  // The device is the part before the first dot, blanks before that dot aside ("CON .txt").
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (IsDeviceName(stem)) return "the device name " + ToUpperAscii(stem);
  return {};
}

}  // namespace kest
