#include "install/whole_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "card/item_path.h"
#include "install/file_copy.h"
#include "install/folder_tree.h"
#include "platform/file_io.h"
#include "platform/folder_walk.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace kest {
namespace {

constexpr std::string_view kPrefix = ".kest-";
constexpr std::string_view kJournalEnd = ".journal";
constexpr std::string_view kNewJournalEnd = ".journal.new";
constexpr std::string_view kMarkerEnd = ".commit";
constexpr std::string_view kMagic{"KESTCOPY1\0", 10};
// A journal lists a package's files; anything larger is no journal of ours.
constexpr off_t kLargestJournal = 64 << 20;

// The file system of a FUSE mount (also "fuseblk"): a sync of the whole file system reaches
// nothing of its program there, so every file and folder is flushed on its own.
constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
// A tmpfs keeps its files in the cache alone: nothing to drop before a read-back.
constexpr decltype(statfs::f_type) kTmpfsMagic = 0x01021994;
// A swapped folder's old content is moved aside under the new one's temporary name and this.
constexpr std::string_view kAsideEnd = ".old";

// What an entry of the plan is.
enum class Kind : char {
  kFile = 'F',    // a file, renamed over the card's file of that name, if any
  kFolder = 'D',  // a folder the card lacks, with its content inside
  kSwap = 'S',    // a folder the card holds, made anew beside it and swapped with it
};

// One entry of the plan: a file or a folder that goes onto the card under `temp` in the card's
// folder `folder` and is renamed to `final` at the commit.
struct Entry {
  Kind kind = Kind::kFile;
  std::string folder;  // relative to the card's root, "/" between names; "" for the root
  std::string temp;
  std::string final;
  std::string source;              // the staged file, or the folder whose content is copied
  std::vector<std::string> inner;  // folders made inside `temp` to hold that content
  // Not in the journal: what the copy wrote, to read it back; a folder that moved instead.
  CopyLog written;
  bool moved = false;

