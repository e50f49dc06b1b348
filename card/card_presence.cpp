/*
 * Identifies a card folder by its device and inode number, once it is a folder that opens for
 * reading; CardStillThere then requires the same identity, a working statvfs and a complete
 * listing.
 */
#include "card/card_presence.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/folder_walk.h"

namespace kest {

std::optional<CardIdentity> IdentifyCard(const std::string& card) {
  struct stat st {};
  if (card.empty() || ::stat(card.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  FolderReader reader(card);
  if (!reader.ok()) return {};
  return CardIdentity{st.st_dev, st.st_ino};
}

bool CardStillThere(const std::string& card, const CardIdentity& identity) {
  std::optional<CardIdentity> now = IdentifyCard(card);
  if (!now || now->device != identity.device || now->folder != identity.folder) return false;
  struct statvfs vfs {};
  if (::statvfs(card.c_str(), &vfs) != 0) return false;
  FolderReader reader(card);
  std::string name;
  unsigned char type = 0;
  // The entries themselves are discarded; only whether the whole listing could be read counts.
  while (reader.Next(name, type)) {
  }
  return reader.complete();
}

}  // namespace kest
