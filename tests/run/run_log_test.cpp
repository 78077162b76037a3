/*
 * Runs the program on a faked platform and checks the line that a run adds to its log. A
 * BoardWorld is laid out first, a RunSequence given the log's path then does one run on its
 * platform, and the expectations read files and screen lines back from that platform. The table
 * covers the wording for the different outcomes; the tests after it cover the clock, the screen
 * and logs that cannot be used. To show that the log changes nothing else, some tests lay out a
 * second world, run it without a log and compare the two. The exit code is expected to be 0
 * throughout, so a failure shows in the text alone.
 */
#include <gtest/gtest.h>

#include <functional>

#include "run/command_line.h"
#include "support/world.h"
#include "platform/files.h"

namespace wirpel::testing {
namespace {

// One line a run in the log: the time with its offset, the node, the caller as
// read and what the run did, whatever happened.
struct LogCase {
  // Names the case in test output through PrintTo; no expectation depends on it.
  const char* what;
  // Changes the board after the clock is set and before the run. An empty body keeps the world's
  // defaults, which give the caller JOHN SMITH on node 1.
  std::function<void(BoardWorld&)> lay;
  // The expected line without its line end, which the test adds. Names are expected in UTF-8: byte
  // 0x81, the u-umlaut of CP437, comes out as C3 BC, while a name that is UTF-8 already keeps its
  // bytes.
  Bytes line;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of LogCase;
// otherwise a failing case would be printed as raw bytes.
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.what; }

class Log : public ::testing::TestWithParam<LogCase> {};

// Compares the whole file, not just its end, so a run that writes a second line or loses the
// earlier one fails too.
TEST_P(Log, GetsOneLineAboutTheRun) {
  BoardWorld world(listOf(3));
  // The last two numbers are hundredths of a second and the offset from UTC in minutes: 0 and 60
  // give 04:32:10+01:00 in the log.
  world.platform.setClock(LocalTime{2026, 12, 24, 4, 32, 10, 0, 60});
  GetParam().lay(world);
  // The file already holds a line, so the comparison below proves that the run appends and does
  // not start the log anew.
  world.platform.putFile("/var/log/wirpel.log", "an earlier line\n");
  // Cases in which the caller is not recorded also end with 0; the outcome is told in the log
  // line.
  EXPECT_EQ(RunSequence(world.platform, "", "/var/log/wirpel.log").run(), 0);
  EXPECT_EQ(world.platform.file("/var/log/wirpel.log"), "an earlier line\n" + GetParam().line + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Log,
    ::testing::Values(
        LogCase{"a caller recorded", [](BoardWorld&) {}, "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: recorded"},
        LogCase{"a list cut in a record",
                [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.DAT", listOf(3) + "06-30-94\r\n"); },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: recorded; a cut record dropped"},
        LogCase{"a first run", [](BoardWorld& w) { w.platform.remove("/bbs/WIRPEL.DAT"); },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: list created"},
        LogCase{"the sysop", [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop")); },
                "2026-12-24T04:32:10+01:00 node 1 Jane Sysop: sysop, nothing changed"},
        LogCase{"no WIRPEL.CFG", [](BoardWorld& w) { w.platform.remove("/bbs/WIRPEL.CFG"); },
                "2026-12-24T04:32:10+01:00 node - -: not recorded: File not found (error 53) while opening "
                "/bbs/WIRPEL.CFG"},
        LogCase{"no bulletin directory", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", config("/gone")); },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: recorded; WIRPEL.ANS and WIRPEL.ASC not made: Path not "
                "found (error 76) while changing directory to /gone"},
        LogCase{"old bulletins where the directory is gone",
                [](BoardWorld& w) {
                  // With old bulletins present the log says "kept"; the case before this one has
                  // none and says "not made".
                  w.platform.putFile("/bbs/bulls/WIRPEL.ANS", "old");
                  w.platform.putFile("/bbs/bulls/WIRPEL.ASC", "old");
                  // The directory still exists but takes no changes, so changing to it works and
                  // the failure comes at the replacement: error 75 instead of the 76 that a
                  // missing directory gives.
                  w.platform.setReadOnly("/bbs/bulls");
                },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: recorded; WIRPEL.ANS and WIRPEL.ASC kept: Path/File access "
                "error (error 75) while replacing /bbs/bulls/WIRPEL.ANS"},
        LogCase{"one bulletin that cannot be made",
                [](BoardWorld& w) {
                  // Only the .ASC bulletin gets an old copy and a failure. WIRPEL.ANS is made as
                  // usual, so the line does not mention it.
                  w.platform.putFile("/bbs/bulls/WIRPEL.ASC", "old");
                  // The name given here also matches the scratch file WIRPEL.ASC.tmp, which is the
                  // one being written when the failure comes.
                  w.platform.failEvery(Call::Write, "WIRPEL.ASC", failure::kDiskFull);
                },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: recorded; WIRPEL.ASC kept: Disk full (error 61) while write "
                "WIRPEL.ASC.tmp"},
        LogCase{"neither bulletin made: the first failure is named",
                [](BoardWorld& w) {
                  w.platform.putFile("/bbs/bulls/WIRPEL.ANS", "old");
                  w.platform.putFile("/bbs/bulls/WIRPEL.ASC", "old");
                  // "WIRPEL.A" is a part of both bulletins' names, so one call makes both writes
                  // fail. The line lists both files but gives one cause, that of WIRPEL.ANS.
                  w.platform.failEvery(Call::Write, "WIRPEL.A", failure::kDiskFull);
                },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: recorded; WIRPEL.ANS and WIRPEL.ASC kept: Disk full (error "
                "61) while write WIRPEL.ANS.tmp"},
        LogCase{"a name in CP437", [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("J\x81RGEN M\x81LLER")); },
                "2026-12-24T04:32:10+01:00 node 1 J\xc3\xbcRGEN M\xc3\xbcLLER: recorded"},
        LogCase{"a name in UTF-8",
                [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("\xc5\x81UKASZ J\xc3\xbcRGEN")); },
                "2026-12-24T04:32:10+01:00 node 1 \xc5\x81UKASZ J\xc3\xbcRGEN: recorded"},
        LogCase{"a list that cannot be replaced", [](BoardWorld& w) { w.platform.setReadOnly("/bbs/WIRPEL.DAT"); },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: not recorded: Path/File access error (error 75) while "
                "replacing /bbs/WIRPEL.DAT"},
        LogCase{"a file system without locks",
                [](BoardWorld& w) { w.platform.setLockState("/bbs", Files::LockState::Unavailable); },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: recorded; unlocked: no lock on /bbs/WIRPEL.LCK"},
        LogCase{"a lock file that cannot be used",
                [](BoardWorld& w) { w.platform.setLockState("/bbs", Files::LockState::Unusable); },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: not recorded: Permission denied (error 70) while "
                "locking /bbs/WIRPEL.LCK"},
        // The system's own words follow a failure the system gave; a refusal the
        // program decides itself (the read-only list above) has none.
        LogCase{"a failure in the system's own words",
                [](BoardWorld& w) {
                  // The last argument stands for the system's own words, which the log puts after
                  // the location and a colon. Without that argument the line would end at
                  // "WIRPEL.DAT".
                  w.platform.failEvery(Call::CreateReplacement, "WIRPEL.DAT", failure::kAccessError, "Permission denied");
                },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: not recorded: Path/File access error (error 75) while "
                "createReplacement WIRPEL.DAT: Permission denied"},
        LogCase{"a bulletin's failure in the system's own words",
                [](BoardWorld& w) {
                  // No old bulletins are laid out, so the same double failure as above reads "not
                  // made" here, with the system's words at the end.
                  w.platform.failEvery(Call::Write, "WIRPEL.A", failure::kDiskFull, "No space left on device");
                },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: recorded; WIRPEL.ANS and WIRPEL.ASC not made: Disk full "
                "(error 61) while write WIRPEL.ANS.tmp: No space left on device"},
        LogCase{"too many files open to lock",
                [](BoardWorld& w) { w.platform.failLockOpens("/bbs/bulls", failure::kTooManyFiles, "Too many open files"); },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: not recorded: Too many files (error 67) while locking "
                "/bbs/bulls/WIRPEL.LCK: Too many open files"},
        LogCase{"a name with an escape in it",
                [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("EVIL\x1b[2JONE")); },
                "2026-12-24T04:32:10+01:00 node 1 EVIL^[[2JONE: recorded"}));

// The line's time is the run's one reading of the clock, rounded to the second as
// the caller's record is: a call at 08:42:59.70 is 08:43 in the list and in the log.
TEST(Log, TakesTheTimeOfTheCallersRecord) {
  BoardWorld world(listOf(3));
  // 59.70 seconds round up to 60, which carries through minute, hour, day, month and year: the
  // last second of 2026 becomes 2027-01-01T00:00:00.
  world.platform.setClock(LocalTime{2026, 12, 31, 23, 59, 59, 70, 60});
  world.platform.putFile("/var/log/wirpel.log", "");
  EXPECT_EQ(RunSequence(world.platform, "", "/var/log/wirpel.log").run(), 0);
  // The list holds the date as month-day-year and the time without seconds, so the same rounded
  // moment reads 01-01-27 and 00:00 there.
  EXPECT_NE(world.list().find("01-01-27\r\n00:00\r\nJOHN SMITH\r\n"), Bytes::npos) << world.list();
  EXPECT_EQ(world.platform.file("/var/log/wirpel.log"), "2027-01-01T00:00:00+01:00 node 1 JOHN SMITH: recorded\n");
}

// A clock that cannot be read stops the run before anything is written, reported as
// any failure no step handles, and the log says so.
TEST(Log, AClockThatCannotBeReadRecordsNothing) {
  for (Bytes list : {listOf(3), listOf(15), Bytes("<none>")}) {
    BoardWorld world(list == "<none>" ? std::nullopt : std::optional<Bytes>(list));
    // Taken before the run, since a bulletin made or replaced without a time would show only as a
    // difference from this.
    const Bytes ansiBefore = world.ansi();
    world.platform.putFile("/var/log/wirpel.log", "");
    world.platform.failClock(failure::kDeviceIoError);
    EXPECT_EQ(RunSequence(world.platform, "", "/var/log/wirpel.log").run(), 0);
    EXPECT_EQ(world.list(), list);
    EXPECT_EQ(world.ansi(), ansiBefore);
    // With no time to print, a lone "-" takes its place. Node and caller are still named, so the
    // door file has been read by then.
    EXPECT_EQ(world.platform.file("/var/log/wirpel.log"),
              "- node 1 JOHN SMITH: not recorded: Device I/O error (error 57) while reading the clock\n");
    // The failure must also reach the console; the log does not replace the report there.
    EXPECT_NE(world.platform.screen().written().find("Device I/O error (error 57)"), std::string::npos) << list;
  }
}

// The console's line of a failure stays as it is: the system's own words go to the
// log alone.
TEST(Log, TheSystemsOwnWordsGoToTheLogAlone) {
  BoardWorld world(listOf(3));
  // Differs from the first world only in that its failure carries no system words, so its screen
  // shows what the console should look like.
  BoardWorld without(listOf(3));
  world.platform.failEvery(Call::CreateReplacement, "WIRPEL.DAT", failure::kAccessError, "Permission denied");
  without.platform.failEvery(Call::CreateReplacement, "WIRPEL.DAT", failure::kAccessError);
  // The log sits beside the list, under a name that is none of the run's own files, so it is
  // accepted.
  EXPECT_EQ(RunSequence(world.platform, "", "/bbs/wirpel.log").run(), 0);
  EXPECT_EQ(without.run(), 0);
  const std::vector<std::string>& shown = world.platform.screen().lines();
  // Comparing whole screens catches the system's words in any line, while the search below only
  // proves that the plain report is there.
  EXPECT_EQ(shown, without.platform.screen().lines());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Path/File access error (error 75) while createReplacement WIRPEL.DAT"),
            shown.end())
      << ::testing::PrintToString(shown);
  EXPECT_TRUE(world.platform.file("/bbs/wirpel.log")->ends_with("createReplacement WIRPEL.DAT: Permission denied\n"));
}

// Where the file system has no locks the run goes on, and says so on the screen.
TEST(Log, AFileSystemWithoutLocksIsToldOfAndTheRunGoesOn) {
  BoardWorld world(listOf(3));
  world.platform.setLockState("/bbs", Files::LockState::Unavailable);
  EXPECT_EQ(world.run(), 0);
  const std::vector<std::string>& shown = world.platform.screen().lines();
  EXPECT_NE(std::find(shown.begin(), shown.end(),
                      "No lock on /bbs/WIRPEL.LCK: the file system has no locks. This run goes on unlocked."),
            shown.end())
      << ::testing::PrintToString(shown);
  // The expected record is rebuilt from the door file and the clock after the run. This works
  // because the fake clock still gives the time the run saw.
  EXPECT_EQ(world.list(), listOf(3) + recordBytes(newCallerRecord(*readDoorFile(world.platform).caller,
                                                                  world.platform.now())));
}

// A log that cannot be written changes nothing else about the run: one line on
// the console says it was skipped, and why.
TEST(Log, ThatCannotBeWrittenChangesNothingElse) {
  // Both worlds start alike and only this one is given a log, so a difference between them comes
  // from the log.
  BoardWorld world(listOf(3));
  BoardWorld without(listOf(3));
  EXPECT_EQ(RunSequence(world.platform, "", "/no/such/directory/wirpel.log").run(), 0);
  EXPECT_EQ(without.run(), 0);
  EXPECT_EQ(world.list(), without.list());
  EXPECT_EQ(world.ansi(), without.ansi());
  // The run with a log may add just an empty line and the notice after the usual screen; comparing
  // all lines also fixes their order.
  std::vector<std::string> expected = without.platform.screen().lines();
  expected.insert(expected.end(), {"", "The log is skipped: Path not found (error 76) while opening for appending "
                                       "/no/such/directory/wirpel.log"});
  EXPECT_EQ(world.platform.screen().lines(), expected);
}

// The log is never one of the run's own files, by any name: the line is skipped
// and the file it would have gone into is untouched.
TEST(Log, ThatIsOneOfTheRunsFilesIsSkipped) {
  struct Case {
    // The path handed to the run as its log.
    const char* log;
    // Applied to both worlds, so that the two differ only in whether a log is asked for.
    std::function<void(FakePlatform&)> lay;
    // The reason expected in parentheses at the end of the notice.
    const char* why;
  };
  const Case cases[] = {
      {"/bbs/WIRPEL.DAT", [](FakePlatform&) {}, "the same file as WIRPEL.DAT"},
      {"/bbs/WIRPEL.CFG", [](FakePlatform&) {}, "the same file as WIRPEL.CFG"},
      // A second name of a file the run leaves as it is (the sysop's call changes nothing).
      {"/bbs/list.log",
       [](FakePlatform& p) {
         // The sysop's call keeps the list from being replaced. A rename would put a new file
         // under WIRPEL.DAT and leave the hard link on the old one, and the two names would no
         // longer be the same file.
         p.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop"));
         p.putHardLink("/bbs/list.log", "/bbs/WIRPEL.DAT");
       },
       "the same file as WIRPEL.DAT"},
      {"/bbs/ansi.log",
       [](FakePlatform& p) {
         p.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop"));
         // The link needs an existing bulletin to point to, which the loop puts there before it
         // calls this function.
         p.putHardLink("/bbs/ansi.log", "/bbs/bulls/WIRPEL.ANS");
       },
       "the same file as WIRPEL.ANS"},
      {"/bbs/WIRPEL.LCK", [](FakePlatform& p) { p.putFile("/bbs/WIRPEL.LCK", ""); }, "the same file as WIRPEL.LCK"},
      {"/bbs/linked.log", [](FakePlatform& p) { p.putLink("/bbs/linked.log", "/bbs/other.log"); }, "a symbolic link"},
      {"/bbs/fifo.log", [](FakePlatform& p) { p.putFifo("/bbs/fifo.log"); }, "not a regular file"},
  };
  for (const Case& c : cases) {
    BoardWorld world(listOf(3));
    BoardWorld without(listOf(3));
    for (BoardWorld* w : {&world, &without}) {
      // Must come before lay, which may link to this file.
      w->platform.putFile("/bbs/bulls/WIRPEL.ANS", "old");
      c.lay(w->platform);
    }
    // Read after the layout and before the run, so it holds what the run finds under the log's
    // name.
    const auto before = world.platform.file(c.log);
    EXPECT_EQ(RunSequence(world.platform, "", c.log).run(), 0);
    EXPECT_EQ(without.run(), 0);
    EXPECT_EQ(world.list(), without.list()) << c.log;  // the list holds no log line
    const std::vector<std::string>& shown = world.platform.screen().lines();
    // Stops the test here if nothing was shown, since back() on an empty vector is undefined.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "The log is skipped: Path/File access error (error 75) while opening for appending " +
                                std::string(c.log) + " (" + c.why + ")")
        << c.log;
    // The list itself is exempt because the run rightly adds the caller to it. The comparison of
    // the two lists above covers that case.
    if (std::string(c.log) != "/bbs/WIRPEL.DAT") {
      EXPECT_EQ(world.platform.file(c.log), before) << c.log;
    }
    EXPECT_EQ(world.platform.file("/bbs/bulls/WIRPEL.ANS"), without.platform.file("/bbs/bulls/WIRPEL.ANS")) << c.log;
  }
}

// A file name after "=" is the name whatever it begins with.
TEST(Log, AfterAnEqualsSignMayBeginWithADash) {
  BoardWorld world(listOf(3));
  // A parser that took "-x" for an option of its own would reject the command line or lose the
  // name.
  const char* arguments[] = {"wirpel", "--log=-x"};
  EXPECT_EQ(runCommandLine(world.platform, arguments), 0);
  // The relative name ends up in /bbs, the board's directory. The assertion guards the dereference
  // on the next line.
  ASSERT_TRUE(world.platform.file("/bbs/-x").has_value());
  // Only the end is compared, as this test sets no clock and the time is not its subject.
  EXPECT_TRUE(world.platform.file("/bbs/-x")->ends_with("JOHN SMITH: recorded\n"));
}

}  // namespace
}  // namespace wirpel::testing
