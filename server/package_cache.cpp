/*
 * Keeps downloaded packages in a per-user folder, each under a key made from its address with the
 * session parameters removed, so a later download of the same address is served by a link or copy.
 * An entry is a pair of files, <key>.pkg and <key>.meta: the meta holds the address, size, XXH3
 * hash and the server's validators, and its modification time records last use. Download
 * serialises callers per key with a mutex kept in shared_, checks the entry with ReadWholeEntry,
 * and revalidates it unless its key is already in shared_->current. Store then writes new packages
 * under a part name, renames them into place, and calls MakeRoom to evict the least recently used
 * entries.
 */
#include "server/package_cache.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include "platform/desktop_folder.h"
#include "platform/file_io.h"
#include "platform/folder_walk.h"
#include "platform/free_space.h"
#include "platform/owner_check.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "settings/option_file.h"

namespace kest {
namespace {

// Chunk size for hashing and copying: 1 MiB per read.
constexpr size_t kReadBytes = 1 << 20;
constexpr char kPackage[] = ".pkg";
constexpr char kMeta[] = ".meta";
constexpr char kPart[] = ".part";

// Always sixteen lowercase hex digits, zero-padded, so 255 gives "00000000000000ff". The fixed
// width keeps KeyOf's names at 32 characters.
std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The XXH3 of the file at `fd` from its start, and its size; nothing when it cannot be read.
std::optional<std::pair<uint64_t, uint64_t>> HashOf(int fd) {
  XXH3_state_t* state = XXH3_createState();
  if (!state) return std::nullopt;
  XXH3_64bits_reset(state);
  std::vector<char> buffer(kReadBytes);
  uint64_t size = 0;
  off_t at = 0;
  bool ok = true;
  // pread reads by offset and leaves the descriptor's own position alone. The loop ends at end of
  // file (0) or on an error other than EINTR, and that error makes the result empty.
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    XXH3_64bits_update(state, buffer.data(), static_cast<size_t>(n));
    at += n;
    size += static_cast<uint64_t>(n);
  }
  const uint64_t hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  if (!ok) return std::nullopt;
  return std::pair{hash, size};
}

// `from` onto the new name `to`: a second link when both are on one volume (nothing is
// copied), else a copy. False (and nothing at `to`) when neither works.
bool LinkOrCopy(const std::string& from, const std::string& to) {
  // If link fails for any reason, the code falls through to a copy. The O_EXCL open refuses a `to`
  // that already exists, so nothing is overwritten.
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!in.valid() || !out.valid()) return false;
  bool ok = true;
  for (;;) {
    // With null offsets, copy_file_range advances both descriptors, so the read/write fallback
    // below goes on from where it stopped. A return of 0 means the end of the input.
    const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kReadBytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0) {
      // Across file systems on older kernels, and on some FUSE ones: plain reads and writes.
      std::vector<char> buffer(kReadBytes);
      for (;;) {
        const ssize_t r = ::read(in.get(), buffer.data(), buffer.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) ok = false;
        if (r <= 0) break;
        if (!platform::WriteAll(out.get(), buffer.data(), static_cast<size_t>(r))) {
          ok = false;
          break;
        }
      }
      break;
    }
  }
  // Close can report a write error that the writes did not, so it counts toward ok. A failed copy
  // leaves no partial file at `to`.
  if (out.Close() != 0) ok = false;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

// Writes name=value lines that ReadWholeEntry parses back. The hash goes out through Hex, so it
// reads back in base 16.
std::string MetaText(const std::string& address, uint64_t size, uint64_t hash,
                     const std::string& etag, const std::string& last_modified) {
  return "address=" + address + "\nsize=" + std::to_string(size) + "\nxxh3=" + Hex(hash) +
         "\netag=" + etag + "\nlast-modified=" + last_modified + "\n";
}

// An entry's name: 128 bits of the address's hash, so that two addresses never share one.
std::string KeyOf(const std::string& address) {
  // Seed 0 and seed 1 give the two 64-bit halves, each 16 hex digits.
  return Hex(XXH3_64bits(address.data(), address.size())) +
         Hex(XXH3_64bits_withSeed(address.data(), address.size(), 1));
}

// Marks the entry whose meta file is `meta` as used now. The time is given, not left to the
// file system, which takes it from a clock that moves only every few milliseconds: two
// packages used one after the other keep their order.
void Touch(const std::string& meta) {
  // Access and modification times get the same instant. Entries reads the modification time as
  // last use.
  struct timespec now[2];
  ::clock_gettime(CLOCK_REALTIME, &now[0]);
  now[1] = now[0];
  ::utimensat(AT_FDCWD, meta.c_str(), now, 0);
}