  bool IsFolder() const { return kind != Kind::kFile; }
  std::string Aside() const { return temp + std::string(kAsideEnd); }
};

// Whether the tree below the open folder holds nothing but files and folders (no link, no
// special file): only such a tree may be moved onto the card as it is.
bool OnlyFilesAndFolders(int folder_fd, int depth = 0) {
  std::vector<FolderEntry> listing;
  if (depth > 64 || !ListFolder(folder_fd, listing)) return false;
  for (const FolderEntry& e : listing) {
    if (e.IsFile()) continue;
    if (!e.IsFolder()) return false;
    UniqueFd inner = OpenFolderAt(folder_fd, e.name.c_str(), false);
    if (!inner.valid() || !OnlyFilesAndFolders(inner.get(), depth + 1)) return false;
  }
  return true;
}

std::string JoinRel(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

std::vector<std::string> SplitRel(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string RandomId() {
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const uint64_t mix = static_cast<uint64_t>(::getpid()) * 2654435761u ^
                         static_cast<uint64_t>(::time(nullptr));
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> 8 * i);
  }
  std::string id;
  for (unsigned char b : bytes) id += Format("%02x", b);
  return id;
}

// The folder `rel` below the open root, never following a link.
UniqueFd OpenBelow(int root_fd, const std::string& rel) {
  UniqueFd current(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  for (const std::string& part : SplitRel(rel)) {
    if (!current.valid()) break;
    current = OpenFolderAt(current.get(), part.c_str(), /*follow_links=*/false);
  }
  return current;
}

void DeleteFolderEntry(int folder_fd, const std::string& name) {
  UniqueFd fd = OpenFolderAt(folder_fd, name.c_str(), /*follow_links=*/false);
  if (fd.valid()) DeleteTreeContent(fd.get(), KeepNothing);
  ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
}

bool Exists(int folder_fd, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void RemoveTemporary(int folder_fd, const Entry& entry) {
  if (entry.IsFolder()) {
    DeleteFolderEntry(folder_fd, entry.temp);
  } else {
    ::unlinkat(folder_fd, entry.temp.c_str(), 0);
  }
}

// Opens the files below one folder one after the other, never following a link, keeping the
// folder of the last one open: a copy's files come folder by folder, and a package of 20,000
// small files is read back with one open per file instead of one per component of its path.
class FileOpener final {
 public:
  explicit FileOpener(int folder_fd) : folder_fd_(folder_fd) {}
  // The file at `rel` below the folder.
  UniqueFd Open(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
    if (!parent_.valid() || parent != parent_path_) {
      parent_ = OpenBelow(folder_fd_, parent);
      parent_path_ = parent;
    }
    if (!parent_.valid()) return UniqueFd();
    const char* name = rel.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    return UniqueFd(::openat(parent_.get(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  }

 private:
  int folder_fd_;
  UniqueFd parent_;
  std::string parent_path_;
};

// Copies into the open folder `to_fd` what the open folder `from_fd` holds and `to_fd` lacks,
// folder by folder: a folder made anew keeps the card's own files beside the new ones. Each
// file copied is listed in `log` (when given) under `prefix`.
bool CopyMissing(int from_fd, int to_fd, const std::string& prefix, JobControl& job,
                 CopyLog* log, int* error) {
  std::vector<FolderEntry> listing;
  if (!ListFolder(from_fd, listing)) {
    *error = errno != 0 ? errno : EIO;
    return false;
  }
  for (const FolderEntry& e : listing) {
    const char* name = e.name.c_str();
    struct stat there {};
    const bool exists = ::fstatat(to_fd, name, &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (e.IsFile() && !exists) {
      const size_t listed = log ? log->size() : 0;
      if (Status copied = CopyFileInto(from_fd, name, to_fd, name, job, log); !copied) {
        *error = copied.error().code;
        return false;
      }
      if (log && log->size() > listed) log->back().path = JoinRel(prefix, e.name);
    } else if (e.IsFolder() && (!exists || S_ISDIR(there.st_mode))) {
      if (!exists && ::mkdirat(to_fd, name, 0777) != 0) {
        *error = errno;
        return false;
      }
      UniqueFd from = OpenFolderAt(from_fd, name, false);
      UniqueFd to = OpenFolderAt(to_fd, name, false);
      if (!from.valid() || !to.valid()) {
        *error = errno;
        return false;
      }
      if (!CopyMissing(from.get(), to.get(), JoinRel(prefix, e.name), job, log, error)) {
        return false;
      }
    }
  }
  return true;
}

// Opens `name` in the open folder and, for a folder, everything below it, never following a
// link, and hands each one to `take`, a folder after what it holds. False when `take` said no
// or a folder could not be read.
bool OpenEachBelow(int parent_fd, const std::string& name,
                   const std::function<bool(UniqueFd)>& take) {
  UniqueFd fd(::openat(parent_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return true;  // gone: nothing of it to write out
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::vector<FolderEntry> listing;
    if (!ListFolder(fd.get(), listing)) return false;
    for (const FolderEntry& e : listing) {
      if ((e.IsFile() || e.IsFolder()) && !OpenEachBelow(fd.get(), e.name, take)) return false;
    }
  }
  return take(std::move(fd));
}

// A copy of at most this many files and folders is made durable file by file; a larger one
// with one sync of the card's whole file system.
constexpr size_t kMostSyncedOneByOne = 256;

// Renames one committed entry into place. A folder never replaces one that meanwhile appeared;
// a swapped folder first moves the card's one aside.
bool RenameIntoPlace(int folder_fd, const Entry& entry) {
  switch (entry.kind) {
    case Kind::kFile:
      break;
    case Kind::kFolder:
      if (Exists(folder_fd, entry.final)) {
        errno = EEXIST;
        return false;
      }
      break;
    case Kind::kSwap:
      if (Exists(folder_fd, entry.final)) {
        if (Exists(folder_fd, entry.Aside())) {
          errno = EEXIST;
          return false;
        }
        if (::renameat(folder_fd, entry.final.c_str(), folder_fd, entry.Aside().c_str()) != 0) {
          return false;
        }
      }
      break;
  }
  return ::renameat(folder_fd, entry.temp.c_str(), folder_fd, entry.final.c_str()) == 0;
}

// What the next job does with an entry of a copy that a job left behind, committed or not.
void FinishEntry(int folder_fd, const Entry& entry, bool committed) {
  if (Exists(folder_fd, entry.temp)) {  // not renamed yet, or never made
    if (!committed || !RenameIntoPlace(folder_fd, entry)) {
      RemoveTemporary(folder_fd, entry);
      // A swap that broke off between its two renames: the old folder comes back.
      if (entry.kind == Kind::kSwap && !Exists(folder_fd, entry.final)) {
        ::renameat(folder_fd, entry.Aside().c_str(), folder_fd, entry.final.c_str());
      }
    }
  }
  if (committed && entry.kind == Kind::kSwap && Exists(folder_fd, entry.final)) {
    DeleteFolderEntry(folder_fd, entry.Aside());  // the old folder, swapped out
  }
}

std::string Serialise(const std::vector<Entry>& entries) {
  std::string out(kMagic);
  for (const Entry& e : entries) {
    const char kind = static_cast<char>(e.kind);
    for (std::string_view field : {std::string_view(&kind, 1),
                                   std::string_view(e.folder), std::string_view(e.temp),
                                   std::string_view(e.final)}) {
      out += field;
      out += '\0';
    }
  }
  return out;
}

// The entries of a journal of copy `id`; false when it is none of ours or does not hold what
// a journal holds (it is then only removed).
bool Parse(std::string_view text, const std::string& id, std::vector<Entry>& entries) {
  if (text.substr(0, kMagic.size()) != kMagic) return false;
  text.remove_prefix(kMagic.size());
  const std::string temp_prefix = std::string(kPrefix) + id + "-";
  std::vector<std::string> fields;
  while (!text.empty()) {
    size_t end = text.find('\0');
    if (end == std::string_view::npos) return false;
    fields.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (fields.size() % 4 != 0) return false;
  for (size_t i = 0; i < fields.size(); i += 4) {
    Entry e;
    if (fields[i] != "D" && fields[i] != "F" && fields[i] != "S") return false;
    e.kind = static_cast<Kind>(fields[i][0]);
    e.folder = fields[i + 1];
    e.temp = fields[i + 2];
    e.final = fields[i + 3];
    for (const std::string& part : SplitRel(e.folder)) {
      if (!IsPlainFileName(part)) return false;
    }
    if (e.temp.rfind(temp_prefix, 0) != 0 || !IsPlainFileName(e.temp) ||
        !IsPlainFileName(e.final)) {
      return false;
    }
    entries.push_back(std::move(e));
  }
  return true;
}

bool ReadJournal(int root_fd, const std::string& name, std::string& text) {
  UniqueFd fd(::openat(root_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > kLargestJournal) {
    return false;
  }
  text.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

WholeCopyOutcome Failure(int error) {
  const bool no_room = error == ENOSPC || error == EDQUOT;
  return {no_room ? WholeCopyResult::kNoRoom : WholeCopyResult::kFailed, error != 0 ? error : EIO,
          {}};
}

}  // namespace

struct WholeCopy::State {
  UniqueFd root;
  int root_error = 0;
  bool flush_each = false;  // the card is a FUSE mount (kFuseMagic)
  bool drop_cache = true;   // the card has a device below its cache (no tmpfs, kTmpfsMagic)
  std::string destination;
  std::string id = RandomId();
  std::vector<Entry> entries;
  size_t made = 0;  // entries whose temporary names may exist on the card
  bool journal = false;
  bool committed = false;
  bool finished = false;
  bool may_move = false;  // the source's folders may be moved onto the card (StagedSource)
  std::map<std::string, UniqueFd> folders;

  std::string Name(std::string_view end) const {
    return std::string(kPrefix) + id + std::string(end);
  }

  int Folder(const std::string& rel) {
    auto found = folders.find(rel);
    if (found == folders.end()) found = folders.emplace(rel, OpenBelow(root.get(), rel)).first;
    return found->second.get();
  }

  // What the copy wrote, and the folders holding its names, reach the card's disk: on a FUSE
  // mount each one; elsewhere each one when they are few (a package of a few large files; the
  // disk's other writes, such as the next package arriving, are not waited for), else the
  // whole file system at once.
  void SyncWritten();
  // The folders that hold the renamed names.
  void SyncFolders();
  // Every file the copy wrote, read back from the card and compared with what was written.
  WholeCopyOutcome ReadBack(JobControl& job);

  bool Plan(const std::string& source, const WholeCopyOptions& options, int* error);
  bool PlanFolder(int source_fd, const std::string& source, int dest_fd, const std::string& rel,
                  const std::string& source_rel, const WholeCopyOptions& options, int* error);
  bool WriteJournal(int* error);
  bool CopyEntry(Entry& entry, JobControl& job, bool log, int* error);
  void RollBack();
};

namespace {

// Whether `rel`, a folder of the copied tree, is one of `whole` (letter case ignored).
bool NamedWhole(const std::vector<std::string>& whole, const std::string& rel) {
  for (const std::string& folder : whole) {
    const std::vector<std::string> a = SplitRel(folder), b = SplitRel(rel);
    if (a.size() == b.size() &&
        std::equal(a.begin(), a.end(), b.begin(),
                   [](const std::string& x, const std::string& y) {
                     return EqualsIgnoreCase(x, y);
                   })) {
      return true;
    }
  }
  return false;
}

// Where an entry's copied content begins, below the folder that holds its temporary name: the
// paths of its CopyLog are relative to this.
std::string ContentBase(const Entry& entry) {
  std::string base = entry.kind == Kind::kFile ? "" : entry.temp;
  if (entry.kind == Kind::kFolder) {
    for (const std::string& part : entry.inner) base = JoinRel(base, part);
  }
  return base;
}

// A copied file as the card's path will name it once the copy is committed.
std::string ShownPath(const Entry& entry, const CopiedFile& file) {
  std::string path = JoinRel(entry.folder, entry.final);
  if (entry.kind == Kind::kFile) return path;
  if (entry.kind == Kind::kFolder) {
    for (const std::string& part : entry.inner) path = JoinRel(path, part);
  }
  return JoinRel(path, file.path);
}

}  // namespace

bool WholeCopy::State::Plan(const std::string& source, const WholeCopyOptions& options,
                            int* error) {
  UniqueFd source_fd = OpenFolderPath(source, false);
  if (!source_fd.valid()) {
    *error = errno;
    return false;
  }
  UniqueFd dest(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
  std::string rel;
  const std::vector<std::string> parts = SplitRel(destination);
  for (size_t i = 0; i < parts.size(); ++i) {
    UniqueFd next = OpenFolderAt(dest.get(), parts[i].c_str(), /*follow_links=*/false);
    if (!next.valid()) {
      if (errno != ENOENT) {
        *error = errno;  // a file or a link where the destination's folder should be
        return false;
      }
      Entry whole{Kind::kFolder, rel, {}, parts[i], source,
                  std::vector<std::string>(parts.begin() + static_cast<long>(i) + 1,
                                           parts.end()),
                  {}, false};
      entries.push_back(std::move(whole));
      break;
    }
    dest = std::move(next);
    rel = JoinRel(rel, parts[i]);
  }
  if (entries.empty() &&
      !PlanFolder(source_fd.get(), source, dest.get(), rel, "", options, error)) {
    return false;
  }
  if (!options.last.empty()) {
    std::stable_partition(entries.begin(), entries.end(), [&options](const Entry& e) {
      return e.IsFolder() || !EqualsIgnoreCase(e.final, options.last);
    });
  }
  for (size_t i = 0; i < entries.size(); ++i) entries[i].temp = Name(Format("-%zu", i));
  return true;
}

bool WholeCopy::State::PlanFolder(int source_fd, const std::string& source, int dest_fd,
                                  const std::string& rel, const std::string& source_rel,
                                  const WholeCopyOptions& options, int* error) {
  std::vector<FolderEntry> listing;
  if (!ListFolder(source_fd, listing)) {
    *error = errno != 0 ? errno : EIO;
    return false;
  }
  for (const FolderEntry& e : listing) {
    const char* name = e.name.c_str();
    bool file = e.IsFile();
    if (e.IsLink()) {
      // A link to a file is copied as that file; a link to a folder is not entered.
      struct stat target {};
      file = ::fstatat(source_fd, name, &target, 0) == 0 && S_ISREG(target.st_mode);
    }
    if (!file && !e.IsFolder()) continue;
    struct stat on_card {};
    const bool exists = ::fstatat(dest_fd, name, &on_card, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) {
      *error = errno;
      return false;
    }
    const std::string path = source + "/" + e.name;
    const std::string inner_rel = JoinRel(source_rel, e.name);
    if (file) {
      if (exists && S_ISDIR(on_card.st_mode)) {
        *error = EISDIR;  // the card holds a folder of the file's name
        return false;
      }
      entries.push_back({Kind::kFile, rel, {}, e.name, path, {}, {}, false});
    } else if (!exists) {
      entries.push_back({Kind::kFolder, rel, {}, e.name, path, {}, {}, false});
    } else if (S_ISDIR(on_card.st_mode) && NamedWhole(options.whole_folders, inner_rel)) {
      entries.push_back({Kind::kSwap, rel, {}, e.name, path, {}, {}, false});
    } else {
      UniqueFd from = OpenFolderAt(source_fd, name, false);
      UniqueFd to = OpenFolderAt(dest_fd, name, false);  // a file or link there: ENOTDIR, ELOOP
      if (!from.valid() || !to.valid()) {
        *error = errno;
        return false;
      }
      if (!PlanFolder(from.get(), path, to.get(), JoinRel(rel, e.name), inner_rel, options,
                      error)) {
        return false;
      }
    }
  }
  return true;
}

bool WholeCopy::State::WriteJournal(int* error) {
  const std::string fresh = Name(kNewJournalEnd);
  const std::string text = Serialise(entries);
  UniqueFd fd(::openat(root.get(), fresh.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  bool ok = fd.valid() && platform::WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  if (!ok) *error = errno;
  if (int closed = fd.valid() ? fd.Close() : 0; closed != 0 && ok) {
    ok = false;
    *error = closed;
  }
  if (ok && ::renameat(root.get(), fresh.c_str(), root.get(), Name(kJournalEnd).c_str()) != 0) {
    ok = false;
    *error = errno;
  }
  if (!ok) ::unlinkat(root.get(), fresh.c_str(), 0);
  journal = ok;
  return ok;
}

bool WholeCopy::State::CopyEntry(Entry& entry, JobControl& job, bool log, int* error) {
  const int folder = Folder(entry.folder);
  if (folder < 0) {
    *error = errno != 0 ? errno : ENOENT;
    return false;
  }
  CopyLog* written = log ? &entry.written : nullptr;
  if (entry.kind == Kind::kFile) {
    const size_t slash = entry.source.rfind('/');
    UniqueFd parent = OpenFolderPath(slash == 0 ? "/" : entry.source.substr(0, slash), false);
    if (!parent.valid()) {
      *error = errno;
      return false;
    }
    const Status copied = CopyFileInto(parent.get(), entry.source.c_str() + slash + 1, folder,
                                       entry.temp.c_str(), job, written);
    if (!copied) *error = copied.error().code;
    return copied.ok();
  }
  if (may_move && entry.kind == Kind::kFolder && entry.inner.empty()) {
    UniqueFd from = OpenFolderPath(entry.source, false);
    struct stat from_st {}, to_st {};
    if (from.valid() && ::fstat(from.get(), &from_st) == 0 && ::fstat(folder, &to_st) == 0 &&
        from_st.st_dev == to_st.st_dev && OnlyFilesAndFolders(from.get()) &&
        ::renameat(AT_FDCWD, entry.source.c_str(), folder, entry.temp.c_str()) == 0) {
      entry.moved = true;  // no byte was copied: nothing to read back
      return true;
    }
    // Another file system, or anything else: copied as any other tree.
  }
  if (::mkdirat(folder, entry.temp.c_str(), 0777) != 0) {
    *error = errno;
    return false;
  }
  UniqueFd inside = OpenFolderAt(folder, entry.temp.c_str(), false);
  for (const std::string& part : entry.inner) {
    if (!inside.valid()) break;
    if (::mkdirat(inside.get(), part.c_str(), 0777) != 0) {
      *error = errno;
      return false;
    }
    inside = OpenFolderAt(inside.get(), part.c_str(), false);
  }
  UniqueFd from = OpenFolderPath(entry.source, false);
  if (!inside.valid() || !from.valid()) {
    *error = errno;
    return false;
  }
  if (Status copied = CopyTreeInto(from.get(), inside.get(), job, written); !copied) {
    *error = copied.error().code;
    return false;
  }
  if (entry.kind != Kind::kSwap) return true;
  // The card's folder may hold more than the package brings (files the scanner keeps, files
  // of an older version that the new one no longer has): they stay, in the new folder.
  UniqueFd old = OpenFolderAt(folder, entry.final.c_str(), false);
  if (!old.valid()) {
    *error = errno;
    return false;
  }
  return CopyMissing(old.get(), inside.get(), "", job, written, error);
}

void WholeCopy::State::RollBack() {
  for (size_t i = 0; i < made; ++i) {
    const int folder = Folder(entries[i].folder);
    if (folder >= 0) RemoveTemporary(folder, entries[i]);
  }
  made = 0;
  if (journal) ::unlinkat(root.get(), Name(kJournalEnd).c_str(), 0);
  journal = false;
  finished = true;
}

void WholeCopy::State::SyncWritten() {
  // On a FUSE mount each one as it comes; elsewhere all of them opened first, as long as they
  // are few enough.
  std::vector<UniqueFd> written;
  const auto take = [&](UniqueFd fd) {
    if (flush_each) {
      ::fsync(fd.get());
      return true;
    }
    if (written.size() == kMostSyncedOneByOne) return false;
    written.push_back(std::move(fd));
    return true;
  };
  for (size_t i = 0; i < made && i < entries.size(); ++i) {
    const int folder = Folder(entries[i].folder);
    const bool opened = folder >= 0 && OpenEachBelow(folder, entries[i].temp, take);
    if (!opened && !flush_each) {
      ::syncfs(root.get());
      return;
    }
  }
  for (const UniqueFd& fd : written) ::fsync(fd.get());
  SyncFolders();
}

void WholeCopy::State::SyncFolders() {
  for (const auto& [rel, fd] : folders) {
    if (fd.valid()) ::fsync(fd.get());
  }
}

WholeCopyOutcome WholeCopy::State::ReadBack(JobControl& job) {
  for (size_t i = 0; i < made && i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    const int folder = Folder(entry.folder);
    const std::string base = ContentBase(entry);
    FileOpener files(folder);
    for (const CopiedFile& file : entry.written) {
      UniqueFd fd = files.Open(JoinRel(base, file.path));
      ContentHash hash;
      if (!fd.valid() || !HashFileFromDevice(fd.get(), file.size, drop_cache, hash, job)) {
        return Failure(errno);
      }
      if (hash.size() != file.size || hash.value() != file.hash) {
        return {WholeCopyResult::kNotAsWritten, EIO, ShownPath(entry, file)};
      }
    }
  }
  return {WholeCopyResult::kDone, 0, {}};
}

WholeCopy::WholeCopy(int card_fd, std::string destination) : state_(std::make_unique<State>()) {
  state_->root = UniqueFd(::fcntl(card_fd, F_DUPFD_CLOEXEC, 0));
  state_->root_error = state_->root.valid() ? 0 : errno;
  struct statfs fs {};
  if (state_->root.valid() && ::fstatfs(state_->root.get(), &fs) == 0) {
    state_->flush_each = fs.f_type == kFuseMagic;
    state_->drop_cache = fs.f_type != kTmpfsMagic;
  }
  state_->destination = std::move(destination);
}

WholeCopy::WholeCopy(const std::string& card, std::string destination)
    : WholeCopy(OpenFolderPath(card, false).get(), std::move(destination)) {}

WholeCopy::~WholeCopy() {
  if (state_->journal && !state_->committed && !state_->finished) state_->RollBack();
}

WholeCopyOutcome WholeCopy::Copy(const std::string& source, JobControl& job,
                                 const WholeCopyOptions& options) {
  State& s = *state_;
  s.may_move = options.staged == StagedSource::kMayMove;
  if (!s.root.valid()) return Failure(s.root_error);
  int error = 0;
  if (!s.Plan(source, options, &error) || !s.WriteJournal(&error)) return Failure(error);
  for (Entry& entry : s.entries) {
    ++s.made;
    if (!s.CopyEntry(entry, job, options.read_back, &error)) {
      s.RollBack();
      return Failure(error);
    }
  }
  // What the copy wrote reaches the card before it is read back, and before the marker that
  // makes it count.
  s.SyncWritten();
  if (options.read_back) {
    WholeCopyOutcome read = s.ReadBack(job);
    if (read.result != WholeCopyResult::kDone) {
      s.RollBack();
      return read;
    }
  }
  return {WholeCopyResult::kDone, 0, {}};
}

bool WholeCopy::MarkCommitted() {
  State& s = *state_;
  if (!s.journal || s.finished) return false;
  if (s.committed) return true;
  UniqueFd marker(::openat(s.root.get(), s.Name(kMarkerEnd).c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!marker.valid() || ::fsync(marker.get()) != 0 || marker.Close() != 0) return false;
  ::fsync(s.root.get());
  s.committed = true;
  return true;
}

WholeCopyOutcome WholeCopy::Commit() {
  State& s = *state_;
  if (!MarkCommitted()) {
    int error = errno != 0 ? errno : EIO;
    if (!s.finished) s.RollBack();
    return Failure(error);
  }
  s.finished = true;
  for (const Entry& entry : s.entries) {
    const int folder = s.Folder(entry.folder);
    if (folder < 0 || !RenameIntoPlace(folder, entry)) {
      // The card went away, most likely: its next job finishes the renames.
      return Failure(errno);
    }
  }
  s.SyncFolders();  // the renames, before the journal goes
  for (const Entry& entry : s.entries) {
    if (entry.kind == Kind::kSwap) DeleteFolderEntry(s.Folder(entry.folder), entry.Aside());
  }
  ::unlinkat(s.root.get(), s.Name(kJournalEnd).c_str(), 0);
  ::unlinkat(s.root.get(), s.Name(kMarkerEnd).c_str(), 0);
  return {WholeCopyResult::kDone, 0, {}};
}

WholeCopyOutcome CopyTreeWhole(const std::string& source, const std::string& card,
                               const std::string& destination, JobControl& job,
                               const WholeCopyOptions& options) {
  return CopyTreeWhole(source, OpenFolderPath(card, false).get(), destination, job, options);
}

WholeCopyOutcome CopyTreeWhole(const std::string& source, int card_fd,
                               const std::string& destination, JobControl& job,
                               const WholeCopyOptions& options) {
  WholeCopy copy(card_fd, destination);
  WholeCopyOutcome copied = copy.Copy(source, job, options);
  if (copied.result != WholeCopyResult::kDone) return copied;
  return copy.Commit();
}

void FinishInterruptedCopies(const std::string& card) {
  UniqueFd root = OpenFolderPath(card, false);
  std::vector<FolderEntry> listing;
  if (!root.valid() || !ListFolder(root.get(), listing)) return;
  for (const FolderEntry& e : listing) {
    const std::string& name = e.name;
    if (name.rfind(kPrefix, 0) != 0 || !e.IsFile()) continue;
    if (EndsWith(name, kNewJournalEnd)) {
      // A journal that was still being written: nothing of its copy was made yet.
      ::unlinkat(root.get(), name.c_str(), 0);
      continue;
    }
    if (!EndsWith(name, kJournalEnd)) continue;
    const std::string id =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kJournalEnd.size());
    const std::string marker = std::string(kPrefix) + id + std::string(kMarkerEnd);
    const bool committed = ::faccessat(root.get(), marker.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    std::string text;
    std::vector<Entry> entries;
    if (ReadJournal(root.get(), name, text) && Parse(text, id, entries)) {
      std::map<std::string, UniqueFd> folders;
      for (const Entry& entry : entries) {
        auto found = folders.find(entry.folder);
        if (found == folders.end()) {
          found = folders.emplace(entry.folder, OpenBelow(root.get(), entry.folder)).first;
        }
        if (found->second.valid()) FinishEntry(found->second.get(), entry, committed);
      }
    }
    ::unlinkat(root.get(), name.c_str(), 0);
    ::unlinkat(root.get(), marker.c_str(), 0);
  }
  // Markers whose journal is gone: their copies were finished.
  for (const FolderEntry& e : listing) {
    if (e.name.rfind(kPrefix, 0) == 0 && EndsWith(e.name, kMarkerEnd) && e.IsFile()) {
      ::unlinkat(root.get(), e.name.c_str(), 0);
    }
  }
}

}  // namespace kest
