#include "input/board_files.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {

struct SettingsCase {
  std::string config;
  Settings expected;
};
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.expected.bulletinDir; }

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, GivesTheFourValues) {
  FakePlatform platform;
  platform.putFile("WIRPEL.CFG", GetParam().config);
  EXPECT_EQ(readConfigFile(platform).settings, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFile,
    ::testing::Values(
        SettingsCase{crlfLines({"Jane Sysop", "N", "C:\\BBS\\BULLS", "Night Owl BBS"}),
                     {"Jane Sysop", "N", "C:\\BBS\\BULLS", "Night Owl BBS"}},
        SettingsCase{crlfLines({"Jane Sysop", "y", "/b", "Night Owl BBS, Springfield", "more"}),
                     {"Jane Sysop", "y", "/b", "Night Owl BBS"}},
        SettingsCase{crlfLines({"Jane Sysop", "", "/b", ""}), {"Jane Sysop", "", "/b", ""}},
        SettingsCase{crlfLines({"Sysop, Jane", "N", "/b"}), {"Sysop", "Jane", "N", "/b"}},
        SettingsCase{"Jane Sysop\nN\n/home/bbs/bulls\nNight Owl BBS\n",
                     {"Jane Sysop", "N", "/home/bbs/bulls", "Night Owl BBS"}}));

TEST(SettingsFile, FailsWhenMissingOrShort) {
  FakePlatform platform;
  EXPECT_THROW(readConfigFile(platform).settings, Failure);
  platform.putFile("WIRPEL.CFG", crlfLines({"Jane Sysop", "N", "/b"}));
  EXPECT_THROW(readConfigFile(platform).settings, Failure);
}

struct DoorCase {
  std::string door;
  DoorCaller expected;
};
void PrintTo(const DoorCase& c, std::ostream* out) { *out << c.expected.fromText(); }

class DoorFileReading : public ::testing::TestWithParam<DoorCase> {};

TEST_P(DoorFileReading, GivesTheCaller) {
  FakePlatform platform;
  platform.putFile("DOOR.SYS", GetParam().door);
  const DoorFile door = readDoorFile(platform);
  EXPECT_EQ(door.caller, GetParam().expected);
  EXPECT_EQ(door.name, GetParam().expected.name);
  EXPECT_EQ(platform.openFiles(), 0u);
  int opens = 0;
  for (const std::string& call : platform.callLog()) opens += call.starts_with("openRead");
  EXPECT_EQ(opens, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DoorFileReading,
    ::testing::Values(
        DoorCase{doorSys(), {"2400", "JOHN SMITH", "SPRINGFIELD", "IL", "37"}},
        DoorCase{doorSys("JOHN SMITH", "SPRINGFIELD,IL"), {"2400", "JOHN SMITH", "SPRINGFIELD", "IL", "37"}},
        // No comma in the place: the phone number joins it, and calls is line 17.
        DoorCase{doorSys("JOHN SMITH", "SPRINGFIELD IL"),
                 {"2400", "JOHN SMITH", "SPRINGFIELD IL", "555 555-1212", "06-14-94"}}));

TEST(DoorFileReading, TenLinesGiveTheNameButNotTheCaller) {
  FakePlatform platform;
  platform.putFile("DOOR.SYS", doorSys("JOHN SMITH", "X, Y", "2400", "37", 10));
  const DoorFile door = readDoorFile(platform);
  EXPECT_EQ(door.name, "JOHN SMITH");
  EXPECT_FALSE(door.caller);
  ASSERT_TRUE(door.callerFailure);
  EXPECT_EQ(door.callerFailure->describe(), "Input past end of file (error 62) while reading DOOR.SYS");
  EXPECT_EQ(platform.openFiles(), 0u);
  platform.putFile("DOOR.SYS", doorSys("JOHN SMITH", "X, Y", "2400", "37", 9));
  EXPECT_THROW(readDoorFile(platform), Failure);
}

TEST(DoorFileReading, IsFoundInLowerCase) {
  FakePlatform platform;
  platform.putFile("door.sys", doorSys("MARY JONES"));
  EXPECT_EQ(readDoorFile(platform).name, "MARY JONES");
}

}  // namespace
}  // namespace wirpel::testing
