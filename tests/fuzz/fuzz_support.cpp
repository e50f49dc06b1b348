/*
 * Gives the fuzz targets a scratch folder of their own and small POSIX file helpers. ScratchFolder
 * makes the folder on its first call through a function-local static Scratch, whose destructor
 * removes it, with everything inside, when the process exits normally. WriteWholeFile and
 * ReadWholeFile retry calls interrupted by a signal and turn any other failure into false.
 * EmptyFolder removes what FolderNames lists.
 */
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kest::fuzz {
namespace {

std::string MakeScratchFolder() {
  std::string parent;
  if (const char* scratch = std::getenv("KEST_FUZZ_SCRATCH"); scratch && *scratch) {
    parent = scratch;
    ::mkdir(parent.c_str(), 0700);
  } else if (::access("/dev/shm", W_OK) == 0) {
    parent = "/dev/shm";
  } else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
    parent = tmp;
  } else {
    parent = "/tmp";
  }
  std::string pattern = parent + "/kest-fuzz-XXXXXX";
  // mkdtemp fills in the six X's in place, so pattern becomes the new folder's real name; no
  // target can run without it, so failure aborts.
  if (!::mkdtemp(pattern.data())) {
    std::fprintf(stderr, "fuzz: cannot make a folder in %s\n", parent.c_str());
    std::abort();
  }
  return pattern;
}

struct Scratch {
  std::string path = MakeScratchFolder();
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

std::string_view TakeLine(std::string_view& text) {
  size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // With no newline, end is npos: the whole text becomes the line and text is left empty; "a\nb"
  // gives "a" and leaves "b".
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

const std::string& ScratchFolder() {
  static Scratch scratch;
  return scratch.path;
}

bool WriteWholeFile(const std::string& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (!content.empty() && ok) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin forever.
    ok = n > 0;
    if (ok) content.remove_prefix(static_cast<size_t>(n));
  }
  // The close must also succeed for the file to count as written.
  return ::close(fd) == 0 && ok;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

void EmptyFolder(const std::string& folder) {
  for (const std::string& name : FolderNames(folder)) {
    std::error_code ignored;
    // Errors are ignored, so one entry that cannot be removed does not stop the rest.
    std::filesystem::remove_all(folder + "/" + name, ignored);
  }
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  // readdir gives no set order, so the names are sorted before targets compare listings with ==.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kest::fuzz
