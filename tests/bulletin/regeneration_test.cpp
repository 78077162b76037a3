/*
 * Checks how both bulletins are made again from the list, in a simulated board whose files, calls
 * and failures the tests control. Each test sets up a world, runs one pass through regenerate, and
 * compares the files byte for byte. The failure tests first run a clean pass to find the number of
 * the call they want, then make that call fail in a fresh world. They tell apart a failure that
 * ends the rows, one that is returned and one that is thrown.
 */
#include "bulletin/regeneration.h"

#include <gtest/gtest.h>

#include "bulletin/bulletin_text.h"
#include "support/bytes.h"
#include "support/world.h"

namespace wirpel::testing {
namespace {

const Settings kSettings{"Jane Sysop", "N", "/bbs/bulls", "Night Owl BBS"};

// Ends before the marker, which the tests add themselves.
Bytes ansiFor(int count) {
  Bytes bytes = ansiHeader(kSettings.boardName);
  for (int i = 1; i <= count; ++i) bytes += ansiRow(sampleRecord(i));
  return bytes;
}
Bytes plainFor(int count) {
  Bytes bytes = plainHeader(kSettings.boardName);
  for (int i = 1; i <= count; ++i) bytes += plainRow(sampleRecord(i));
  return bytes;
}
const Bytes kMarker(kEndMarkerLine);

// An empty result means that no failure was returned. A thrown one goes through to the test.
std::optional<Failure> regenerate(BoardWorld& world, const Settings& settings = kSettings) {
  DirectorySwitch dirs(world.platform);
  dirs.captureHome();
  return regenerateBulletins(world.platform, dirs, settings);
}

struct PassCase {
  const char* what;
  Bytes list;
  int rows;
};
void PrintTo(const PassCase& c, std::ostream* out) { *out << c.what; }

class RegenerationPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(RegenerationPass, WritesHeaderRowsAndEndMarker) {
  BoardWorld world(GetParam().list);
  EXPECT_FALSE(regenerate(world));
  EXPECT_BYTES(world.ansi(), ansiFor(GetParam().rows) + kMarker) << GetParam().what;
  EXPECT_BYTES(world.plain(), plainFor(GetParam().rows) + kMarker) << GetParam().what;
  EXPECT_BYTES(world.list(), GetParam().list);
  // The pass has to end in the directory it started from, whatever directories it entered on the
  // way.
  EXPECT_EQ(world.platform.currentDirectory(), "/bbs");
  EXPECT_EQ(world.platform.openFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegenerationPass,
    ::testing::Values(PassCase{"empty list", "", 0}, PassCase{"three records", listOf(3), 3},
                      PassCase{"ends inside a record", listOf(3) + "06-30-94\r\n10:00\r\nHALF\r\n", 3},
                      PassCase{"fifteen records", listOf(15), 15}));

TEST(RegenerationPass, WritesBesideTheListWhenTheBulletinDirIsHome) {
  BoardWorld world(listOf(2));
  Settings settings = kSettings;
  settings.bulletinDir = "/bbs";
  EXPECT_FALSE(regenerate(world, settings));
  EXPECT_BYTES(world.platform.file("/bbs/WIRPEL.ANS").value_or(""), ansiFor(2) + kMarker);
  // With the bulletins beside the list, no drive may be selected at all.
  EXPECT_TRUE(world.platform.driveSelections().empty());
}

// The n-th call of a clean pass whose log entry is `entry`.
int nthCall(const Bytes& list, const std::string& entry, int n) {
  // Calls count from 1 and n goes down only on a matching entry; 0 means there was no such call.
  // The number fits another world only if that world makes the same calls up to this one, so the
  // list must be the same.
  BoardWorld clean(list);
  regenerate(clean);
  const auto& log = clean.platform.callLog();
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i] == entry && --n == 0) return static_cast<int>(i) + 1;
  return 0;
}

TEST(RegenerationPass, AFailedRowWriteEndsTheRowsAndTheMarkersStillFollow) {
  // The third ANSI write is the second record's row.
  const int call = nthCall(listOf(3), "write WIRPEL.ANS.tmp", 3);
  ASSERT_GT(call, 0);
  BoardWorld world(listOf(3));
  world.platform.failCall(call, failure::kDiskFull);
  // A row that cannot be written counts as the end of the rows, so nothing is returned.
  EXPECT_FALSE(regenerate(world));
  EXPECT_BYTES(world.ansi(), ansiFor(1) + kMarker);
  // The plain bulletin stops after one row too: the second record's ANSI row failed before its
  // plain row was written, and both files stay in step.
  EXPECT_BYTES(world.plain(), plainFor(1) + kMarker);
  EXPECT_EQ(world.platform.currentDirectory(), "/bbs");
}

// The files of the bulletin directory, and none of them a scratch file.
std::vector<Bytes> bulletinFiles(const BoardWorld& world) { return world.platform.filesIn("/bbs/bulls"); }

TEST(RegenerationPass, AFailedMarkerIsReturnedOnceAndThatBulletinStaysAsItWas) {
  const int call = nthCall(listOf(2), "write WIRPEL.ANS.tmp", 4);  // header, two rows, marker
  BoardWorld world(listOf(2));
  world.platform.putFile("/bbs/bulls/WIRPEL.ANS", "old");
  world.platform.failCall(call, failure::kDiskFull);
  // Unlike a failed row, a failed marker is returned, and the unfinished scratch file does not
  // replace the old bulletin. The plain bulletin is still completed.
  const std::optional<Failure> problem = regenerate(world);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->number(), failure::kDiskFull);
  EXPECT_BYTES(world.ansi(), "old");
  EXPECT_BYTES(world.plain(), plainFor(2) + kMarker);
  EXPECT_EQ(bulletinFiles(world), (std::vector<Bytes>{"WIRPEL.ANS", "WIRPEL.ASC"}));
  EXPECT_EQ(world.platform.currentDirectory(), "/bbs");
}

