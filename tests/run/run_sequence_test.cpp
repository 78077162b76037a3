/*
 * Checks whole runs of the program on a faked board: what the screen shows, what the caller list
 * and the bulletins hold afterwards, and which failures are reported how. Each test lays out a
 * BoardWorld from an optional list, door file and configuration, changes its platform where
 * needed, calls run() and reads the results back. The bulletins show the list as it was before the
 * current caller, who is then added, so tests that look at both expect different contents in them.
 * Tables drive the runs that change nothing, the list failures and the paths shown in reports; the
 * other tests stand alone.
 */
#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <functional>

#include "bulletin/bulletin_text.h"
#include "support/bytes.h"
#include "support/world.h"

namespace wirpel::testing {
namespace {

// 6 letters and 45 blanks put the version text in column 52; its 27 characters end in column 78.
const Bytes kBannerRow1 = "Wirpel" + Bytes(45, ' ') + "Public Release Version 3.00";
// The record that a run with the world's default door file and clock adds. Tests append it to the
// old list to get the expected new one.
const Bytes kCallerRecord =
    recordBytes(CallerRecord{"06-15-94", "21:08", "JOHN SMITH", "SPRINGFIELD, IL", "2400", "37"});

// Shared by tests whose screen must begin with the banner. Rows and columns count from 1, and a
// row is compared without trailing blanks, so an empty row equals "".
void expectBanner(const FakeConsole& screen) {
  EXPECT_EQ(screen.clears(), 1);
  EXPECT_EQ(screen.row(1), kBannerRow1);
  EXPECT_EQ(screen.cell(1, 1).foreground, 15);
  // Offset 48 is column 49; the 30 characters end in column 78, the right edge of the row above.
  EXPECT_EQ(screen.row(2).substr(48), "Thanks for using this program!");
  EXPECT_EQ(screen.cell(2, 1).foreground, 11);
  EXPECT_EQ(screen.row(3), "");
}

TEST(Run, ANormalRunLeavesJustTheBannerAndUpdatesTheList) {
  BoardWorld world(listOf(5));
  EXPECT_EQ(world.run(), 0);
  expectBanner(world.platform.screen());
  // Starts below the two banner rows and goes to the bottom of the screen, so a stray message in
  // any row fails.
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(world.platform.screen().row(row), "") << row;
  EXPECT_BYTES(world.list(), listOf(5) + kCallerRecord);
  // Only the header is compared, which shows that the bulletin was made for this board; other
  // tests check the rows.
  EXPECT_EQ(world.ansi().substr(0, ansiHeader("Night Owl BBS").size()), ansiHeader("Night Owl BBS"));
  // A handle left open on any path through a normal run shows here.
  EXPECT_EQ(world.platform.openFiles(), 0u);
}

struct QuietCase {
  const char* what;
  // An empty value means that there is no DOOR.SYS at all, not an empty one.
  Bytes door;
  Bytes cfg;
  // False removes WIRPEL.CFG after the world is built, so the cfg field has no effect then.
  bool withConfig;
  std::vector<std::pair<int, Bytes>> rows;  // the rows after the banner
  // The foreground colour expected at the first row of the message, such as 12 for the sysop
  // notice and 7 for the errors.
  int colour;
};
void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.what; }

class RunsThatChangeNothing : public ::testing::TestWithParam<QuietCase> {};

// The whole file system is compared, so a scratch file left behind fails the test just as a
// changed list does.
TEST_P(RunsThatChangeNothing, ShowTheirMessageAndTouchNoFile) {
  const QuietCase& c = GetParam();
  BoardWorld world(listOf(3), c.door, c.cfg);
  if (!c.withConfig) world.platform.remove("/bbs/WIRPEL.CFG");
  if (c.door.empty()) world.platform.remove("/bbs/DOOR.SYS");
  // Taken after the removals above, or these would count as changes made by the run.
  const auto before = world.platform.snapshot();
  EXPECT_EQ(world.run(), 0);
  EXPECT_EQ(world.platform.snapshot(), before) << c.what;
  const FakeConsole& screen = world.platform.screen();
  expectBanner(screen);
  std::vector<std::pair<int, Bytes>> rows;
  // Collects each non-blank row with its number, so the comparison fails on a message in the wrong
  // row and on one too many.
  for (int row = 3; row <= 25; ++row)
    if (!screen.row(row).empty()) rows.emplace_back(row, screen.row(row));
  EXPECT_EQ(rows, c.rows) << c.what;
  // Needs at least one expected row in the case, since front() on an empty vector is undefined.
  EXPECT_EQ(screen.cell(c.rows.front().first, 1).foreground, c.colour);
}

// The messages, and two rows below them the failure that led there.
std::vector<std::pair<int, Bytes>> configMessage(const Bytes& cause) {
  // The last message is in row 9, so the cause is in row 11; rows 7 and 10 stay blank.
  return {{6, "Error opening file WIRPEL.CFG."},
          {8, "Please refer to WIRPEL.DOC for details."},
          {9, "Execution halted!"},
          {11, cause}};
}
std::vector<std::pair<int, Bytes>> doorMessage(const Bytes& cause) {
  // One line longer than the configuration message, which moves the cause down to row 12.
  return {{6, "Error opening file DOOR.SYS."},
          {8, "This file must reside in the same directory as WIRPEL.EXE."},
          {9, "Please refer to WIRPEL.DOC for details."},
          {10, "Execution halted!"},
          {12, cause}};
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunsThatChangeNothing,
    ::testing::Values(
        QuietCase{"sysop call", doorSys("Jane Sysop"), config(), true,
                  {{4, "Sysop log on detected... Doing Nothing."}}, 12},
        QuietCase{"no WIRPEL.CFG", doorSys(), config(), false,
                  configMessage("File not found (error 53) while opening /bbs/WIRPEL.CFG"), 7},
        QuietCase{"three-line WIRPEL.CFG", doorSys(), crlfLines({"Jane Sysop", "N", "/bbs/bulls"}), true,
                  configMessage("Input past end of file (error 62) while reading /bbs/WIRPEL.CFG"), 7},
        QuietCase{"no DOOR.SYS", "", config(), true, doorMessage("File not found (error 53) while opening /bbs/DOOR.SYS"),
                  7},
        QuietCase{"DOOR.SYS too short for the name", doorSys("JOHN SMITH", "X, Y", "2400", "37", 9), config(),
                  true, doorMessage("Input past end of file (error 62) while reading /bbs/DOOR.SYS"), 7}));

TEST(Run, TheSysopIsRecordedWithY) {
  for (const Bytes& recordSysop : {Bytes("y"), Bytes("Y")}) {
    BoardWorld world(listOf(1), doorSys("Jane Sysop"), config("/bbs/bulls", recordSysop));
    world.run();
    // Row 4 is where the sysop notice would be; it must stay blank when the sysop is recorded.
    EXPECT_EQ(world.platform.screen().row(4), "");
    EXPECT_NE(world.list().find("Jane Sysop"), Bytes::npos);
  }
}

TEST(Run, ANameDifferingOnlyInCaseIsNotTheSysop) {
  // The configuration names "Jane Sysop". The comparison is by exact bytes, so this caller is
  // recorded like any other.
  BoardWorld world(listOf(1), doorSys("JANE SYSOP"));
  world.run();
  EXPECT_NE(world.list().find("JANE SYSOP"), Bytes::npos);
}

TEST(Run, TheFirstRunOnlyCreatesTheList) {
  // No list is passed, so WIRPEL.DAT does not exist when the run begins.
  BoardWorld world;
  world.run();
  // A list made by a first run begins with one blank before its first record; later appends keep
  // it.
  EXPECT_BYTES(world.list(), " " + kCallerRecord);
  EXPECT_EQ(world.platform.filesIn("/bbs/bulls"), std::vector<Bytes>{"WIRPEL.LCK"});  // its lock only
}

TEST(Run, TheSecondRunShowsTheFirstCaller) {
  BoardWorld world;
  world.run();
  // A new world takes over the list of the first, so that screen and bulletins start clean and
  // only the list carries on.
  BoardWorld second(world.list());
  second.run();
  const CallerRecord first{"06-15-94", "21:08", "JOHN SMITH", "SPRINGFIELD, IL", "2400", "37"};
  // Just one row although the second caller is on line: the bulletin is made from the list as it
  // stood before this call.
  EXPECT_BYTES(second.plain(), plainHeader("Night Owl BBS") + plainRow(first) + Bytes(kEndMarkerLine));
  // The blank is still there once and does not come again before the second record.
  EXPECT_BYTES(second.list(), " " + kCallerRecord + kCallerRecord);
}

TEST(Run, AFullListIsShownWholeThenRotated) {
  BoardWorld world(listOf(15));
  world.run();
  Bytes rows;
  // All 15 old records are shown, the oldest included, although the run drops that one from the
  // list.
  for (int i = 1; i <= 15; ++i) rows += plainRow(sampleRecord(i));
  EXPECT_BYTES(world.plain(), plainHeader("Night Owl BBS") + rows + Bytes(kEndMarkerLine));
  // listOf(14, 2) is records 2 to 15. With the new caller the list is back at 15, so it never
  // grows beyond that.
  EXPECT_BYTES(world.list(), listOf(14, 2) + kCallerRecord);
}

// Appending starts at the first 0x1A within the last 128 bytes of the list, where
// its data ends (a first run's blank before its first record stays); bytes after
// one further from the end are no part of the list, which is written whole from its
// records (the blank goes). The same where the list is longer than what is
// written at once.
TEST(Run, AppendingStartsAtA1AWithinTheLast128Bytes) {
  // A name of 300000 bytes makes a single record long enough to need more than one write, while
  // the list stays far below 15 records.
  const Bytes longList = recordBytes(CallerRecord{"01-01-94", "00:00", Bytes(300000, 'N'), "X, Y", "2400", "1"});
  for (const Bytes& records : {listOf(3), longList}) {
    // Values on both sides of 64 and of 128, where an error by one in the search would show.
    for (const std::size_t fromEnd : {1, 2, 63, 64, 65, 100, 127, 128, 129, 130, 200}) {
      // The 0x1A is itself counted: 1 makes it the last byte, and 128 puts 127 bytes after it.
      const Bytes list = " " + records + "\x1a" + Bytes(fromEnd - 1, 'x');
      BoardWorld world(list);
      world.run();
      // At 128 the marker is found and the bytes before it stay as they are, blank included. At
      // 129 it is too far from the end, and the list is written from its records without the
      // blank. In neither case do the bytes after the marker survive.
      EXPECT_BYTES(world.list(), (fromEnd <= 128 ? " " : "") + records + kCallerRecord)
          << "0x1A " << fromEnd << " bytes from the end of " << records.size();
    }
  }
}

// A list that changes outlasts a power cut: right after the rename its directory
// reaches the disk (where a link shares the list, the directory the link leads to).
TEST(Run, TheListsDirectoryReachesTheDiskAfterTheRename) {
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> lay;
    // The directory expected to be synced; it is the one that holds the real file, not the one
    // that holds the link.
    Bytes directory;
  };
  const Case cases[] = {
      {"a first run", [](FakePlatform&) {}, "/bbs"},
      {"an append", [](FakePlatform& p) { p.putFile("/bbs/WIRPEL.DAT", listOf(5)); }, "/bbs"},
      {"a rotation", [](FakePlatform& p) { p.putFile("/bbs/WIRPEL.DAT", listOf(15)); }, "/bbs"},
      {"a list shared through a link",
       [](FakePlatform& p) {
         p.putFile("/srv/shared/WIRPEL.DAT", listOf(5));
         // The run sees the list only through this link. The rename happens in /srv/shared, so
         // syncing /bbs would not make it last.
         p.putLink("/bbs/WIRPEL.DAT", "/srv/shared/WIRPEL.DAT");
       },
       "/srv/shared"},
  };
  for (const Case& c : cases) {
    // Starts without a list, so each case decides through lay whether the run creates, appends or
    // rotates.
    BoardWorld world;
    c.lay(world.platform);
    EXPECT_EQ(world.run(), 0) << c.what;
    const std::vector<std::string>& log = world.platform.callLog();
    const auto commit = std::find(log.begin(), log.end(), "commitReplacement WIRPEL.DAT");
    ASSERT_NE(commit, log.end()) << c.what;
    // Guards the dereference of the next entry in case the rename was the last call made.
    ASSERT_NE(commit + 1, log.end()) << c.what;
    // The sync must be the very next call. Any other work in between would widen the time in which
    // a power cut loses the rename.
    EXPECT_EQ(*(commit + 1), "syncDirectory " + c.directory) << c.what;
  }
}

