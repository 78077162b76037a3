#include "list/list_update.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "input/board_files.h"
#include "run/plan.h"
#include "support/board.h"
#include "support/bytes.h"
#include "platform/files.h"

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
  // The list step of a run: the door file read, the list read whole, the plan, the
  // list written. Gives the failure that leads to the door file failure message;
  // one that stops the list from being changed otherwise is thrown.
  std::optional<Failure> create() { return update(); }
  std::optional<Failure> update() {
    HomeDirectory dirs(platform);
    dirs.captureHome();
    Reading reading;
    reading.door = readDoorFile(platform);
    findFiles(platform, dirs, reading, Files(platform).examine(kListFileName), kListFileName);
    const Plan plan = wirpel::plan(reading);
    if (plan.course == Plan::Course::DoorFailure) return plan.failure->failure;
    if (plan.failure) throw plan.failure->failure;
    writeList(platform, plan);
    return std::nullopt;
  }
  FakePlatform platform;
};

TEST(CreateCallerList, WritesTheCallerBehindOneSpace) {
  ListWorld world(std::nullopt);
  EXPECT_FALSE(world.create());
  EXPECT_BYTES(world.list(), " " + kCaller);
  EXPECT_EQ(world.files(), (std::vector<Bytes>{"DOOR.SYS", "WIRPEL.DAT"}));
}

TEST(CreateCallerList, LeavesNoListWhenTheDoorFileIsShort) {
  ListWorld world(std::nullopt, doorSys("JOHN SMITH", "X, Y", "2400", "37", 10));
  EXPECT_TRUE(world.create());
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
  EXPECT_FALSE(world.update()) << GetParam().what;
  EXPECT_BYTES(world.list(), GetParam().after) << GetParam().what;
  EXPECT_EQ(world.files(), (std::vector<Bytes>{"DOOR.SYS", "WIRPEL.DAT"}));
  EXPECT_EQ(world.platform.openFiles(), 0u);
}

const Bytes kPartial = "06-30-94\r\n10:00\r\nHALF\r\n";

// Record 5 of a list, with a value the file holds quoted: a comma in it.
Bytes quotedFifth(const Bytes& name, const Bytes& place) {
  return listOf(4) + "06-05-94\r\n12:05\r\n" + name + "\r\n" + place + "\r\n2400\r\n5\r\n" + listOf(10, 6);
}
Bytes cleanedFifth(const Bytes& name, const Bytes& place) {
  return listOf(3, 2) + recordBytes(CallerRecord{"06-05-94", "12:05", name, place, "2400", "5"}) + listOf(10, 6) +
         kCaller;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCallerList,
    ::testing::Values(UpdateCase{"empty list", "", kCaller},
                      UpdateCase{"first-run list", " " + listOf(1), " " + listOf(1) + kCaller},
                      UpdateCase{"14 records", listOf(14), listOf(14) + kCaller},
                      UpdateCase{"15 records", listOf(15), listOf(14, 2) + kCaller},
                      UpdateCase{"first-run space dropped by rotation", " " + listOf(15), listOf(14, 2) + kCaller},
                      UpdateCase{"20 records", listOf(20), listOf(14, 2) + kCaller},
                      UpdateCase{"ends inside a record: the cut record goes", " " + listOf(3) + kPartial,
                                 listOf(3) + kCaller},
                      UpdateCase{"blanks after the last record go", " " + listOf(3) + "  ", listOf(3) + kCaller},
                      UpdateCase{"list ending in 0x1A", listOf(2) + "\x1a", listOf(2) + kCaller},
                      // A rotation keeps every value one value: the records stay in step.
                      UpdateCase{"quoted name with a comma", quotedFifth("\"SMITH, JOHN\"", "TOWN 5, ST"),
                                 cleanedFifth("SMITH  JOHN", "TOWN 5, ST")},
                      UpdateCase{"quoted city and state with commas", quotedFifth("CALLER 5", "\"A, B\",\"C,D\""),
                                 cleanedFifth("CALLER 5", "A  B, C D")}));

// Bytes with every CR LF of the list's lines ended another way.
Bytes endedWith(Bytes bytes, const Bytes& end) {
  Bytes out;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes.compare(at, 2, "\r\n") == 0) {
      out += end;
      ++at;
    } else {
      out += bytes[at];
    }
  }
  return out;
}

// A list copied through a text transfer or an editor, or one an append left mixed,
// reads as its records; the run writes it whole with CR LF, and the next run reads
// it as the list it is. (Before a first-run list's blank goes with the rewrite.)
TEST(UpdateCallerList, ALineEndOtherThanCrLfReadsAsOneAndIsWrittenCrLf) {
  const Bytes three = " " + listOf(3);
  for (const Bytes& before : {endedWith(three, "\n"), endedWith(three, "\r"), endedWith(three, "\n\r"),
                              endedWith(" " + listOf(2), "\n") + listOf(1, 3), three.substr(0, three.size() - 1)}) {
    SCOPED_TRACE(::testing::PrintToString(before));
    ListWorld world(before);
    EXPECT_FALSE(world.update());
    EXPECT_BYTES(world.list(), listOf(3) + kCaller);
    EXPECT_FALSE(world.update());
    EXPECT_BYTES(world.list(), listOf(3) + kCaller + kCaller);
  }
  ListWorld lf(endedWith(listOf(15), "\n"));
  EXPECT_FALSE(lf.update());
  EXPECT_BYTES(lf.list(), listOf(14, 2) + kCaller);
}

