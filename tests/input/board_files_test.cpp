#include "input/board_files.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "support/board.h"

namespace wirpel {
// A caller as a failed comparison shows it.
void PrintTo(const DoorCaller& c, std::ostream* out) {
  *out << c.baud << " | " << c.name << " | " << c.city << " | " << c.state << " | " << c.calls;
}
}  // namespace wirpel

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
                     {"Jane Sysop", "N", "/home/bbs/bulls", "Night Owl BBS"}},
        // The sysop's name and the board's name in UTF-8 (as Linux editors write them,
        // with or without a byte order mark) become CP437, as the bulletins show them; a
        // character CP437 lacks becomes '?'. The bulletin directory is the file
        // system's bytes, and a name already in CP437 stays.
        SettingsCase{"J\xc3\xbcrgen M\xc3\xbcller\nN\n/home/b\xc3\xbcro\nEule K\xc3\xb6ln BBS\n",
                     {"J\x81rgen M\x81ller", "N", "/home/b\xc3\xbcro", "Eule K\x94ln BBS"}},
        SettingsCase{"\xef\xbb\xbf" + crlfLines({"J\xc3\xbcrgen", "N", "/b", "\xe2\x98\x85 Stern \xe2\x98\x85"}),
                     {"J\x81rgen", "N", "/b", "? Stern ?"}},
        SettingsCase{crlfLines({"J\x81rgen", "N", "/b", "Eule K\x94ln BBS"}), {"J\x81rgen", "N", "/b", "Eule K\x94ln BBS"}}));

TEST(SettingsFile, KeepsTheNamesAsWrittenBeside) {
  FakePlatform platform;
  platform.putFile("WIRPEL.CFG", crlfLines({"\xc5\x81ukasz", "N", "/b", "Eule \xe2\x98\x85 K\xc3\xb6ln \xe2\x98\x86\xe2\x98\x85"}));
  const ConfigFile config = readConfigFile(platform);
  EXPECT_EQ(config.sysopNameRead, "\xc5\x81ukasz");
  EXPECT_EQ(config.settings.sysopName, "?ukasz");
  EXPECT_EQ(charactersCp437Lacks(config.sysopNameRead), U"\u0141");
  EXPECT_EQ(charactersCp437Lacks(config.boardNameRead), U"\u2605\u2606");  // each once, in order; not the o of Koln
  EXPECT_EQ(charactersCp437Lacks("K\x94ln"), U"");  // CP437 already: not turned
}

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

// A drop file's bytes with the line end of line `line` (from 1) made `end`.
std::string withLineEnd(std::string door, int line, const std::string& end) {
  const std::string ends = door.find('\r') == std::string::npos ? "\n" : "\r\n";
  std::size_t at = 0;
  for (int k = 1; k < line; ++k) at = door.find(ends, at) + ends.size();
  at = door.find(ends, at);
  return door.replace(at, ends.size(), end);
}

std::string lfLines(std::string door) {
  for (std::size_t at; (at = door.find("\r\n")) != std::string::npos;) door.erase(at, 1);
  return door;
}

// The lines end as most of them do: one line ended otherwise, or a stray CR, moves
// nothing in the file that holds it, save a lone LF in a file of CR line ends,
// which joins its line and the next (as before).
TEST(DoorFileReading, LinesEndAsMostOfThemDo) {
  struct Case {
    const char* what;
    std::string door;
    DoorCaller caller;
    DoorLineEnds ends;
  };
  const DoorCaller john{"2400", "JOHN SMITH", "SPRINGFIELD", "IL", "37"};
  std::string halfAndHalf = doorSys();  // lines 1 to 26 CR LF, 27 to 52 LF
  std::size_t line27 = 0;
  for (int k = 1; k < 27; ++k) line27 = halfAndHalf.find("\r\n", line27) + 2;
  halfAndHalf = halfAndHalf.substr(0, line27) + lfLines(halfAndHalf.substr(line27));
  std::vector<int> lines27To52, lines1To25;
  for (int line = 27; line <= 52; ++line) lines27To52.push_back(line);
  for (int line = 1; line <= 25; ++line) lines1To25.push_back(line);
  const std::string cut = lfLines(doorSys()) + "\x1a" + std::string(60, '\r');
  std::string crOnly = doorSys();
  for (std::size_t at; (at = crOnly.find('\n')) != std::string::npos;) crOnly.erase(at, 1);
  const std::vector<Case> cases = {
      {"an LF file", lfLines(doorSys()), john, {true, {}}},
      {"a CR on line 20 of an LF file", withLineEnd(lfLines(doorSys()), 20, "\r\n"), john, {true, {20}}},
      {"a CR inside line 11 of an LF file", lfLines(doorSys("JOHN SMITH", "SPRING\rFIELD, IL")), john, {true, {11}}},
      {"a CR alone ending line 3 of an LF file", withLineEnd(lfLines(doorSys()), 3, "\r"),
       {"2400", "SPRINGFIELD", "555 555-1212", "", "06-14-94"}, {true, {3}}},
      {"a lone LF ending line 13 of a CR LF file", withLineEnd(doorSys(), 13, "\n"),
       {"2400", "JOHN SMITH", "SPRINGFIELD", "IL", "06-14-94"}, {false, {13}}},
      {"as many lone LFs as CRs", halfAndHalf, john, {false, lines27To52}},
      {"one lone LF more than CRs", withLineEnd(halfAndHalf, 26, "\n"), john, {true, lines1To25}},
      {"CRs after the end of the data", cut, john, {true, {}}},
      {"CR line ends alone", crOnly, john, {false, {}}},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.putFile("DOOR.SYS", c.door);
    const DoorFile door = readDoorFile(platform);
    EXPECT_EQ(door.caller, c.caller) << c.what;
    const DoorLineEnds ends = doorLineEnds(c.door);
    EXPECT_EQ(ends.atLf, c.ends.atLf) << c.what;
    EXPECT_EQ(ends.otherwise, c.ends.otherwise) << c.what;
    // Kept, it ends every line alike and gives the same caller.
    EXPECT_EQ(door.linesRead.find('\r') == Bytes::npos, c.ends.atLf) << c.what;
    platform.putFile("DOOR.SYS", door.linesRead);
    EXPECT_EQ(readDoorFile(platform).caller, c.caller) << c.what;
  }
}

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