TEST(Run, LowerCaseLfOnlyBoardFilesAreRead) {
  BoardWorld world(listOf(1));
  // Both upper-case files are removed first; otherwise the run could read those and the test would
  // prove nothing about the lower-case names.
  world.platform.remove("/bbs/DOOR.SYS");
  world.platform.remove("/bbs/WIRPEL.CFG");
  Bytes door = doorSys("MARY JONES");
  // Takes out each carriage return, leaving lines that end in LF alone.
  for (auto at = door.find('\r'); at != Bytes::npos; at = door.find('\r')) door.erase(at, 1);
  world.platform.putFile("/bbs/door.sys", door);
  world.platform.putFile("/bbs/wirpel.cfg", "Jane Sysop\nN\n/bbs/bulls\nNight Owl BBS\n");
  world.run();
  // The list is still written with CR LF, whatever line ends the board's files have.
  EXPECT_NE(world.list().find("MARY JONES\r\nSPRINGFIELD, IL\r\n"), Bytes::npos);
}

TEST(Run, AListThatCannotBeOpenedIsReportedNotReplaced) {
  BoardWorld world;
  // A directory under the list's name exists but cannot be opened as a file. It must not be taken
  // for a missing list, which a first run would create.
  world.platform.addDirectory("/bbs/WIRPEL.DAT");
  // A terminal makes the report wait for a key, so the prompt is the last line and the wait can be
  // counted.
  world.platform.screen().setInteractive(true);
  EXPECT_EQ(world.run(), 0);
  const auto& lines = world.platform.screen().lines();
  // Stops the test before the fixed indexes below would read past the end.
  ASSERT_GE(lines.size(), 4u);
  // Lines count from 0 here, so 0 and 1 are the banner and this is the blank line between it and
  // the report.
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Path/File access error (error 75) while opening /bbs/WIRPEL.DAT");
  EXPECT_EQ(lines.back(), "Hit any key to return to system");
  EXPECT_EQ(world.platform.screen().keyWaits(), 1);
  // The wait has a limit, so a node with nobody at the keyboard does not hang.
  EXPECT_EQ(world.platform.screen().keyWaitSeconds(), kKeyWaitSeconds);
  EXPECT_TRUE(world.platform.isDirectory("/bbs/WIRPEL.DAT"));
}

