// The card folder: set only to existing folders, and the free space of its volume.

#include "card/card_folder.h"

#include <gtest/gtest.h>

#include "tests/support/sized_mount.h"
#include "tests/support/temp_dir.h"

namespace kest::test {
namespace {

TEST(CardFolder, IsSetOnlyToExistingFoldersAndReportsItsFreeSpace) {
  TempDir dir_{"kest-card-folder"};
  EXPECT_EQ(GetCardFreeSpace(), 0u);  // no card yet
  EXPECT_FALSE(SetCardFolder(dir_ / "missing"));
  WriteFile(dir_ / "file", "");
  EXPECT_FALSE(SetCardFolder(dir_ / "file"));
  EXPECT_EQ(CardFolder(), "");
  ASSERT_TRUE(SetCardFolder(dir_.path()));
  EXPECT_EQ(CardFolder(), dir_.path());
  EXPECT_GT(GetCardFreeSpace(), 0u);

  SizedMount card(4 << 20);
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  ASSERT_TRUE(SetCardFolder(card.path()));
  EXPECT_EQ(GetCardFreeSpace(), 4u << 20);
  WriteFile(card.path() + "/one-mib", std::string(1 << 20, 'x'));
  EXPECT_EQ(GetCardFreeSpace(), 3u << 20);
  // A job asks for the room on the card it took when it started, whatever is chosen since.
  ASSERT_TRUE(SetCardFolder(dir_.path()));
  EXPECT_EQ(GetCardFreeSpace(card.path()), 3u << 20);
  EXPECT_EQ(GetCardFreeSpace(dir_ / "missing"), 0u);
}

}  // namespace
}  // namespace kest::test