// A list cut at any byte of its last record keeps the records before it whole: the
// cut record goes, and the caller follows them.
TEST(UpdateCallerList, AListCutAtAnyByteOfItsLastRecordLosesOnlyThatRecord) {
  const Bytes whole = " " + listOf(5);
  const std::size_t lastStarts = whole.size() - listOf(1, 5).size();
  for (std::size_t cut = lastStarts + 1; cut < whole.size() - 1; ++cut) {
    SCOPED_TRACE(cut);
    ListWorld world(whole.substr(0, cut));
    EXPECT_FALSE(world.update());
    // The last value cut before its line end is whole as a value, and so is the record.
    const bool lastWhole = cut >= whole.size() - 2;
    EXPECT_BYTES(world.list(), (lastWhole ? listOf(5) : listOf(4)) + kCaller);
    // The runs after it append to the list it left, and every record stays in step.
    EXPECT_FALSE(world.update());
    EXPECT_FALSE(world.update());
    EXPECT_BYTES(world.list(), (lastWhole ? listOf(5) : listOf(4)) + kCaller + kCaller + kCaller);
  }
}

// The data ends at a 0x1A: one within the last 128 bytes of the file is only its end,
// and the caller is appended in its place; bytes after one further from the end are
// no part of the list, which is written whole from its records.
TEST(UpdateCallerList, A0x1AEndsTheDataAndAppendingStartsAtOneWithinReach) {
  const Bytes records = " " + listOf(2);
  for (std::size_t distance = 1; distance <= 200; ++distance) {
    SCOPED_TRACE(distance);
    ListWorld world(records + "\x1a" + Bytes(distance - 1, 'z'));
    EXPECT_FALSE(world.update());
    EXPECT_BYTES(world.list(), (distance <= 128 ? records : listOf(2)) + kCaller);
  }
}

// An earlier version's rotation scratch file never reaches the list, and goes (a
// link in its place is removed itself, never followed).
TEST(UpdateCallerList, AStaleScratchFileNeverReachesTheList) {
  for (const bool link : {false, true}) {
    ListWorld world(listOf(15));
    world.platform.putFile("/bbs/VICTIM", "kept");
    if (link) {
      world.platform.putLink("/bbs/WIRPEL.DA1", "VICTIM");
    } else {
      world.platform.putFile("/bbs/WIRPEL.DA1", listOf(15, 50));
    }
    EXPECT_FALSE(world.update());
    EXPECT_BYTES(world.list(), listOf(14, 2) + kCaller);
    EXPECT_EQ(world.files(), (std::vector<Bytes>{"DOOR.SYS", "VICTIM", "WIRPEL.DAT"}));
    EXPECT_EQ(world.platform.file("/bbs/VICTIM"), "kept");
  }
}

TEST(UpdateCallerList, AFullListAndAShortDoorFileKeepTheList) {
  ListWorld world(listOf(15), doorSys("JOHN SMITH", "X, Y", "2400", "37", 10));
  EXPECT_TRUE(world.update());
  EXPECT_BYTES(world.list(), listOf(15));
  EXPECT_EQ(world.files(), (std::vector<Bytes>{"DOOR.SYS", "WIRPEL.DAT"}));
}

// The list is read once, whole: appending copies its bytes from that one reading,
// also when they are more than one buffer, and never reads it again.
TEST(UpdateCallerList, TheListIsReadOnce) {
  const Bytes longList = recordBytes(CallerRecord{"01-01-94", "00:00", Bytes(300000, 'N'), "X, Y", "2400", "1"});
  for (const Bytes& list : {listOf(3), longList, listOf(15)}) {
    ListWorld world(list);
    EXPECT_FALSE(world.update());
    int opens = 0;
    for (const std::string& call : world.platform.callLog()) opens += call == "openRead WIRPEL.DAT";
    EXPECT_EQ(opens, 1);
    EXPECT_BYTES(world.list(), list == listOf(15) ? listOf(14, 2) + kCaller : list + kCaller);
  }
}

TEST(UpdateCallerList, AShortDoorFileLeavesAShortListAsItWas) {
  ListWorld world(listOf(3), doorSys("JOHN SMITH", "X, Y", "2400", "37", 10));
  EXPECT_TRUE(world.update());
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
  try {
    EXPECT_TRUE(world.update()) << GetParam().what;  // the door file failure message
  } catch (const Failure&) {  // or a failure no step handles
  }
  EXPECT_BYTES(world.list(), listOf(15));
  EXPECT_FALSE(world.platform.file("/bbs/WIRPEL.DAT.tmp"));
  EXPECT_EQ(world.platform.openFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RotationFaults,
    ::testing::Values(RotationFault{"new list made", Call::CreateReplacement, "WIRPEL.DAT", failure::kDiskFull},
                      RotationFault{"new list write", Call::Write, ".tmp", failure::kDiskFull},
                      RotationFault{"new list write I/O", Call::Write, ".tmp", failure::kDeviceIoError},
                      RotationFault{"list read", Call::Read, "WIRPEL.DAT", failure::kDeviceIoError},
                      RotationFault{"replace", Call::CommitReplacement, "WIRPEL.DAT", failure::kDiskFull}));

}  // namespace
}  // namespace wirpel::testing
