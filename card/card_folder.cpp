/*
 * Keeps one process-wide card folder behind a mutex: a path is stored only after stat shows it is
 * an existing folder, readers get a copy, and free space comes from the platform with 0 when
 * unknown.
 */
#include "card/card_folder.h"

#include <mutex>
#include <sys/stat.h>

#include "platform/free_space.h"

namespace kest {
namespace {

std::mutex g_mutex;
std::string g_card_folder;

}  // namespace

bool SetCardFolder(const std::string& path) {
  struct stat st {};
  // A failed check returns before the lock, leaving the stored folder unchanged.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::lock_guard lock(g_mutex);
  g_card_folder = path;
  return true;
}

std::string CardFolder() {
  std::lock_guard lock(g_mutex);
  return g_card_folder;
}

uint64_t GetCardFreeSpace() { return GetCardFreeSpace(CardFolder()); }

uint64_t GetCardFreeSpace(const std::string& folder) {
  return platform::FreeBytesForUser(folder).value_or(0);
}

}  // namespace kest
