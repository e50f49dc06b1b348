// The demo catalogue generator: what it writes is a catalogue the server loads without a
// missing file, and its packages lay out what the update expects.

#include <gtest/gtest.h>

#include <filesystem>

#include "install/package_install.h"
#include "platform/job_control.h"
#include "resources/embedded_files.h"
#include "tools/update-server/json_document.h"
#include "tests/support/temp_dir.h"
#include "tools/update-server/catalogue.h"
#include "tools/update-server/demo_catalogue.h"

namespace kest {
namespace {

TEST(DemoCatalogue, EveryNamedFileIsThereAndPackagesLayOutTheCard) {
  // Set up before the embedded files are extracted, so they land in this test's own folders.
  test::ScopedTmpDir tmp;
  ExtractEmbeddedFiles();
  test::TempDir folder("kest-demo");
  demo::DemoOptions options;  // 6 car kinds, 3 versions, English and German
  Status made = demo::MakeDemoCatalogue(folder.path(), options);
  ASSERT_TRUE(made.ok()) << made.error().message;

  update_server::Catalogue catalogue;
  // A value Load must overwrite: the check below proves it wrote an empty warning list.
  std::string warnings = "not set";
  ASSERT_TRUE(catalogue.Load(folder.path(), &warnings).ok());
  EXPECT_EQ(warnings, "");
  Expected<Json::Value> root = update_server::json::ParseFile(folder / "catalogue.json");
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(update_server::json::ReadArray(*root, "carKinds").size(), 12u);
  EXPECT_EQ(update_server::json::ReadArray(*root, "products").size(), 6u);

  // The nested car kind, in German; and the container package.
  test::TempDir out("kest-demo-out");
  JobControl job;
  // The nested car kind ASIA/HONDA unpacks into its nested CarDB path; its German data file is 16
  // KiB.
  ASSERT_TRUE(Install7Z(folder / "packages/asia_honda_V9.20_de.7z", out.path(), job));
  EXPECT_EQ(std::filesystem::file_size(out / "CarDB/ASIA/HONDA/V9.20/data.de"), 16u * 1024);
  // The .pkg container is unpacked by the same installer; upbase.exe must not be laid out.
  ASSERT_TRUE(Install7Z(folder / "packages/firmware_V3.00.pkg", out.path(), job));
  EXPECT_TRUE(test::Exists(out / "sys/firmware/version.txt"));
  EXPECT_EQ(test::ReadFile(out / "firmware.txt"), "firmware V3.00\n");
  EXPECT_FALSE(test::Exists(out / "upbase.exe"));
}

TEST(DemoCatalogue, TheDemoCardHoldsOlderVersionsAndLeavesForeignFoldersAlone) {
  test::TempDir desktop("kest-desktop");
  demo::DemoOptions options;
  // The card's name has spaces in it.
  const std::string card = desktop / "KEST demo card";
  ASSERT_TRUE(demo::MakeDemoCard(card, options).ok());
  EXPECT_TRUE(test::Exists(card + "/CarDB/AUDI/V5.10/data.en"));
  EXPECT_TRUE(test::Exists(card + "/CarDB/BMW/V6.30/data.en"));
  EXPECT_TRUE(test::Exists(card + "/CarDB/CITROEN/V7.20/data.en"));
  test::WriteFile(card + "/CarDB/AUDI/V5.30/data.en", "installed by a demo run");
  // A second run builds the card afresh, so the V5.30 folder written in between is gone.
  ASSERT_TRUE(demo::MakeDemoCard(card, options).ok());  // made afresh
  EXPECT_FALSE(test::Exists(card + "/CarDB/AUDI/V5.30"));

  test::WriteFile(desktop / "mine/letter.txt", "keep");
  // A folder that holds other files is refused, and its file keeps its content.
  EXPECT_FALSE(demo::MakeDemoCard(desktop / "mine", options).ok());
  EXPECT_EQ(test::ReadFile(desktop / "mine/letter.txt"), "keep");
}

}  // namespace
}  // namespace kest
