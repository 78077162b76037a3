/*
 * Drives a DirectorySwitch over a fake platform and checks where files opened by a bare name land
 * and which drive selections the platform was asked for. Each test captures home first, then hands
 * over the bulletin directory, and only then moves or changes drive. Each table case and loop pass
 * has a platform of its own, so the selections it compares come from its own calls alone.
 */
#include "dirs/directory_switch.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "support/files.h"

namespace wirpel::testing {
namespace {

struct MoveCase {
  const char* what;
  Bytes home;
  Bytes bulletinDir;
  Bytes bulletinPath;  // where a bare name lands after moveToBulletin
  // Example: home "/bbs" and bulletins "bulls" start with '/' and 'b', so going there selects "b:"
  // and coming back "/:". With equal first bytes the list stays empty, even for directories as far
  // apart as /bbs and /srv/bulls.
  std::vector<Bytes> driveSelections;  // for one moveToBulletin and one moveHome
};
void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.what; }

class DirectoryMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(DirectoryMoves, OpenBareNamesInTheRightDirectory) {
  const MoveCase& c = GetParam();
  FakePlatform platform(c.home);
  platform.addDirectory(c.bulletinPath);
  DirectorySwitch dirs(platform);
  dirs.captureHome();
  dirs.takeDrives(c.bulletinDir);
  EXPECT_EQ(dirs.homeDir(), c.home);

  dirs.moveToBulletin();
  // A bare name goes wherever the platform stands at that moment, so the full path looked up below
  // tells which move was in force.
  writeNewFile(platform, "B.TXT", "b");
  dirs.moveHome();
  writeNewFile(platform, "H.TXT", "h");

  EXPECT_TRUE(platform.file(c.bulletinPath + "/B.TXT")) << c.what;
  EXPECT_TRUE(platform.file(c.home + "/H.TXT")) << c.what;
  EXPECT_EQ(platform.driveSelections(), c.driveSelections) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirectoryMoves,
    ::testing::Values(
        MoveCase{"same directory", "/bbs", "/bbs", "/bbs", {}},
        MoveCase{"under home", "/bbs", "/bbs/bulls", "/bbs/bulls", {}},
        MoveCase{"elsewhere", "/bbs", "/srv/bulls", "/srv/bulls", {}},
        MoveCase{"relative to home", "/bbs", "bulls", "/bbs/bulls", {"b:", "/:"}},
        MoveCase{"relative with dots", "/bbs/node1", "../bulls", "/bbs/bulls", {".:", "/:"}}));

TEST(DirectoryMoves, RelativeBulletinDirIsTakenFromHomeWhereverTheRunStands) {
  FakePlatform platform("/bbs");
  platform.addDirectory("/bbs/bulls");
  DirectorySwitch dirs(platform);
  dirs.captureHome();
  dirs.takeDrives("bulls");
  dirs.moveToBulletin();
  dirs.moveToBulletin();  // not /bbs/bulls/bulls
  writeNewFile(platform, "B.TXT", "b");
  EXPECT_TRUE(platform.file("/bbs/bulls/B.TXT"));
}

struct DriveCase {
  Bytes bulletinDir;
  std::vector<Bytes> selections;
};
// The quotes keep the empty directory visible in a failure message.
void PrintTo(const DriveCase& c, std::ostream* out) { *out << '\'' << c.bulletinDir << '\''; }

class DriveSelection : public ::testing::TestWithParam<DriveCase> {};

// The drives are the first bytes, compared byte for byte; only when they differ is
// a drive asked for, home's or the bulletins'.
TEST_P(DriveSelection, FollowsTheFirstBytes) {
  // Home begins with '/', not with 'C': that is why "c:\bbs\bulls" counts as another drive and the
  // way back selects "/:".
  FakePlatform platform("/C:/BBS");
  DirectorySwitch dirs(platform);
  dirs.captureHome();
  dirs.takeDrives(GetParam().bulletinDir);
  // The drives are changed without any move, so the bulletin directories of the table need not
  // exist on the platform.
  dirs.changeDrive(dirs.bulletinDrive());
  dirs.changeDrive(dirs.homeDrive());
  EXPECT_EQ(platform.driveSelections(), GetParam().selections);
}

INSTANTIATE_TEST_SUITE_P(Table, DriveSelection,
                         ::testing::Values(DriveCase{"/C:/BBS/BULLS", {}},
                                           DriveCase{"c:\\bbs\\bulls", {"c:", "/:"}},
                                           DriveCase{"\\BULLS", {"\\:", "/:"}},
                                           DriveCase{"", {":", "/:"}}));

TEST(DirectoryMoves, AMissingOrEmptyBulletinDirIsPathNotFound) {
  // One path that is nowhere, an empty one, and one that exists but is a file: all three must fail
  // with the same number.
  for (const Bytes& bulletinDir : {Bytes("/nowhere"), Bytes(""), Bytes("/bbs/FILE")}) {
    FakePlatform platform("/bbs");
    platform.putFile("/bbs/FILE", "x");
    DirectorySwitch dirs(platform);
    dirs.captureHome();
    dirs.takeDrives(bulletinDir);
    try {
      dirs.moveToBulletin();
      ADD_FAILURE() << bulletinDir;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), failure::kPathNotFound) << bulletinDir;
    }
  }
}

}  // namespace
}  // namespace wirpel::testing