// The process that wrote a part file "<key>.<pid>.<random>.part", when its name says.
pid_t WriterOf(const std::string& name) {
  // A key is hex and holds no dot, so the first dot starts the pid: "ab12.4321.Xy9zQ1.part" gives
  // 4321. A name with no dot, or no number after it, gives 0.
  const size_t first = name.find('.');
  if (first == std::string::npos) return 0;
  return static_cast<pid_t>(std::atol(name.c_str() + first + 1));
}

}  // namespace

// Uses XDG_CACHE_HOME only when it is an absolute path, else the home folder plus "/.cache". It
// then creates each level down to kest-update-utility/packages with mode 0700. mkdir's result goes
// unchecked because an existing folder is the usual case, and the two checks below refuse a folder
// that cannot be used.
Expected<std::string> UserPackageCacheFolder() {
  const char* env = std::getenv("XDG_CACHE_HOME");
  std::string base = env && env[0] == '/' ? std::string(env) : platform::HomeFolder();
  if (base.empty()) return Error{0, "the package cache has no folder: HOME is not set"};
  if (!(env && env[0] == '/')) base += "/.cache";
  std::string folder = base;
  // The first part, "", creates the base folder itself.
  for (const char* part : {"", "/kest-update-utility", "/kest-update-utility/packages"}) {
    folder = base + part;
    ::mkdir(folder.c_str(), 0700);
  }
  auto unusable = [](const std::string& problem) {
    return Error{0, "The package cache cannot be used: " + problem +
                        ". Remove or repair it, or set XDG_CACHE_HOME to a folder of your own."};
  };
  // Each check returns empty text when it finds no problem; any text it returns becomes the reason
  // in the error.
  if (std::string problem = protocol::SafeParentProblem(folder); !problem.empty()) {
    return unusable(problem);
  }
  if (std::string problem =
          protocol::PrivateFolderProblem(folder, "the folder " + folder);
      !problem.empty()) {
    return unusable(problem);
  }
  return folder;
}

