#include "catalogue/card_path.h"

#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <vector>
#include <sys/stat.h>

#include "card/card_names.h"
#include "card/item_path.h"
#include "platform/folder_walk.h"
#include "platform/text.h"

namespace kest {
namespace {

bool IsSingleComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool HasKind(const std::string& path, EntryKind kind) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  switch (kind) {
    case EntryKind::kFolder:
      return S_ISDIR(st.st_mode);
    case EntryKind::kFile:
      return S_ISREG(st.st_mode);
    case EntryKind::kAny:
      break;
  }
  return true;
}

// Whether the entry's type as readdir reports it can be of `kind`; links and unknown types
// are asked with stat.
bool MayBeKind(unsigned char type, EntryKind kind) {
  switch (type) {
    case DT_DIR:
      return kind != EntryKind::kFile;
    case DT_REG:
      return kind != EntryKind::kFolder;
    case DT_LNK:
    case DT_UNKNOWN:
      return true;
    default:
      return kind == EntryKind::kAny;
  }
}

// The key a name is found by, ignoring letter case: its Unicode simple case folding, built
// without the Unicode tables for the usual ASCII names.
std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (static_cast<unsigned char>(c) >= 0x80) return ToLowerUnicode(name);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool IsLinkOrUnknown(unsigned char type) { return type == DT_LNK || type == DT_UNKNOWN; }

struct ListedEntry {
  std::string name;
  unsigned char type;  // as readdir reports it
};

// One folder's entries, indexed once by their folded names: a look-up is one hash probe, so
// that the search's 20,000 car kinds cost the same each against a CarDB folder of 5,000
// entries (a scan of the listing per kind made the search quadratic).
struct FolderIndex {
  std::vector<ListedEntry> entries;  // in directory order
  std::unordered_map<std::string, std::vector<uint32_t>> by_folded;  // into entries, in order
};

// The entries of `folder` other than "." and ".."; false when it cannot be read.
bool ReadIndex(const std::string& folder, FolderIndex& out) {
  FolderReader reader(folder);
  if (!reader.ok()) return false;
  ListedEntry entry;
  while (reader.Next(entry.name, entry.type)) {
    out.by_folded[FoldedName(entry.name)].push_back(static_cast<uint32_t>(out.entries.size()));
    out.entries.push_back(entry);
  }
  return true;
}

// The entry of the index that `name` names ignoring case and that is of `kind`: the one
// spelled exactly so, else the first in directory order.
std::optional<std::string> LookUp(const std::string& folder, const FolderIndex& index,
                                  std::string_view name, EntryKind kind) {
  auto found = index.by_folded.find(FoldedName(name));
  if (found == index.by_folded.end()) return std::nullopt;
  const ListedEntry* first = nullptr;
  for (uint32_t i : found->second) {
    const ListedEntry& entry = index.entries[i];
    if (!MayBeKind(entry.type, kind)) continue;
    if (IsLinkOrUnknown(entry.type) && kind != EntryKind::kAny &&
        !HasKind(JoinPath(folder, entry.name), kind)) {
      continue;
    }
    if (entry.name == name) return entry.name;
    if (!first) first = &entry;
  }
  if (!first) return std::nullopt;
  return first->name;
}

// The indexes of the thread's CardListingScope, or nullptr outside one.
thread_local std::unordered_map<std::string, FolderIndex>* t_listings = nullptr;

const FolderIndex* CachedIndex(const std::string& folder) {
  auto it = t_listings->find(folder);
  if (it == t_listings->end()) {
    FolderIndex index;
    if (!ReadIndex(folder, index)) return nullptr;  // not kept: it may appear later
    it = t_listings->emplace(folder, std::move(index)).first;
  }
  return &it->second;
}

}  // namespace

CardListingScope::CardListingScope() {
  if (t_listings) return;
  t_listings = new std::unordered_map<std::string, FolderIndex>();
  owner_ = true;
}

