#include <gtest/gtest.h>

#include <functional>

#include "run/command_line.h"
#include "support/world.h"

namespace wirpel::testing {
namespace {

// One line a run in the log: the time with its offset, the node, the caller as
// read and what the run did, whatever happened.
struct LogCase {
  const char* what;
  std::function<void(BoardWorld&)> lay;
  Bytes line;
};
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.what; }

class Log : public ::testing::TestWithParam<LogCase> {};

TEST_P(Log, GetsOneLineAboutTheRun) {
  BoardWorld world(listOf(3));
  world.platform.setClock(LocalTime{2026, 12, 24, 4, 32, 10, 0, 60});
  GetParam().lay(world);
  world.platform.putFile("/var/log/wirpel.log", "an earlier line\n");
  EXPECT_EQ(RunSequence(world.platform, "", "/var/log/wirpel.log").run(), 0);
  EXPECT_EQ(world.platform.file("/var/log/wirpel.log"), "an earlier line\n" + GetParam().line + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Log,
    ::testing::Values(
        LogCase{"a caller recorded", [](BoardWorld&) {}, "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: recorded"},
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
                  w.platform.putFile("/bbs/bulls/WIRPEL.ANS", "old");
                  w.platform.putFile("/bbs/bulls/WIRPEL.ASC", "old");
                  w.platform.setReadOnly("/bbs/bulls");
                },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: recorded; WIRPEL.ANS and WIRPEL.ASC kept: Path/File access "
                "error (error 75) while replacing /bbs/bulls/WIRPEL.ANS"},
        LogCase{"one bulletin that cannot be made",
                [](BoardWorld& w) {
                  w.platform.putFile("/bbs/bulls/WIRPEL.ASC", "old");
                  w.platform.failEvery(Call::Write, "WIRPEL.ASC", failure::kDiskFull);
                },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: recorded; WIRPEL.ASC kept: Disk full (error 61) while write "
                "WIRPEL.ASC.tmp"},
        LogCase{"a name in CP437", [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("J\x81RGEN M\x81LLER")); },
                "2026-12-24T04:32:10+01:00 node 1 J\xc3\xbcRGEN M\xc3\xbcLLER: recorded"},
        LogCase{"a name in UTF-8",
                [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("\xc5\x81UKASZ J\xc3\xbcRGEN")); },
                "2026-12-24T04:32:10+01:00 node 1 \xc5\x81UKASZ J\xc3\xbcRGEN: recorded"},
        LogCase{"a list that cannot be replaced", [](BoardWorld& w) { w.platform.setReadOnly("/bbs/WIRPEL.DAT"); },
                "2026-12-24T04:32:10+01:00 node 1 JOHN SMITH: not recorded: Path/File access error (error 75) while "
                "replacing /bbs/WIRPEL.DAT"},
        LogCase{"a name with an escape in it",
                [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("EVIL\x1b[2JONE")); },
                "2026-12-24T04:32:10+01:00 node 1 EVIL^[[2JONE: recorded"}));

// A clock that cannot be read stops the run before anything is written, reported as
// any failure no step handles, and the log says so.
TEST(Log, AClockThatCannotBeReadRecordsNothing) {
  for (Bytes list : {listOf(3), listOf(15), Bytes("<none>")}) {
    BoardWorld world(list == "<none>" ? std::nullopt : std::optional<Bytes>(list));
    const Bytes ansiBefore = world.ansi();
    world.platform.putFile("/var/log/wirpel.log", "");
    world.platform.failClock(failure::kDeviceIoError);
    EXPECT_EQ(RunSequence(world.platform, "", "/var/log/wirpel.log").run(), 0);
    EXPECT_EQ(world.list(), list);
    EXPECT_EQ(world.ansi(), ansiBefore);
    EXPECT_EQ(world.platform.file("/var/log/wirpel.log"),
              "- node 1 JOHN SMITH: not recorded: Device I/O error (error 57) while reading the clock\n");
    EXPECT_NE(world.platform.screen().written().find("Device I/O error (error 57)"), std::string::npos) << list;
  }
}

// A log that cannot be written changes nothing else about the run.
TEST(Log, ThatCannotBeWrittenChangesNothingElse) {
  BoardWorld world(listOf(3));
  BoardWorld without(listOf(3));
  EXPECT_EQ(RunSequence(world.platform, "", "/no/such/directory/wirpel.log").run(), 0);
  EXPECT_EQ(without.run(), 0);
  EXPECT_EQ(world.list(), without.list());
  EXPECT_EQ(world.ansi(), without.ansi());
  EXPECT_EQ(world.platform.screen().lines(), without.platform.screen().lines());
}

// A file name after "=" is the name whatever it begins with.
TEST(Log, AfterAnEqualsSignMayBeginWithADash) {
  BoardWorld world(listOf(3));
  const char* arguments[] = {"wirpel", "--log=-x"};
  EXPECT_EQ(runCommandLine(world.platform, arguments), 0);
  ASSERT_TRUE(world.platform.file("/bbs/-x").has_value());
  EXPECT_TRUE(world.platform.file("/bbs/-x")->ends_with("JOHN SMITH: recorded\n"));
}

}  // namespace
}  // namespace wirpel::testing