TEST(Run, TheUnhandledReportWaitsForNoKeyWithoutATerminal) {
  // The missing bulletin directory gives an unhandled failure, and the console is left
  // non-interactive, so no prompt may follow the report.
  BoardWorld world(listOf(1), doorSys(), config("/nowhere"));
  EXPECT_EQ(world.run(), 0);
  EXPECT_EQ(world.platform.screen().lines().back(), "Path not found (error 76) while changing directory to /nowhere");
  EXPECT_EQ(world.platform.screen().keyWaits(), 0);
  EXPECT_BYTES(world.list(), listOf(1) + kCallerRecord);  // no caller is lost for a bulletin
}

// A bulletin that is one of the files the run reads, under another name (a link),
// is refused before anything is written: no input is ever overwritten.
TEST(Run, ABulletinThatIsAnInputIsRefused) {
  struct Link {
    const char* input;
    // A hard link has no target path to follow, so it can only be recognised by the file it
    // shares; a symbolic link can also be resolved by name.
    bool hard;
  };
  for (const Link link : {Link{"WIRPEL.DAT", false}, Link{"WIRPEL.DAT", true}, Link{"DOOR.SYS", false},
                          Link{"WIRPEL.CFG", true}}) {
    BoardWorld world(listOf(3));
    const Bytes input = Bytes("/bbs/") + link.input;
    if (link.hard) {
      world.platform.putHardLink("/bbs/bulls/WIRPEL.ANS", input);
    } else {
      world.platform.putLink("/bbs/bulls/WIRPEL.ANS", input);
    }
    EXPECT_EQ(world.run(), 0);
    EXPECT_EQ(world.platform.file("/bbs/DOOR.SYS"), doorSys()) << link.input;
    EXPECT_EQ(world.platform.file("/bbs/WIRPEL.CFG"), config()) << link.input;
    // The refusal costs the bulletins, not the caller, who is still added to the list.
    EXPECT_BYTES(world.list(), listOf(3) + kCallerRecord);
    EXPECT_FALSE(world.platform.file("/bbs/bulls/WIRPEL.ASC"));  // neither bulletin is made
    EXPECT_EQ(world.platform.screen().lines().back(), "Path/File access error (error 75) while replacing /bbs/bulls/WIRPEL.ANS");
  }
}

