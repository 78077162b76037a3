#include "list/list_update.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "support/board.h"
#include "support/bytes.h"

namespace wirpel::testing {
namespace {

// The caller of every run here, as the list records them.
const Bytes kCaller = recordBytes(
    CallerRecord{"06-15-94", "21:08", "JOHN SMITH", "SPRINGFIELD, IL", "2400", "37"});

struct ListWorld {
  explicit ListWorld(std::optional<Bytes> list, Bytes door = doorSys()) {
    platform.putFile("/bbs/DOOR.SYS", door);
    if (list) platform.putFile("/bbs/WIRPEL.DAT", *list);
  }
  Bytes list() const { return platform.file("/bbs/WIRPEL.DAT").value_or("<none>"); }
  std::vector<Bytes> files() const { return platform.filesIn("/bbs"); }
  FakePlatform platform;
};

TEST(CreateCallerList, WritesTheCallerBehindOneSpace) {
  ListWorld world(std::nullopt);
  EXPECT_FALSE(createCallerList(world.platform));
  EXPECT_BYTES(world.list(), " " + kCaller);
  EXPECT_EQ(world.files(), (std::vector<Bytes>{"DOOR.SYS", "WIRPEL.DAT"}));
}

TEST(CreateCallerList, LeavesNoListWhenTheDoorFileIsShort) {
  ListWorld world(std::nullopt, doorSys("JOHN SMITH", "X, Y", "2400", "37", 10));
  EXPECT_TRUE(createCallerList(world.platform));
  EXPECT_EQ(world.files(), (std::vector<Bytes>{"DOOR.SYS"}));
}

struct UpdateCase {
  const char* what;
  Bytes before;
  Bytes after;
};
void PrintTo(const UpdateCase& c, std::ostream* out) { *out << c.what; }

class UpdateCallerList : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateCallerList, KeepsTheFifteenMostRecentCallers) {
  ListWorld world(GetParam().before);
  EXPECT_FALSE(updateCallerList(world.platform)) << GetParam().what;
  EXPECT_BYTES(world.list(), GetParam().after) << GetParam().what;
  EXPECT_EQ(world.files(), (std::vector<Bytes>{"DOOR.SYS", "WIRPEL.DAT"}));
  EXPECT_EQ(world.platform.openFiles(), 0u);
}

const Bytes kPartial = "06-30-94\r\n10:00\r\nHALF\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCallerList,
    ::testing::Values(UpdateCase{"empty list", "", kCaller},
                      UpdateCase{"first-run list", " " + listOf(1), " " + listOf(1) + kCaller},
                      UpdateCase{"14 records", listOf(14), listOf(14) + kCaller},
                      UpdateCase{"15 records", listOf(15), listOf(14, 2) + kCaller},
                      UpdateCase{"first-run space dropped by rotation", " " + listOf(15), listOf(14, 2) + kCaller},
                      UpdateCase{"20 records", listOf(20), listOf(14, 2) + kCaller},
                      UpdateCase{"ends inside a record", listOf(3) + kPartial, listOf(3) + kPartial + kCaller},
                      UpdateCase{"list ending in 0x1A", listOf(2) + "\x1a", listOf(2) + kCaller}));

TEST(UpdateCallerList, AStaleScratchFileNeverReachesTheList) {
  ListWorld world(listOf(15));
  world.platform.putFile("/bbs/WIRPEL.DA1", listOf(15, 50));
  EXPECT_FALSE(updateCallerList(world.platform));
  EXPECT_BYTES(world.list(), listOf(14, 2) + kCaller);
  EXPECT_FALSE(world.platform.file("/bbs/WIRPEL.DA1"));
}

TEST(UpdateCallerList, AFullListAndAShortDoorFileKeepTheList) {
  ListWorld world(listOf(15), doorSys("JOHN SMITH", "X, Y", "2400", "37", 10));
  EXPECT_TRUE(updateCallerList(world.platform));
  EXPECT_BYTES(world.list(), listOf(15));
  // The scratch file keeps what it held: the records the rotation kept.
  EXPECT_BYTES(world.platform.file("/bbs/WIRPEL.DA1").value_or(""), listOf(14, 2));
}

TEST(UpdateCallerList, AShortDoorFileLeavesAShortListAsItWas) {
  ListWorld world(listOf(3), doorSys("JOHN SMITH", "X, Y", "2400", "37", 10));
  EXPECT_TRUE(updateCallerList(world.platform));
  EXPECT_BYTES(world.list(), listOf(3));
}

struct RotationFault {
  const char* what;
  Call call;
  const char* name;
  int number;
};
void PrintTo(const RotationFault& c, std::ostream* out) { *out << c.what; }

class RotationFaults : public ::testing::TestWithParam<RotationFault> {};

// A failed write or a read error while rotating is reported, never taken for the
// end of the data: the list keeps every byte it had.
TEST_P(RotationFaults, LeaveTheListAsItWas) {
  ListWorld world(listOf(15));
  world.platform.failEvery(GetParam().call, GetParam().name, GetParam().number);
  EXPECT_THROW(updateCallerList(world.platform), Failure) << GetParam().what;
  EXPECT_BYTES(world.list(), listOf(15));
  EXPECT_FALSE(world.platform.file("/bbs/WIRPEL.DAT.tmp"));
  EXPECT_EQ(world.platform.openFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RotationFaults,
    ::testing::Values(RotationFault{"scratch write", Call::Write, "WIRPEL.DA1", failure::kDiskFull},
                      RotationFault{"new list write", Call::Write, ".tmp", failure::kDiskFull},
                      RotationFault{"new list write I/O", Call::Write, ".tmp", failure::kDeviceIoError},
                      RotationFault{"scratch read", Call::Read, "WIRPEL.DA1", failure::kDeviceIoError},
                      RotationFault{"replace", Call::CommitReplacement, "WIRPEL.DAT", failure::kDiskFull}));

}  // namespace
}  // namespace wirpel::testing
