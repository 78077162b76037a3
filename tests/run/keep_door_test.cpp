// --keep-door: a run keeps the drop file it read, with only the lines it reads,
// replaced as the run replaces any file; nothing else about the run changes.
#include <gtest/gtest.h>

#include <functional>

#include "run/command_line.h"
#include "support/bytes.h"
#include "support/world.h"

namespace wirpel::testing {
namespace {

// The log file is given only to the run that keeps the drop file, so each table row can check the
// reason that reaches the log while the screen stays that of a plain run.
const Bytes kLog = "/bbs/wirpel.log";
const Bytes kKept = "/bbs/KEPT.SYS";

// Takes its arguments by value because it puts the program's name in front, where a real command
// line has it: {"--check"} reaches runCommandLine as {"wirpel", "--check"}. The result is the exit
// code, 0 for a run and 2 for a command line refused.
int command(BoardWorld& world, std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "wirpel");
  return runCommandLine(world.platform, arguments);
}

// The lines of a drop file: the ones the program reads stay, every other is empty,
// and the file's line ends stay what they were.
TEST(KeepDoor, LeavesOnlyTheLinesTheProgramReads) {
  // A drop file as the board wrote it and the exact bytes that must be kept of it, line ends
  // included.
  struct Case {
    const char* what;
    Bytes door;
    Bytes kept;
  };
  const Case cases[] = {
      {"CR LF", crlfLines({"COM1:", "38400", "8", "3", "x", "Y", "Y", "Y", "Y", "John Smith", "Springfield, IL",
                           "555-1212", "555-1313", "SECRET", "60", "37", "12/20/26", "3600"}),
       crlfLines({"", "38400", "", "3", "", "", "", "", "", "John Smith", "Springfield, IL", "", "", "", "", "37", "",
                  ""})},
      {"LF only, the last line unended",
       "COM1\n38400\n8\n1\n\nY\nN\nN\nN\nJohn Smith\nSpringfield, IL\n217-555-0137\nJohn Smith\nX\n50\n37",
       "\n38400\n\n1\n\n\n\n\n\nJohn Smith\nSpringfield, IL\n\n\n\n\n37\n"},
      {"a byte order mark, and the data ending at 0x1A",
       "\xef\xbb\xbf" + crlfLines({"COM0:", "0", "8", "1", "0", "Y", "N", "Y", "N", "J\xc3\xb6rg", "K\xc3\xb6ln, NRW",
                                   "217", "217", "PW", "255", "1,204"}) +
           "\x1a" + "garbage\r\n",
       crlfLines({"", "0", "", "1", "", "", "", "", "", "J\xc3\xb6rg", "K\xc3\xb6ln, NRW", "", "", "", "", "1,204"})},
      {"too short for the calls", crlfLines({"COM1:", "2400", "8", "1", "", "", "", "", "", "JOHN SMITH"}),
       crlfLines({"", "2400", "", "1", "", "", "", "", "", "JOHN SMITH"})},
  };
  for (const Case& c : cases) {
    // A fresh world for each case, so that no kept file from the case before can satisfy the
    // comparison.
    BoardWorld world(listOf(3), c.door);
    EXPECT_EQ(command(world, {"--keep-door", "/bbs/KEPT.SYS"}), 0);
    EXPECT_BYTES(world.platform.file(kKept).value_or("<none>"), c.kept) << c.what;

    // Read again, the kept file gives what the drop file gave.
    world.platform.putFile("/bbs/ORIGINAL.SYS", c.door);
    // Both files go through the same reader, so a line emptied by mistake, or moved to another
    // number, shows as a differing field. The original is put under a name of its own after the
    // run has ended and cannot influence it.
    const DoorFile original = readDoorFile(world.platform, "/bbs/ORIGINAL.SYS");
    const DoorFile kept = readDoorFile(world.platform, kKept);
    EXPECT_EQ(kept.node, original.node) << c.what;
    EXPECT_EQ(kept.name, original.name) << c.what;
    EXPECT_EQ(kept.caller, original.caller) << c.what;
    EXPECT_EQ(kept.placeFields, original.placeFields) << c.what;
    EXPECT_EQ(kept.lines, original.lines) << c.what;
  }
}

// Where the drop file is kept, and where it is not: the run records the caller
// all the same, the screen shows what it shows without the option, and the log
// line says why the drop file was not kept.
struct KeepCase {
  const char* what;
  // Applied to both worlds of the test, before either run starts.
  std::function<void(BoardWorld&)> lay;
  Bytes keep;               // the value of --keep-door
  std::optional<Bytes> kept;  // the file it names afterwards, or nothing: as a run without it leaves it
  // Only the end is compared, from the caller or the node onwards; what the line begins with is
  // not checked here.
  Bytes logEnd;             // the log line's end
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeepCase; without it a failing row would be printed as raw bytes.
void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.what; }

class KeepDoorRun : public ::testing::TestWithParam<KeepCase> {};

// Two worlds are laid out alike and run once with the options and once without, and the plain run
// serves as the expected result. No row has to spell out the list, the bulletin or the screen.
TEST_P(KeepDoorRun, RecordsTheCallerAndSaysWhatWasKept) {
  const KeepCase& c = GetParam();
  BoardWorld world(listOf(3));
  BoardWorld without(listOf(3));
  c.lay(world);
  c.lay(without);
  // The value is joined on with "=" here, while the tests around this one pass it as an argument
  // of its own, so both spellings are exercised.
  const Bytes keep = "--keep-door=" + c.keep;
  // The exit code stays 0 even in the rows where keeping the drop file is refused.
  EXPECT_EQ(command(world, {"--log", kLog.c_str(), keep.c_str()}), 0);
  EXPECT_EQ(command(without, {}), 0);
  EXPECT_EQ(world.list(), without.list());
  EXPECT_EQ(world.ansi(), without.ansi());
  EXPECT_EQ(world.platform.screen().lines(), without.platform.screen().lines());
  // With no expected bytes, the named path must hold what the plain run left there: the old text
  // of a read-only file, the new bulletin for WIRPEL.ANS, or no file at all under /gone.
  EXPECT_EQ(world.platform.file(c.keep), c.kept ? c.kept : without.platform.file(c.keep));
  const Bytes log = world.platform.file(kLog).value_or("");
  // Matching up to the line's end also catches a reason too many: a row that ends in "recorded"
  // fails if "; drop file not kept" follows.
  EXPECT_TRUE(log.ends_with(c.logEnd + "\n")) << log;
  // Holds for the refused rows as well: a replacement given up halfway may leave neither its
  // scratch file nor an open handle.
  for (const auto& [path, bytes] : world.platform.snapshot()) EXPECT_FALSE(path.ends_with(".tmp")) << path;
  EXPECT_EQ(world.platform.openFiles(), 0u);
}

// What is kept of the default drop file, for the rows that leave DOOR.SYS as the world lays it.
const Bytes kDoorKept = keptDoorOf(doorSys());

// The first five rows keep the file, whoever calls and whether or not a list exists. The others
// expect none: the path cannot be written, or it names, directly or through a link, a file the run
// itself uses. The last has no drop file at all, so the caller goes unrecorded too.
INSTANTIATE_TEST_SUITE_P(
    Table, KeepDoorRun,
    ::testing::Values(
        KeepCase{"a new file", [](BoardWorld&) {}, kKept, kDoorKept, "JOHN SMITH: recorded"},
        KeepCase{"one kept before", [](BoardWorld& w) { w.platform.putFile(kKept, "an earlier caller\r\n"); }, kKept,
                 kDoorKept, "JOHN SMITH: recorded"},
        KeepCase{"in another directory", [](BoardWorld& w) { w.platform.addDirectory("/var/keep"); },
                 "/var/keep/node1.sys", kDoorKept, "JOHN SMITH: recorded"},
        KeepCase{"the sysop's call", [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop")); },
                 kKept, keptDoorOf(doorSys("Jane Sysop")), "Jane Sysop: sysop, nothing changed"},
        KeepCase{"a first run", [](BoardWorld& w) { w.platform.remove("/bbs/WIRPEL.DAT"); }, kKept, kDoorKept,
                 "JOHN SMITH: list created"},
        KeepCase{"a read-only file", [](BoardWorld& w) {
                   // The file has to exist before it can be marked read-only, and its old text
                   // must survive the refusal.
                   w.platform.putFile(kKept, "old\r\n");
                   w.platform.setReadOnly(kKept);
                 },
                 kKept, std::nullopt,
                 "JOHN SMITH: recorded; drop file not kept: Path/File access error (error 75) while replacing /bbs/KEPT.SYS"},
        KeepCase{"a directory that is not there", [](BoardWorld&) {}, "/gone/KEPT.SYS", std::nullopt,
                 "JOHN SMITH: recorded; drop file not kept: Path not found (error 76) while replacing /gone/KEPT.SYS"},
        KeepCase{"the drop file itself", [](BoardWorld&) {}, "/bbs/DOOR.SYS", std::nullopt,
                 "JOHN SMITH: recorded; drop file not kept: Path/File access error (error 75) while replacing "
                 "/bbs/DOOR.SYS"},
        KeepCase{"a link to the list", [](BoardWorld& w) { w.platform.putLink(kKept, "/bbs/WIRPEL.DAT"); }, kKept,
                 std::nullopt,
                 "JOHN SMITH: recorded; drop file not kept: Path/File access error (error 75) while replacing "
                 "/bbs/KEPT.SYS"},
        KeepCase{"a hard link to the drop file", [](BoardWorld& w) { w.platform.putHardLink(kKept, "/bbs/DOOR.SYS"); },
                 kKept, std::nullopt,
                 "JOHN SMITH: recorded; drop file not kept: Path/File access error (error 75) while replacing "
                 "/bbs/KEPT.SYS"},
        KeepCase{"the lock file", [](BoardWorld&) {}, "/bbs/WIRPEL.LCK", std::nullopt,
                 "JOHN SMITH: recorded; drop file not kept: Path/File access error (error 75) while replacing "
                 "/bbs/WIRPEL.LCK"},
        KeepCase{"the bulletin directory's lock file", [](BoardWorld&) {}, "/bbs/bulls/WIRPEL.LCK", std::nullopt,
                 "JOHN SMITH: recorded; drop file not kept: Path/File access error (error 75) while replacing "
                 "/bbs/bulls/WIRPEL.LCK"},
        KeepCase{"a bulletin", [](BoardWorld&) {}, "/bbs/bulls/WIRPEL.ANS", std::nullopt,
                 "JOHN SMITH: recorded; drop file not kept: Path/File access error (error 75) while replacing "
                 "/bbs/bulls/WIRPEL.ANS"},
        KeepCase{"WIRPEL.CFG", [](BoardWorld&) {}, "/bbs/WIRPEL.CFG", std::nullopt,
                 "JOHN SMITH: recorded; drop file not kept: Path/File access error (error 75) while replacing "
                 "/bbs/WIRPEL.CFG"},
        KeepCase{"no drop file to keep", [](BoardWorld& w) { w.platform.remove("/bbs/DOOR.SYS"); }, kKept,
                 std::nullopt, "node - -: not recorded: File not found (error 53) while opening /bbs/DOOR.SYS"}));

// --check writes nothing, --keep-door included; a value that is an option is none.
TEST(KeepDoor, IsAnOptionWithAValue) {
  BoardWorld check(listOf(3));
  // The snapshot takes in the whole fake disk, so a kept file, a changed list or a new bulletin
  // would all show.
  const auto before = check.platform.snapshot();
  EXPECT_EQ(command(check, {"--check", "--keep-door", "/bbs/KEPT.SYS"}), 0);
  EXPECT_EQ(check.platform.snapshot(), before);

  // The first element spells out its type because the loop's list type is deduced from it; bare
  // braces alone would not compile. In the second, "--check" must not be taken as the file name.
  for (const std::vector<const char*>& arguments :
       {std::vector<const char*>{"--keep-door"}, {"--keep-door", "--check"}, {"--keep-door="}}) {
    BoardWorld world(listOf(3));
    EXPECT_EQ(command(world, arguments), 2) << arguments.size();
    EXPECT_EQ(world.platform.screen().errors().front(), "wirpel: --keep-door needs a file name");
    // The command line is refused before the caller is recorded, so the three records stay as they
    // were.
    EXPECT_EQ(world.list(), listOf(3));
  }
}

}  // namespace
}  // namespace wirpel::testing