// Accepts a decimal integer with an optional unit, with spaces allowed and case ignored, and drops
// a trailing "b" or "ib". "2 GiB" becomes "gib", then "g", giving 2<<30. "512" and "512 B" both
// give 512. "1.5G" fails, because ".5g" is left as the unit.
std::optional<uint64_t> ParseByteSize(std::string_view text) {
  const std::string trimmed = Trim(text);
  uint64_t value = 0;
  const char* begin = trimmed.data();
  const auto [end, error] = std::from_chars(begin, begin + trimmed.size(), value);
  if (error != std::errc() || end == begin) return std::nullopt;
  std::string unit = ToLowerAscii(Trim(trimmed.substr(static_cast<size_t>(end - begin))));
  for (const char* tail : {"ib", "b"}) {
    if (unit.size() > 1 && EndsWith(unit, tail)) {
      unit.resize(unit.size() - std::string_view(tail).size());
      break;
    }
  }
  // The size check above keeps a lone "b" from being stripped, so it is cleared here to mean
  // bytes.
  if (unit == "b") unit.clear();
  int shift = 0;
  if (unit == "k") shift = 10;
  else if (unit == "m") shift = 20;
  else if (unit == "g") shift = 30;
  else if (unit == "t") shift = 40;
  else if (!unit.empty()) return std::nullopt;
  // Refuses any value whose shift would lose bits. With T (a shift of 40), anything above 16777215
  // fails.
  if (shift > 0 && value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

// An empty argument falls back to the saved option; when both are empty, the limit keeps
// PackageCacheSettings' default. A bad limit is reported before any folder is created.
Expected<PackageCacheSettings> UserPackageCacheSettings(const std::string& limit_text) {
  PackageCacheSettings settings;
  const std::string text = limit_text.empty() ? CacheLimitOption() : limit_text;
  if (!text.empty()) {
    const std::optional<uint64_t> limit = ParseByteSize(text);
    if (!limit) {
      return Error{0, "the package cache's limit \"" + text +
                          "\" is no size (bytes, or a number with K, M, G or T)"};
    }
    settings.limit = *limit;
  }
  Expected<std::string> folder = UserPackageCacheFolder();
  if (!folder) return folder.error();
  settings.folder = *folder;
  return settings;
}

// Drops the session parameters (token, sns, sn, memberID, password, matched case-insensitively)
// and empty pairs, and keeps the rest in order. That way, one package fetched under different
// logins maps to one entry. For example, "a/p.pkg?token=x&id=7&&SN=9" gives "a/p.pkg?id=7". A
// query left with no pairs also loses its "?".
std::string CacheAddress(const std::string& url) {
  const size_t question = url.find('?');
  if (question == std::string::npos) return url;
  std::string kept;
  std::string_view query = std::string_view(url).substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // A pair without "=" counts as a name in full.
    const std::string_view name = pair.substr(0, pair.find('='));
    bool session = false;
    for (const char* part : {"token", "sns", "sn", "memberID", "password"}) {
      session = session || EqualsIgnoreCase(name, part);
    }
    if (session || pair.empty()) continue;
    if (!kept.empty()) kept += '&';
    kept.append(pair);
  }
  std::string address = url.substr(0, question);
  if (!kept.empty()) address.append("?").append(kept);
  return address;
}

std::string PackageCache::PathOf(const std::string& key, const char* suffix) const {
  return settings_.folder + "/" + key + suffix;
}

void PackageCache::Remove(const std::string& key) {
  ::unlink(PathOf(key, kMeta).c_str());
  ::unlink(PathOf(key, kPackage).c_str());
}

// Reads up to 4096 bytes of meta into `meta`. The entry counts as whole only when size and xxh3
// parse fully and the package is a regular file of that size whose content hashes to the same
// value. O_NOFOLLOW makes a symlink count as missing. A meta without its package, or the reverse,
// fails and removes both files. When neither file opens, the result is false and nothing is
// removed.
bool PackageCache::ReadWholeEntry(const std::string& key, Meta& meta) {
  const std::string meta_path = PathOf(key, kMeta);
  UniqueFd meta_fd(::open(meta_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  UniqueFd package(::open(PathOf(key, kPackage).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!meta_fd.valid() && !package.valid()) return false;
  std::string text(4096, '\0');
  const ssize_t n = meta_fd.valid() ? ::pread(meta_fd.get(), text.data(), text.size(), 0) : -1;
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  bool has_size = false, has_hash = false;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    char* stop = nullptr;
    if (name == "address") meta.address = value;
    if (name == "etag") meta.etag = value;
    if (name == "last-modified") meta.last_modified = value;
    if (name == "size") {
      meta.size = std::strtoull(value.c_str(), &stop, 10);
      // strtoull stops at the first non-digit, so "12x" or an empty value leaves has_size false.
      has_size = !value.empty() && *stop == '\0';
    }
    if (name == "xxh3") {
      meta.hash = std::strtoull(value.c_str(), &stop, 16);
      has_hash = !value.empty() && *stop == '\0';
    }
  }
  struct stat st {};
  // The fstat size check comes before hashing, so a file of the wrong size is refused without
  // being read.
  const bool whole = has_size && has_hash && package.valid() &&
                     ::fstat(package.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                     static_cast<uint64_t>(st.st_size) == meta.size && [&] {
                       const auto hashed = HashOf(package.get());
                       return hashed && hashed->first == meta.hash &&
                              hashed->second == meta.size;
                     }();
  if (!whole) Remove(key);
  return whole;
}

Status PackageCache::Download(const std::string& url, const std::string& target,
                              const HttpLimits& limits, JobControl* job,
                              const TransferObserver* observer, HttpGetInfo* info,
                              bool* from_cache, bool ask_again) {
  if (from_cache) *from_cache = false;
  HttpGetInfo own;
  HttpGetInfo& answer = info ? *info : own;
  const std::string address = CacheAddress(url);
  const std::string key = KeyOf(address);
  std::shared_ptr<std::mutex> download;
  {
    // The per-key mutex is created under shared_->mutex but held outside it. Downloads of
    // different addresses therefore run in parallel, while two downloads of one address wait for
    // each other.
    std::lock_guard lock(shared_->mutex);
    std::shared_ptr<std::mutex>& slot = shared_->downloads[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    download = slot;
  }
  std::lock_guard one_at_a_time(*download);
  Meta meta;
  // A whole entry whose stored address differs counts as not held, and the download below replaces
  // it.
  const bool held = ReadWholeEntry(key, meta) && meta.address == address;
  bool current = false;
  {
    std::lock_guard lock(shared_->mutex);
    // Keys in current were confirmed or stored earlier through this shared_. Unless ask_again is
    // set, they are used without a conditional request.
    current = !ask_again && shared_->current.contains(key);
  }
  // Nothing to show while a conditional request is answered 304 with no body.
  const TransferObserver heard = [observer](uint64_t received, uint64_t total) {
    if ((received > 0 || total > 0) && observer && *observer) (*observer)(received, total);
  };
  if (held) {
    // Only an entry with an ETag or a Last-Modified can be revalidated; an entry with neither is
    // used as it is.
    const bool validated = !current && (!meta.etag.empty() || !meta.last_modified.empty());
    if (validated) {
      const RequestConditions conditions{meta.etag, meta.last_modified};
      if (Status asked = HttpDownloadFile(url, target, limits, job, &heard, &answer, &conditions);
          !asked) {
        return asked;
      }
    }
    // Reached after a 304, or when nothing was asked. The target is unlinked first, because
    // neither link nor the O_EXCL copy in LinkOrCopy replaces an existing file.
    if (!validated || answer.status == 304) {
      ::unlink(target.c_str());
      if (LinkOrCopy(PathOf(key, kPackage), target)) {
        // Used now: the last to go when the cache makes room.
        Touch(PathOf(key, kMeta));
        std::lock_guard lock(shared_->mutex);
        shared_->current.insert(key);
        // The observer sees a single full-size report, as if the whole package had arrived at
        // once.
        if (observer && *observer) (*observer)(meta.size, meta.size);
        if (from_cache) *from_cache = true;
        return Ok();
      }
      // A target that cannot be written: the download says why.
      return HttpDownloadFile(url, target, limits, job, observer, &answer);
    }
    // 200: the server has another package at this address now; it replaces the entry.
    Remove(key);
  } else if (Status fetched = HttpDownloadFile(url, target, limits, job, observer, &answer);
             !fetched) {
    return fetched;
  }
  // The two zeros are filled in by Store. A Store that fails, for example for a package larger
  // than the whole limit, still ends in Ok, since the target is already in place.
  if (Store(key, target, {address, 0, 0, answer.etag, answer.last_modified})) {
    std::lock_guard lock(shared_->mutex);
    shared_->current.insert(key);
  }
  return Ok();
}

// Hashes the file, refuses one larger than the whole limit, and makes room. It then links or
// copies the file to a unique part name, checks that the copy's hash and size match, and renames
// it to <key>.pkg. Only after that is the meta written atomically, and if that fails, both files
// are removed.
bool PackageCache::Store(const std::string& key, const std::string& file, Meta meta) {
  UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  const auto hashed = in.valid() ? HashOf(in.get()) : std::nullopt;
  if (!hashed || hashed->second > settings_.limit) return false;
  meta.hash = hashed->first;
  meta.size = hashed->second;
  if (!MakeRoom(meta.size, key)) return false;
  // mkostemps fills in the six X characters and keeps the 5-character ".part" suffix. The pid in
  // the name lets Entries tell whether the writer still runs.
  std::string part_name = PathOf(key, "") + "." + std::to_string(::getpid()) + ".XXXXXX" + kPart;
  UniqueFd made(::mkostemps(part_name.data(), 5, O_CLOEXEC));
  if (!made.valid()) return false;
  // The file only reserves the name; it is closed here because LinkOrCopy opens its target itself.
  made.Reset();
  ::unlink(part_name.c_str());  // a unique name, for the link or the copy
  // Whole under its temporary name first: a kill before the rename leaves only a part file.
  if (!LinkOrCopy(file, part_name)) return false;
  UniqueFd check(::open(part_name.c_str(), O_RDONLY | O_CLOEXEC));
  const auto copied = check.valid() ? HashOf(check.get()) : std::nullopt;
  // Comparing the pairs checks both hash and size, so a copy that came out short or different
  // never becomes the entry.
  if (!copied || *copied != *hashed ||
      ::rename(part_name.c_str(), PathOf(key, kPackage).c_str()) != 0) {
    ::unlink(part_name.c_str());
    return false;
  }
  if (!platform::ReplaceFileAtomically(
          PathOf(key, kMeta),
          MetaText(meta.address, meta.size, meta.hash, meta.etag, meta.last_modified),
          {0600, false})) {
    Remove(key);
    return false;
  }
  // The new entry counts as used now, so the next MakeRoom takes older entries before it.
  Touch(PathOf(key, kMeta));
  return true;
}

// Evicts entries, oldest use first, until the incoming bytes fit under the limit and the volume
// keeps keep_free bytes free beyond them. Free space that cannot be measured counts as enough. The
// entry `keep` is skipped, never removed. For example, with limit 100, entries of 60 (older) and
// 30, and 20 incoming: 90+20 exceeds 100, so the 60 goes, and 30+20 fits. Returns false when
// nothing is left to evict.
bool PackageCache::MakeRoom(uint64_t incoming, const std::string& keep) {
  std::vector<Entry> entries = Entries();
  uint64_t total = 0;
  for (const Entry& e : entries) total += e.size;
  // Entries() lists the most recent first: the oldest go first, from the back.
  auto room_left = [&] {
    const std::optional<uint64_t> free = platform::FreeBytesForUser(settings_.folder);
    return !free || *free >= incoming + settings_.keep_free;
  };
  while (total + incoming > settings_.limit || !room_left()) {
    if (entries.empty()) return false;
    const Entry oldest = entries.back();
    entries.pop_back();
    if (oldest.key == keep) continue;
    Remove(oldest.key);
    total -= std::min(total, oldest.size);
  }
  return true;
}

// Lists whole entries, most recently used first, and cleans the folder as it goes. Part files
// whose writer has ended, and halves of entries, are unlinked. An entry's size is its package's,
// from stat of the partner file, and its last use is the meta file's modification time.
std::vector<PackageCache::Entry> PackageCache::Entries() {
  std::vector<Entry> entries;
  UniqueFd folder = OpenFolderPath(settings_.folder, false);
  std::vector<FolderEntry> listing;
  if (!folder.valid() || !ListFolder(folder.get(), listing)) return entries;
  for (const FolderEntry& item : listing) {
    const std::string& name = item.name;
    if (EndsWith(name, kPart)) {
      // A part file of a process that has ended: a download that never became whole.
      const pid_t writer = WriterOf(name);
      // Signal 0 only probes for the process. ESRCH means there is no such process, while EPERM (a
      // live process of another user) keeps the file.
      if (writer <= 0 || (::kill(writer, 0) != 0 && errno == ESRCH)) {
        ::unlinkat(folder.get(), name.c_str(), 0);
      }
      continue;
    }
    if (!EndsWith(name, kMeta) && !EndsWith(name, kPackage)) continue;
    const bool is_meta = EndsWith(name, kMeta);
    // Strips ".meta" (5 characters) or ".pkg" (4).
    const std::string key = name.substr(0, name.size() - (is_meta ? 5 : 4));
    struct stat other {};
    const std::string partner = key + (is_meta ? kPackage : kMeta);
    if (::fstatat(folder.get(), partner.c_str(), &other, AT_SYMLINK_NOFOLLOW) != 0) {
      // Half an entry (a kill between its two renames): nothing can use it.
      ::unlinkat(folder.get(), name.c_str(), 0);
      continue;
    }
    // Each entry is counted once, from its meta file.
    if (!is_meta) continue;
    Entry entry;
    entry.key = key;
    entry.size = static_cast<uint64_t>(other.st_size);
    // Nanoseconds keep two touches a few milliseconds apart in order.
    entry.last_used_ns = int64_t{item.st.st_mtim.tv_sec} * 1000000000 + item.st.st_mtim.tv_nsec;
    std::string text(4096, '\0');
    UniqueFd meta(::openat(folder.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const ssize_t n = meta.valid() ? ::pread(meta.get(), text.data(), text.size(), 0) : -1;
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // Only a first line that starts with "address=" is read; when the text has no newline, the
    // rest of it is taken.
    if (text.rfind("address=", 0) == 0) entry.address = text.substr(8, text.find('\n') - 8);
    entries.push_back(std::move(entry));
  }
  // stable_sort keeps the listing order for entries with equal times.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.last_used_ns > b.last_used_ns;
  });
  return entries;
}

// Removes every .meta, .pkg and .part file, part files of downloads still running included, and
// leaves all other files alone. A file already gone (ENOENT) is no error; any other failure stops
// at that file, with errno's reason.
Status PackageCache::Clear() {
  UniqueFd folder = OpenFolderPath(settings_.folder, false);
  std::vector<FolderEntry> listing;
  if (!folder.valid() || !ListFolder(folder.get(), listing)) {
    return ErrnoError("cannot read the package cache " + settings_.folder);
  }
  for (const FolderEntry& item : listing) {
    if (!EndsWith(item.name, kMeta) && !EndsWith(item.name, kPackage) &&
        !EndsWith(item.name, kPart)) {
      continue;
    }
    if (::unlinkat(folder.get(), item.name.c_str(), 0) != 0 && errno != ENOENT) {
      return ErrnoError("cannot remove " + settings_.folder + "/" + item.name);
    }
  }
  return Ok();
}

}  // namespace kest
