#include "bulletin/bulletins.h"

#include <gtest/gtest.h>

#include "bulletin/bulletin_text.h"
#include "list/list_update.h"
#include "support/bytes.h"
#include "support/world.h"
#include "platform/files.h"

namespace wirpel::testing {
namespace {

const Bytes kBoard = "Night Owl BBS";
const Bytes kMarker(kEndMarkerLine);

Bytes ansiFor(int count) {
  Bytes bytes = ansiHeader(kBoard);
  for (int i = 1; i <= count; ++i) bytes += ansiRow(sampleRecord(i));
  return bytes + kMarker;
}
Bytes plainFor(int count) {
  Bytes bytes = plainHeader(kBoard);
  for (int i = 1; i <= count; ++i) bytes += plainRow(sampleRecord(i));
  return bytes + kMarker;
}

// The bulletins made as a run makes them, a row a record of the list read whole:
// the failures told, in their order.
std::vector<Failure> build(BoardWorld& world) {
  const ListContents list = readList(world.platform, kListFileName, kListFileName);
  const ReplaceTarget ansi = Files(world.platform).examine("/bbs/bulls/WIRPEL.ANS");
  const ReplaceTarget plain = Files(world.platform).examine("/bbs/bulls/WIRPEL.ASC");
  std::vector<Failure> told;
  const BulletinsMade made = writeBulletins(world.platform, ansi, plain, bulletinTexts(list.records, kBoard),
                                            [&](const Failure& failure) { told.push_back(failure); });
  EXPECT_EQ(made.ansi + made.plain + told.size(), 2u);  // each made or told, once
  return told;
}

std::vector<Bytes> bulletinFiles(const BoardWorld& world) { return world.platform.filesIn("/bbs/bulls"); }

struct PassCase {
  const char* what;
  Bytes list;
  int rows;
};
void PrintTo(const PassCase& c, std::ostream* out) { *out << c.what; }

class BulletinPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(BulletinPass, WritesHeaderRowsAndEndMarker) {
  BoardWorld world(GetParam().list);
  EXPECT_TRUE(build(world).empty());
  EXPECT_BYTES(world.ansi(), ansiFor(GetParam().rows)) << GetParam().what;
  EXPECT_BYTES(world.plain(), plainFor(GetParam().rows)) << GetParam().what;
  EXPECT_BYTES(world.list(), GetParam().list);
  EXPECT_EQ(world.platform.openFiles(), 0u);
  EXPECT_EQ(bulletinFiles(world), (std::vector<Bytes>{"WIRPEL.ANS", "WIRPEL.ASC"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BulletinPass,
    ::testing::Values(PassCase{"empty list", "", 0}, PassCase{"three records", listOf(3), 3},
                      PassCase{"ends inside a record", listOf(3) + "06-30-94\r\n10:00\r\nHALF\r\n", 3},
                      PassCase{"twenty records", listOf(20), 20}));

// Each bulletin goes to its scratch file in writes of a large buffer, made once.
TEST(BulletinPass, EachBulletinIsMadeOnceAndWrittenInFewWrites) {
  BoardWorld world(listOf(15));
  EXPECT_TRUE(build(world).empty());
  int made = 0, writes = 0;
  for (const std::string& call : world.platform.callLog()) {
    made += call.starts_with("createReplacement");
    writes += call.starts_with("write WIRPEL.AN");
  }
  EXPECT_EQ(made, 2);
  EXPECT_EQ(writes, 1);
}

// A write that fails (a full disk) gives that bulletin up whole: the old one stays,
// no scratch file is left, the other bulletin is made, and the failure is told.
// Where both fail, each is told.
TEST(BulletinPass, AFailedWriteKeepsTheOldBulletinWhole) {
  for (const Call call : {Call::Write, Call::CommitReplacement}) {
    BoardWorld world(listOf(2));
    world.platform.putFile("/bbs/bulls/WIRPEL.ANS", "old");
    world.platform.failEvery(call, "WIRPEL.ANS", failure::kDiskFull);
    const std::vector<Failure> told = build(world);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].number(), failure::kDiskFull);
    EXPECT_BYTES(world.ansi(), "old");
    EXPECT_BYTES(world.plain(), plainFor(2));
    EXPECT_EQ(bulletinFiles(world), (std::vector<Bytes>{"WIRPEL.ANS", "WIRPEL.ASC"}));
    EXPECT_EQ(world.platform.openFiles(), 0u);

    world.platform.failEvery(call, "WIRPEL.ASC", failure::kDeviceIoError);
    const std::vector<Failure> both = build(world);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].number(), failure::kDiskFull);
    EXPECT_EQ(both[1].number(), failure::kDeviceIoError);
    EXPECT_BYTES(world.plain(), plainFor(2));
    EXPECT_EQ(bulletinFiles(world), (std::vector<Bytes>{"WIRPEL.ANS", "WIRPEL.ASC"}));
    EXPECT_EQ(world.platform.openFiles(), 0u);
  }
}

TEST(BulletinPass, ABulletinThatIsADeviceIsWrittenInPlace) {
  BoardWorld world(listOf(2));
  world.platform.putDevice("/bbs/bulls/WIRPEL.ANS");
  EXPECT_TRUE(build(world).empty());
  EXPECT_BYTES(world.plain(), plainFor(2));
  EXPECT_EQ(bulletinFiles(world), (std::vector<Bytes>{"WIRPEL.ANS", "WIRPEL.ASC"}));
  EXPECT_EQ(world.platform.openFiles(), 0u);
}

// A list that cannot be read whole, out of memory, is no end of the list: the run
// is told before any bulletin is touched.
TEST(BulletinPass, AListOutOfMemoryEndsNothingQuietly) {
  BoardWorld world(listOf(3));
  world.platform.putFile("/bbs/bulls/WIRPEL.ANS", "old");
  world.platform.failEvery(Call::Read, "WIRPEL.DAT", failure::kOutOfMemory);
  EXPECT_THROW(readList(world.platform, kListFileName, kListFileName), Failure);
  EXPECT_BYTES(world.ansi(), "old");
  EXPECT_EQ(bulletinFiles(world), (std::vector<Bytes>{"WIRPEL.ANS"}));
}

}  // namespace
}  // namespace wirpel::testing