TEST(RegenerationPass, ABulletinThatIsADeviceIsWrittenInPlace) {
  BoardWorld world(listOf(2));
  world.platform.putDevice("/bbs/bulls/WIRPEL.ANS");
  EXPECT_FALSE(regenerate(world));
  EXPECT_BYTES(world.plain(), plainFor(2) + kMarker);
  // The device keeps its place in the directory, and no scratch file appears beside it.
  EXPECT_EQ(bulletinFiles(world), (std::vector<Bytes>{"WIRPEL.ANS", "WIRPEL.ASC"}));
  EXPECT_EQ(world.platform.openFiles(), 0u);
}

// A missing directory, a scratch file that cannot be opened and a list that cannot be opened must
// throw. Taken as the end of the list, they would put empty bulletins in place of the old ones.
TEST(RegenerationPass, FailuresBeforeTheFirstRecordAreNotTheEndOfTheList) {
  {
    BoardWorld world(listOf(2));
    Settings settings = kSettings;
    settings.bulletinDir = "/nowhere";
    EXPECT_THROW(regenerate(world, settings), Failure);
  }
  // The old bulletins stay as they were, and no scratch file is left.
  for (const std::string entry : {"openAppend /bbs/bulls/WIRPEL.ANS.tmp", "openRead WIRPEL.DAT"}) {
    // The entry must match the log's text exactly: the scratch file is opened by its whole path,
    // the list by its bare name.
    const int call = nthCall(listOf(2), entry, 1);
    ASSERT_GT(call, 0) << entry;
    BoardWorld world(listOf(2));
    world.platform.putFile("/bbs/bulls/WIRPEL.ANS", "old ansi");
    world.platform.putFile("/bbs/bulls/WIRPEL.ASC", "old plain");
    world.platform.failCall(call, failure::kTooManyFiles);
    EXPECT_THROW(regenerate(world), Failure) << entry;
    EXPECT_BYTES(world.list(), listOf(2));
    EXPECT_BYTES(world.ansi(), "old ansi");
    EXPECT_BYTES(world.plain(), "old plain");
    EXPECT_EQ(bulletinFiles(world), (std::vector<Bytes>{"WIRPEL.ANS", "WIRPEL.ASC"})) << entry;
    // The directory is restored on the way out of a throw as well.
    EXPECT_EQ(world.platform.currentDirectory(), "/bbs") << entry;
  }
}

}  // namespace
}  // namespace wirpel::testing
