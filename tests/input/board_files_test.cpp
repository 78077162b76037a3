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

TEST(SettingsFile, AByteOrderMarkIsNoPartOfTheSysopsName) {
  FakePlatform platform;
  platform.putFile("WIRPEL.CFG", "\xef\xbb\xbf" + crlfLines({"Jane Sysop", "N", "/b", "Night Owl BBS"}));
  EXPECT_EQ(readConfigFile(platform).settings.sysopName, "Jane Sysop");
}

TEST(SettingsFile, FailsWhenMissingOrShort) {
  FakePlatform platform;
  EXPECT_THROW(readConfigFile(platform).settings, Failure);
  platform.putFile("WIRPEL.CFG", crlfLines({"Jane Sysop", "N", "/b"}));
  EXPECT_THROW(readConfigFile(platform).settings, Failure);
  // A byte order mark and nothing else holds no value at all.
  platform.putFile("WIRPEL.CFG", "\xef\xbb\xbf");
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
  EXPECT_EQ(cp437FromUtf8(door.name), GetParam().expected.name);  // as read: UTF-8 stays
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
        // Each value from its own line: a place without a comma, or with two, moves
        // nothing after it.
        DoorCase{doorSys("JOHN SMITH", "SPRINGFIELD IL"), {"2400", "JOHN SMITH", "SPRINGFIELD IL", "", "37"}},
        DoorCase{doorSys("JOHN SMITH", "Malm\x94, Sk\x86ne, SE"), {"2400", "JOHN SMITH", "Malm\x94", "Sk\x86ne SE", "37"}},
        DoorCase{doorSys("\"JOHN", "\"A, B"), {"2400", "JOHN", "A, B", "", "37"}},
        // A UTF-8 byte order mark is no part of the first value; LF-only lines.
        DoorCase{"\xef\xbb\xbf" + doorSys("MARY"), {"2400", "MARY", "SPRINGFIELD", "IL", "37"}},
        DoorCase{"COM1:\n9600\n8\n1\n9600\nY\nY\nY\nY\nANN\nX, Y\n1\n2\n3\n4\n5\n", {"9600", "ANN", "X", "Y", "5"}},
        // UTF-8 values become CP437; other bytes pass.
        DoorCase{doorSys("Jos\xc3\xa9 \xe2\x82\xac", "M\xc3\xbcnchen, BY"), {"2400", "Jos\x82 ?", "M\x81nchen", "BY", "37"}},
        DoorCase{doorSys("Jos\x82"), {"2400", "Jos\x82", "SPRINGFIELD", "IL", "37"}},
        // Each line ends with its line end: an empty line or one of blanks is an empty
        // value, `, ` an empty city and state, and a lone LF inside a line of a CR LF
        // file is dropped as it is everywhere in such a file.
        DoorCase{doorSys("JOHN SMITH", ", "), {"2400", "JOHN SMITH", "", "", "37"}},
        DoorCase{doorSys("JOHN SMITH", "Springfield, "), {"2400", "JOHN SMITH", "Springfield", "", "37"}},
        DoorCase{doorSys("JOHN SMITH", "   "), {"2400", "JOHN SMITH", "", "", "37"}},
        DoorCase{doorSys("JOHN SMITH", "SPRING\nFIELD, IL"), {"2400", "JOHN SMITH", "SPRINGFIELD", "IL", "37"}},
        DoorCase{doorSys("JOHN SMITH", "SPRINGFIELD, IL", "", ""), {"", "JOHN SMITH", "SPRINGFIELD", "IL", ""}},
        DoorCase{"COM1:\n\n8\n1\n9600\nY\nY\nY\nY\nANN\n, \n1\n2\n3\n4\n \n", {"", "ANN", "", "", ""}}));

TEST(DoorFileReading, ABlankNodeLineIsNoNode) {
  FakePlatform platform;
  std::string door = doorSys();
  door.replace(door.find("\r\n1\r\n") + 2, 1, " ");  // line 4
  platform.putFile("DOOR.SYS", door);
  const DoorFile file = readDoorFile(platform);
  EXPECT_EQ(file.node, "");
  EXPECT_EQ(file.caller, (DoorCaller{"2400", "JOHN SMITH", "SPRINGFIELD", "IL", "37"}));
}

TEST(DoorFileReading, TheSysopTestSeesTheNameAsRead) {
  FakePlatform platform;
  platform.putFile("DOOR.SYS", doorSys("Jos\xc3\xa9"));
  EXPECT_EQ(readDoorFile(platform).name, "Jos\xc3\xa9");
}

// Of several drop files in one directory the newest is read; on equal times the
// exact name.
TEST(DoorFileReading, TheNewestCaseVariantIsRead) {
  FakePlatform platform;
  platform.putFile("/bbs/DOOR.SYS", doorSys("STALE"));
  platform.putFile("/bbs/door.sys", doorSys("FRESH"));
  EXPECT_EQ(readDoorFile(platform, findDoorFile(platform, "")).name, "FRESH");
  platform.putFile("/node1/Door.Sys", doorSys("NODE ONE"));
  EXPECT_EQ(findDoorFile(platform, "/node1"), "/node1/Door.Sys");
  EXPECT_EQ(findDoorFile(platform, "/node1/Door.Sys"), "/node1/Door.Sys");
  EXPECT_EQ(findDoorFile(platform, "/node2"), "/node2");  // nothing there: opening it says so
  try {
    readDoorFile(platform, "/node2/DOOR.SYS", "/node2/DOOR.SYS");
    ADD_FAILURE();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.describe(), "Path not found (error 76) while opening /node2/DOOR.SYS");
  }
}

TEST(DoorFileReading, TenLinesGiveTheNameButNotTheCaller) {
  FakePlatform platform;
  platform.putFile("DOOR.SYS", doorSys("JOHN SMITH", "X, Y", "2400", "37", 10));
  const DoorFile door = readDoorFile(platform);
  EXPECT_EQ(door.name, "JOHN SMITH");
  EXPECT_FALSE(door.caller);
  EXPECT_EQ(door.lines, 10);
  EXPECT_EQ(door.shown, "DOOR.SYS");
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