// A list that cannot be written, whatever its length, is no fault of the drop file:
// the unhandled-failure report names the list's whole path, and the caller is not
// recorded. Only a drop file that ends before the caller gives the door message.
struct ListFailureCase {
  const char* what;
  // Without a value there is no list, and the run tries to create one.
  std::optional<Bytes> list;
  std::function<void(BoardWorld&)> lay;
  Bytes report;  // the last line shown
  // True where the fault lies in the door file: its own message is then shown, and the run does
  // not wait for a key.
  bool doorMessage = false;
};
void PrintTo(const ListFailureCase& c, std::ostream* out) { *out << c.what; }

class ListFailure : public ::testing::TestWithParam<ListFailureCase> {};

TEST_P(ListFailure, GivesTheReportThatFitsIt) {
  const ListFailureCase& c = GetParam();
  BoardWorld world(c.list);
  c.lay(world);
  // Read after lay and before the run, as the list must come out of the failure byte for byte the
  // same.
  const Bytes before = world.list();
  // With a terminal the two reports can be told apart by their key waits: one for an unhandled
  // failure, none for the door message.
  world.platform.screen().setInteractive(true);
  EXPECT_EQ(world.run(), 0);
  const FakeConsole& screen = world.platform.screen();
  const bool door = std::find(screen.lines().begin(), screen.lines().end(), "Error opening file DOOR.SYS.") !=
                    screen.lines().end();
  EXPECT_EQ(door, c.doorMessage) << ::testing::PrintToString(screen.lines());
  // Searched among all lines, since on a terminal the key prompt follows an unhandled report.
  const auto shown = std::find(screen.lines().begin(), screen.lines().end(), c.report);
  EXPECT_NE(shown, screen.lines().end()) << ::testing::PrintToString(screen.lines());
  EXPECT_EQ(screen.keyWaits(), c.doorMessage ? 0 : 1);
  EXPECT_BYTES(world.list(), before);
  EXPECT_EQ(world.platform.openFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListFailure,
    ::testing::Values(
        ListFailureCase{"a first list that cannot be made", std::nullopt,
                        [](BoardWorld& w) { w.platform.setReadOnly("/bbs"); },
                        "Path/File access error (error 75) while replacing /bbs/WIRPEL.DAT"},
        ListFailureCase{"a read-only list of 5", listOf(5), [](BoardWorld& w) { w.platform.setReadOnly("/bbs/WIRPEL.DAT"); },
                        "Path/File access error (error 75) while replacing /bbs/WIRPEL.DAT"},
        ListFailureCase{"a read-only full list", listOf(15),
                        [](BoardWorld& w) { w.platform.setReadOnly("/bbs/WIRPEL.DAT"); },
                        "Path/File access error (error 75) while replacing /bbs/WIRPEL.DAT"},
        ListFailureCase{"a full disk under a list of 5", listOf(5),
                        [](BoardWorld& w) { w.platform.failEvery(Call::Write, "WIRPEL.DAT", failure::kDiskFull); },
                        "Disk full (error 61) while write WIRPEL.DAT.tmp"},
        ListFailureCase{"a full disk under a rotated list", listOf(15),
                        [](BoardWorld& w) { w.platform.failEvery(Call::Write, "WIRPEL.DAT", failure::kDiskFull); },
                        "Disk full (error 61) while write WIRPEL.DAT.tmp"},
        ListFailureCase{"no scratch file for a rotated list", listOf(15),
                        [](BoardWorld& w) {
                          // Fails when the scratch file is created, before a byte is written, so
                          // the report names createReplacement and not a write as in the cases
                          // above.
                          w.platform.failEvery(Call::CreateReplacement, "WIRPEL.DAT", failure::kDiskFull);
                        },
                        "Disk full (error 61) while createReplacement WIRPEL.DAT"},
        ListFailureCase{"a list that cannot be read to its end", listOf(5),
                        [](BoardWorld& w) { w.platform.failEvery(Call::Read, "WIRPEL.DAT", failure::kDeviceIoError); },
                        "Device I/O error (error 57) while read WIRPEL.DAT"},
        ListFailureCase{"a drop file that ends before the caller", listOf(5),
                        [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "X, Y", "2400", "37", 12)); },
                        "Input past end of file (error 62) while reading /bbs/DOOR.SYS", true}),
    [](const ::testing::TestParamInfo<ListFailureCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a test name, and each name must
      // be unique in its suite. "a read-only list of 5" becomes "a_read_only_list_of_5".
      Bytes name;
      // The cast matters because std::isalnum is undefined for negative values, which a plain char
      // may hold.
      for (const char c : Bytes(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Out of memory ends nothing quietly: it is reported, and no scratch file stays.
TEST(Run, OutOfMemoryIsReportedAndLeavesNoScratchFile) {
  BoardWorld world(listOf(3));
  world.platform.failEvery(Call::Write, "WIRPEL.ASC", failure::kOutOfMemory);
  // If the list cannot be read, its records are unknown, so the caller is not added and no
  // bulletin is made. This is the failure the last line must name.
  world.platform.failEvery(Call::Read, "WIRPEL.DAT", failure::kOutOfMemory);
  world.run();
  EXPECT_EQ(world.platform.screen().lines().back(), "Out of memory (error 7) while read WIRPEL.DAT");
  EXPECT_BYTES(world.list(), listOf(3));
  // Only the lock file may be there; a leftover .tmp file would add a name.
  EXPECT_EQ(world.platform.filesIn("/bbs/bulls"), std::vector<Bytes>{"WIRPEL.LCK"});
}

// A path from WIRPEL.CFG reaches the report's location; its control bytes are shown
// in caret notation, so the report holds no control byte of its own.
struct ShownCase {
  // The raw bytes that follow /bbs/ in the configured path.
  Bytes inPath;
  Bytes shown;
};
// Escaped, so that control bytes of a case do not reach the terminal of whoever runs the tests.
void PrintTo(const ShownCase& c, std::ostream* out) { *out << escaped(c.inPath); }

class ReportedPath : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ReportedPath, ShowsControlBytesInCaretNotation) {
  // The path is in quotes, so a CR or LF inside it belongs to the value and does not end the line;
  // the case "a\rb\nc" needs this.
  BoardWorld world(listOf(1), doorSys(), "Jane Sysop\r\nN\r\n\"/bbs/" + GetParam().inPath + "\"\r\nNight Owl BBS\r\n");
  world.run();
  const Bytes report = world.platform.screen().lines().back();
  EXPECT_BYTES(report, "Path not found (error 76) while changing directory to /bbs/" + GetParam().shown);
  // Without the cast a byte such as 0x94 would be negative where char is signed, and would fail
  // although it is no control byte.
  for (const char byte : report) EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << escaped(report);
}

// The caret form flips bit 0x40 of the byte: 0x1B becomes 0x5B, "[", and 0x7F becomes 0x3F, "?".
// The literal "\x07" "b" is in two parts because a hex escape takes in all hex digits that follow,
// and "\x07b" would be the single byte 0x7B.
INSTANTIATE_TEST_SUITE_P(Table, ReportedPath,
                         ::testing::Values(ShownCase{"\x1b[5mbulls", "^[[5mbulls"}, ShownCase{"a\x07" "b", "a^Gb"},
                                           ShownCase{"a\rb\nc", "a^Mb^Jc"}, ShownCase{"a\x7f", "a^?"},
                                           ShownCase{"\x01\x1f", "^A^_"},
                                           ShownCase{"K\x94LN", "K\x94LN"}));  // CP437 o-umlaut passes

}  // namespace
}  // namespace wirpel::testing