CardListingScope::~CardListingScope() {
  if (!owner_) return;
  delete t_listings;
  t_listings = nullptr;
}

std::optional<std::vector<std::string>> SplitServerPath(std::string_view path) {
  // A server path always lands below CarDB/ or the card's root, so a leading separator ("/AUDI",
  // "\sys\custom\dealer.ini") cannot climb out: it names the same folder as without it.
  while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  // A NUL would end the name early at the system: "a<NUL>b" would address "a".
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  if (!IsSafeItemPath(path)) return std::nullopt;
  std::vector<std::string> parts = SplitItemPath(path);
  if (parts.empty()) return std::nullopt;
  // No card's file system holds a longer name; the system would refuse it only at the write.
  for (const std::string& part : parts) {
    if (part.size() > kMaxNameBytes) return std::nullopt;
  }
  return parts;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::optional<std::string> FindEntryIgnoringCase(const std::string& folder,
                                                 std::string_view name, EntryKind kind) {
  if (!IsSingleComponent(name) || folder.empty()) return std::nullopt;
  // In a listing scope the folder's index answers alone: one hash probe, no system call.
  if (t_listings) {
    const FolderIndex* index = CachedIndex(folder);
    if (!index) return std::nullopt;
    return LookUp(folder, *index, name, kind);
  }
  // The usual case costs one stat: the card spells the name as asked.
  if (HasKind(JoinPath(folder, name), kind)) return std::string(name);
  FolderIndex index;
  if (!ReadIndex(folder, index)) return std::nullopt;
  return LookUp(folder, index, name, kind);
}

std::optional<std::string> ResolveIgnoringCase(const std::string& root,
                                               const std::vector<std::string>& components,
                                               EntryKind last_kind) {
  std::string path = root;
  for (size_t i = 0; i < components.size(); ++i) {
    EntryKind kind = i + 1 == components.size() ? last_kind : EntryKind::kFolder;
    std::optional<std::string> name = FindEntryIgnoringCase(path, components[i], kind);
    if (!name) return std::nullopt;
    path = JoinPath(path, *name);
  }
  return path;
}

std::optional<std::string> FindCarKindFolder(const std::string& root,
                                             std::string_view car_path) {
  std::optional<std::vector<std::string>> parts = SplitServerPath(car_path);
  if (!parts) return std::nullopt;
  parts->insert(parts->begin(), "CarDB");
  return ResolveIgnoringCase(root, *parts, EntryKind::kFolder);
}

std::optional<std::string> FindVersionFolder(const std::string& root, std::string_view car_path,
                                             std::string_view version) {
  std::optional<std::string> car = FindCarKindFolder(root, car_path);
  if (!car) return std::nullopt;
  std::optional<std::string> name = FindEntryIgnoringCase(*car, version, EntryKind::kFolder);
  if (!name) return std::nullopt;
  return JoinPath(*car, *name);
}

namespace {

// What a staged entry is to the card: a file, a folder, or nothing the copy takes (a link to a
// folder, a device).
enum class StagedKind { kFile, kFolder, kNone };

StagedKind KindOf(int folder_fd, const FolderEntry& entry) {
  if (entry.IsFolder()) return StagedKind::kFolder;
  if (entry.IsFile()) return StagedKind::kFile;
  struct stat target {};
  if (entry.IsLink() && ::fstatat(folder_fd, entry.name.c_str(), &target, 0) == 0 &&
      S_ISREG(target.st_mode)) {
    return StagedKind::kFile;  // copied as the file it points to
  }
  return StagedKind::kNone;
}

// The entries of the card's `folder` that are `name` to the card, in directory order, each
// with whether it is a folder.
std::vector<std::pair<std::string, bool>> CardEntriesNamed(const std::string& folder,
                                                           std::string_view name) {
  std::vector<std::pair<std::string, bool>> found;
  const FolderIndex* index = CachedIndex(folder);
  if (!index) return found;
  auto it = index->by_folded.find(FoldedName(name));
  if (it == index->by_folded.end()) return found;
  for (uint32_t i : it->second) {
    const ListedEntry& entry = index->entries[i];
    found.emplace_back(entry.name, entry.type == DT_DIR ||
                                       (IsLinkOrUnknown(entry.type) &&
                                        HasKind(JoinPath(folder, entry.name),
                                                EntryKind::kFolder)));
  }
  return found;
}

// A path below `shown` ("" for the card's root).
std::string Below(const std::string& shown, const std::string& name) {
  return shown.empty() ? name : shown + "/" + name;
}

// FitNamesToCard for the staged folder `staged` and the card's folder `card` (empty: the card
// lacks it), shown as `shown` in a reason.
Status FitFolder(const std::string& staged, const std::string& card, const std::string& shown) {
  std::vector<FolderEntry> listing;
  {
    UniqueFd fd = OpenFolderPath(staged, /*create=*/false);
    if (!fd.valid() || !ListFolder(fd.get(), listing)) {
      return Error{errno, "cannot read the staged folder " + PrintablePath(staged)};
    }
    std::vector<FolderEntry> taken;
    for (FolderEntry& entry : listing) {
      const StagedKind kind = KindOf(fd.get(), entry);
      if (kind == StagedKind::kNone) continue;
      entry.st.st_mode = kind == StagedKind::kFolder ? S_IFDIR : S_IFREG;
      taken.push_back(std::move(entry));
    }
    listing = std::move(taken);
  }
  std::unordered_map<std::string, std::string> folded;  // folded name -> staged name
  for (const FolderEntry& entry : listing) {
    const std::string path = PrintablePath(Below(shown, entry.name));
    if (std::string problem = CardNameProblem(entry.name); !problem.empty()) {
      return Error{EINVAL, path + ": the card cannot hold this name (" + problem + ")"};
    }
    auto [other, fresh] = folded.emplace(FoldedName(entry.name), entry.name);
    if (!fresh) {
      return Error{EEXIST, PrintablePath(Below(shown, other->second)) + " and " + path +
                               " are one name on the card (it ignores letter case)"};
    }
  }
  for (const FolderEntry& entry : listing) {
    const auto on_card = card.empty() ? std::vector<std::pair<std::string, bool>>{}
                                      : CardEntriesNamed(card, entry.name);
    std::string name = entry.name;
    if (!on_card.empty()) {
      const auto& [card_name, card_folder] = on_card.front();
      const std::string path = PrintablePath(Below(shown, entry.name));
      const std::string card_path = PrintablePath(Below(shown, card_name));
      if (on_card.size() > 1) {
        return Error{EEXIST, "the card holds both " + card_path + " and " +
                                 PrintablePath(Below(shown, on_card[1].first)) +
                                 ", one name on the card, where the update writes " + path};
      }
      if (card_folder != entry.IsFolder()) {
        return Error{EEXIST, std::string("the new ") + (card_folder ? "file " : "folder ") +
                                 path + " and the card's " + (card_folder ? "folder " : "file ") +
                                 card_path + " are one name on the card"};
      }
      if (card_name != name && std::rename(JoinPath(staged, name).c_str(),
                                           JoinPath(staged, card_name).c_str()) == 0) {
        name = card_name;  // the copy then replaces the card's entry instead of adding one
      }
    }
    if (!entry.IsFolder()) continue;
    // Below a folder the card lacks, nothing of the card's to meet.
    const std::string card_folder =
        on_card.empty() ? std::string() : JoinPath(card, on_card.front().first);
    Status inner = FitFolder(JoinPath(staged, name), card_folder, Below(shown, name));
    if (!inner) return inner;
  }
  return Ok();
}

}  // namespace

Status FitNamesToCard(const std::string& staged, const std::string& card,
                      const std::string& shown) {
  CardListingScope card_listings;  // the card's folders are only read here
  return FitFolder(staged, card, shown);
}

}  // namespace kest
