#pragma once
// A folder of the test's own under /tmp, removed with everything in it at the end of the test
// (write permission is restored first, so read-only fixtures do not stay behind).

#include <map>
#include <string>
#include <vector>

namespace kest::test {

class TempDir final {
 public:
  explicit TempDir(const std::string& tag = "kest");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }          // no trailing "/"
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets TMPDIR and XDG_RUNTIME_DIR for this process (and the programs it starts) to a fresh
// folder of its own for the lifetime of the object, and XDG_CACHE_HOME to another, so that
// answer files, staging folders, embedded files, the lock files of named mutexes (one per card
// updated) and the package cache of one test never meet another's, and none stays behind.
class ScopedTmpDir final {
 public:
  ScopedTmpDir();
  ~ScopedTmpDir();
  const std::string& path() const { return dir_.path(); }
  const std::string& cache() const { return cache_.path(); }  // XDG_CACHE_HOME

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool had = false;
  };
  TempDir dir_;
  TempDir cache_;
  Saved saved_[3] = {
      {"TMPDIR", {}, false}, {"XDG_RUNTIME_DIR", {}, false}, {"XDG_CACHE_HOME", {}, false}};
};

// Small file helpers for fixtures.
void WriteFile(const std::string& path, const std::string& content);  // creates parent folders
std::string ReadFile(const std::string& path);                         // empty when missing
bool Exists(const std::string& path);

// Every entry below `root`, dot names too, by its path relative to `root`: a folder as "/", a
// file as its content (above 256 bytes: its size and a hash), a link as "-> target". Two
// snapshots compare whole trees.
std::map<std::string, std::string> TreeSnapshot(const std::string& root);
// The names below `root` that a copy onto a card uses under way (".kest-..."): none may stay.
std::vector<std::string> TemporaryCardNames(const std::string& root);

}  // namespace kest::test
