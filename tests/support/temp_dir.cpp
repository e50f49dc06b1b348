/*
 * Gives each test folders of its own and small file helpers. TempDir makes a uniquely named folder
 * and removes it with its contents when destroyed. ScopedTmpDir owns two of them and points three
 * environment variables at them. Its members are built before the constructor body sets the
 * variables and destroyed after the destructor body restores them, so the variables never name a
 * folder that is gone. TreeSnapshot and TemporaryCardNames read a tree for comparisons in tests.
 */
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "platform/text.h"

namespace fs = std::filesystem;

namespace kest::test {

TempDir::TempDir(const std::string& tag) {
  std::string pattern = "/tmp/" + tag + "-XXXXXX";
  // mkdtemp replaces the XXXXXX in place in the string's own buffer, so pattern then holds the
  // created path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Only error_code overloads are used, so the destructor never throws. Each folder gets its owner
// bits back before remove_all, so entries in read-only folders can be deleted. Each entry is
// visited before its contents, so a folder is opened up before the iterator descends into it.
TempDir::~TempDir() {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so links are excluded to leave their targets' permissions alone.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

ScopedTmpDir::ScopedTmpDir() : dir_("kest-tmpdir"), cache_("kest-cache") {
  for (Saved& saved : saved_) {
    if (const char* old = std::getenv(saved.name)) {
      saved.value = old;
      saved.had = true;
    }
    // TMPDIR and XDG_RUNTIME_DIR share dir_; only the cache variable gets cache_.
    const bool cache = std::string_view(saved.name) == "XDG_CACHE_HOME";
    ::setenv(saved.name, (cache ? cache_ : dir_).path().c_str(), 1);
  }
}

ScopedTmpDir::~ScopedTmpDir() {
  for (const Saved& saved : saved_) {
    if (saved.had) {
      ::setenv(saved.name, saved.value.c_str(), 1);
    } else {
      ::unsetenv(saved.name);
    }
  }
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::path p(path);
  // The throwing overload: a parent that cannot be created fails the test here.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow the link, so a dangling link still counts; any error gives
  // false.
  return fs::exists(fs::symlink_status(path, ec));
}

std::map<std::string, std::string> TreeSnapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  // This iterator throws on an unreadable entry. The map keeps entries sorted by relative path, so
  // two snapshots compare equal whatever order the walk took.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
    const std::string name = fs::relative(it->path(), root).string();
    std::string& entry = tree[name];
    // Checked before is_directory, which would follow a link to a folder.
    if (it->is_symlink()) {
      entry = Format("-> %s", fs::read_symlink(it->path()).c_str());
    } else if (it->is_directory()) {
      entry.push_back('/');
    } else {
      entry = ReadFile(it->path());
      if (entry.size() > 256) {
        // A large file by its size and a hash: a failed comparison stays readable.
        uint64_t hash = 14695981039346656037ull;
        // Each byte is mixed in and then multiplied, so the value depends on byte order; a
        // 300-byte file reads "300 bytes, hash " and 16 hex digits.
        for (unsigned char c : entry) hash = (hash ^ c) * 1099511628211ull;
        entry = Format("%zu bytes, hash %016llx", entry.size(),
                       static_cast<unsigned long long>(hash));
      }
    }
  }
  return tree;
}

std::vector<std::string> TemporaryCardNames(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // rfind with position 0 is a prefix test: ".kest-part" matches, "a.kest-" does not. Files and
    // folders match at any depth, and a walk error simply ends the list.
    if (it->path().filename().string().rfind(".kest-", 0) == 0) {
      names.push_back(fs::relative(it->path(), root).string());
    }
  }
  return names;
}

}  // namespace kest::test
