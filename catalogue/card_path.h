#pragma once
// Finding things on the card the way its FAT file system finds them: names compared ignoring
// letter case ("CarDB", "cardb" and "CARDB" are one folder; "v10.15" answers "V10.15";
// "data.en" answers "data.EN"), also when the card is a folder on a case-sensitive desktop.
// Every look-up on the card goes through here.
//
// Paths that come from the server (a car kind's path, a version label, a language code) are
// only ever compared with names found on the card, or split into checked components: a path
// with a ".." part never becomes part of a path, and one that starts with a separator is
// taken below the folder it belongs in, never from the file system's root.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace kest {

// The components of a path the server gives: "/" and "\" both separate folders; separators in
// front ("/AUDI") and empty and "." parts are dropped. Nothing when no component is left or a
// component is ".." or holds a NUL or is longer than a name may be on any file system.
std::optional<std::vector<std::string>> SplitServerPath(std::string_view path);

// The longest name, in bytes, that the system takes for a file or folder (NAME_MAX).
inline constexpr size_t kMaxNameBytes = 255;

enum class EntryKind { kAny, kFolder, kFile };

// The name of the entry of `folder` that equals `name` ignoring letter case (Unicode simple
// case folding): the exact name when an entry of the wanted kind has it, otherwise the first
// such entry in directory order. Nothing when there is none, or when `name` is no single
// component (empty, ".", "..", or holding a "/"). Links count as what they point to.
std::optional<std::string> FindEntryIgnoringCase(const std::string& folder,
                                                 std::string_view name,
                                                 EntryKind kind = EntryKind::kAny);

// While an object of this class lives, the look-ups above on its thread read the entries of
// each folder once, index them by their case-folded names, and answer every later look-up in
// that folder with one probe of the index and no system call. For work that only reads the
// card while it lasts: the update search, whose 20,000 car kinds are each looked up in a CarDB
// folder of 5,000 entries, and the alignment of a staged tree of thousands of files with the
// card's spelling. An inner scope shares the outer's.
class CardListingScope final {
 public:
  CardListingScope();
  ~CardListingScope();
  CardListingScope(const CardListingScope&) = delete;
  CardListingScope& operator=(const CardListingScope&) = delete;

 private:
  bool owner_ = false;
};

// `folder` + "/" + `name`, without doubling a trailing "/".
std::string JoinPath(const std::string& folder, std::string_view name);

// Walks `components` down from `root`, matching each ignoring case; every component but the
// last must be a folder, the last must be of `last_kind`. The path as it is on disk, or
// nothing when a component is missing.
std::optional<std::string> ResolveIgnoringCase(const std::string& root,
                                               const std::vector<std::string>& components,
                                               EntryKind last_kind = EntryKind::kAny);

// The folder of a car kind on the card, "<root>/CarDB/<path>", and the folder of one of its
// versions, "<root>/CarDB/<path>/<version>", as they are on disk. Nothing when missing or when
// the path or the label is unsafe.
std::optional<std::string> FindCarKindFolder(const std::string& root, std::string_view car_path);
std::optional<std::string> FindVersionFolder(const std::string& root, std::string_view car_path,
                                             std::string_view version);

// Before a staged tree is copied into the card's folder `card` (missing: new on the card): the
// names as the card will see them, folder by folder down both trees. Refused, with a reason
// that names both entries (paths shown below `shown`, "CarDB" or "" for the card's root):
// - a name the card cannot hold (card/card_names.h);
// - two entries of one staged folder that are one name to the card (letter case ignored):
//   the card would keep one of them, holding the other's bytes;
// - an entry that meets the card's entry of that name of the other kind (a file where the card
//   has a folder, or the reverse), or the card's two entries of that name in two spellings (a
//   card folder on a case-sensitive disk): the copy would leave two where the scanner sees one.
// An entry whose counterpart on the card is spelled in another letter case is renamed to the
// card's spelling, so that the copy replaces the card's entry (and lands in its folders)
// instead of making a second "cardb" beside "CarDB", which a scanner would never see, on a
// case-sensitive disk. Links in the staged tree count as what the copy makes of them.
Status FitNamesToCard(const std::string& staged, const std::string& card,
                      const std::string& shown);

}  // namespace kest
