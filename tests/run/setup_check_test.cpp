#include "run/setup_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/world.h"

namespace wirpel::testing {
namespace {

struct CheckCase {
  const char* what;
  std::function<void(BoardWorld&)> lay;
  int exitCode;
  std::vector<Bytes> lines;  // among the lines shown
};
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.what; }

class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, TellsWhatARunWouldDoAndWritesNothing) {
  BoardWorld world(listOf(5));
  GetParam().lay(world);
  const auto before = world.platform.snapshot();
  EXPECT_EQ(SetupCheck(world.platform, "").run(), GetParam().exitCode);
  EXPECT_EQ(world.platform.snapshot(), before);
  EXPECT_EQ(world.platform.openFiles(), 0u);
  const std::vector<std::string>& shown = world.platform.screen().lines();
  for (const Bytes& line : GetParam().lines)
    EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line << "\n" << ::testing::PrintToString(shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Check,
    ::testing::Values(
        CheckCase{"a board in use", [](BoardWorld&) {}, 0,
                  {"WIRPEL.DAT: 5 records", "Bulletin directory /bbs/bulls: the bulletins can be written.",
                   "A run would rebuild both bulletins from 5 records, then add the caller as record 6.",
                   "A run would succeed."}},
        CheckCase{"a full list", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.DAT", listOf(15)); }, 0,
                  {"A run would rebuild both bulletins from 15 records, then drop the oldest record and add the "
                   "caller last."}},
        CheckCase{"a first run", [](BoardWorld& w) { w.platform.remove("/bbs/WIRPEL.DAT"); }, 0,
                  {"A run would create WIRPEL.DAT with the caller and leave the bulletins alone."}},
        CheckCase{"the sysop calling", [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop")); },
                  0,
                  {"The caller is the sysop: a run would show \"Sysop log on detected... Doing Nothing.\" and change "
                   "nothing."}},
        CheckCase{"no bulletin directory", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", config("/nowhere")); },
                  1,
                  {"Problem: the bulletin directory: Path not found (error 76) while changing directory to /nowhere",
                   "A run would not succeed."}},
        CheckCase{"a three-line WIRPEL.CFG",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", crlfLines({"Jane Sysop", "N", "/bbs/bulls"})); },
                  1,
                  {"Problem: a run would show \"Error opening file WIRPEL.CFG.\": Input past end of file (error 62) "
                   "while reading /bbs/WIRPEL.CFG"}},
        CheckCase{"a frozen list", [](BoardWorld& w) { w.platform.setReadOnly("/bbs/WIRPEL.DAT"); }, 1,
                  {"Problem: WIRPEL.DAT is read-only: a run would refuse to replace it. chmod u+w /bbs/WIRPEL.DAT mends "
                   "it."}},
        CheckCase{"a bulletin linked to the list",
                  [](BoardWorld& w) { w.platform.putLink("/bbs/bulls/WIRPEL.ASC", "../WIRPEL.DAT"); }, 1,
                  {"Problem: WIRPEL.ASC is the same file as WIRPEL.DAT (a link): a run would refuse to write it."}},
        CheckCase{"a bulletin directory the run cannot write",
                  [](BoardWorld& w) { w.platform.setReadOnly("/bbs/bulls"); }, 1,
                  {"Problem: WIRPEL.ANS cannot be replaced here: Path/File access error (error 75) while replacing "
                   "WIRPEL.ANS"}},
        CheckCase{"a directory at the list's scratch name",
                  [](BoardWorld& w) { w.platform.addDirectory("/bbs/WIRPEL.DAT.tmp"); }, 1,
                  {"Problem: WIRPEL.DAT cannot be replaced here: Path/File access error (error 75) while replacing "
                   "WIRPEL.DAT"}},
        CheckCase{"no lock file yet", [](BoardWorld&) {}, 0,
                  {"The first run makes WIRPEL.LCK in /bbs, the lock that keeps nodes apart.",
                   "No other node's run holds the files now."}},
        CheckCase{"another node's run at work",
                  [](BoardWorld& w) { w.platform.setLockState("/bbs/bulls", Platform::LockState::Held); }, 0,
                  {"warning: another node's run holds /bbs/bulls now; a run would wait for it up to 30 seconds."}},
        CheckCase{"a file system without locks",
                  [](BoardWorld& w) { w.platform.setLockState("/bbs", Platform::LockState::Unavailable); }, 0,
                  {"warning: WIRPEL.LCK in /bbs cannot be made or locked: nodes running at once there would not be "
                   "kept apart."}},
        CheckCase{"a share mounted so that its locks stay on this machine",
                  [](BoardWorld& w) {
                    w.platform.setLockReach("/bbs", {Platform::LockReach::Kind::Local, "cifs", "nobrl"});
                  },
                  0,
                  {"warning: /bbs is on cifs mounted with nobrl: its locks stay on this machine, so nodes on other "
                   "machines sharing it would not be kept apart. Mount it without nobrl.",
                   "A run would succeed."}},
        CheckCase{"a bulletin directory on NFS 3 without its lock manager",
                  [](BoardWorld& w) {
                    w.platform.setLockReach("/bbs/bulls", {Platform::LockReach::Kind::Local, "nfs", "nolock"});
                  },
                  0,
                  {"warning: /bbs/bulls is on nfs mounted with nolock: its locks stay on this machine, so nodes on "
                   "other machines sharing it would not be kept apart. Mount it without nolock."}},
        CheckCase{"a network file system of another kind",
                  [](BoardWorld& w) {
                    w.platform.setLockReach("/bbs", {Platform::LockReach::Kind::Unknown, "fuse.sshfs", ""});
                  },
                  0,
                  {"warning: /bbs is on fuse.sshfs, a network file system whose locks may stay on this machine: nodes "
                   "on other machines sharing it might not be kept apart. Share it over NFS 4 or SMB 3, or run the "
                   "nodes on one machine."}},
        CheckCase{"a stale DOOR.SYS beside the board's door.sys",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/door.sys", doorSys("MARY JONES")); }, 0,
                  {"warning: several files named DOOR.SYS in different case: DOOR.SYS, door.sys; door.sys is the one "
                   "read."}},
        CheckCase{"one record", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.DAT", listOf(1)); }, 0,
                  {"WIRPEL.DAT: 1 record"}},
        CheckCase{"the sysop in other case", [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JANE  SYSOP")); },
                  0,
                  {"warning: the caller \"JANE  SYSOP\" differs from the sysop \"Jane Sysop\" only in case or blanks, "
                   "which count: a run records the call. Write line 1 of WIRPEL.CFG exactly as the board writes the name "
                   "on line 10 of DOOR.SYS."}},
        CheckCase{"a shifted drop file",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "SPRINGFIELD, IL", "2400", "12/24/26")); },
                  0,
                  {"warning: the calls \"12/24/26\" (line 16 of DOOR.SYS) are not a whole number: the drop file's lines "
                   "look shifted (IcyBoard's writer leaves out line 5), and the name and the place may come from the wrong "
                   "lines too. The bulletins would show them as they are."}},
        CheckCase{"a place without a comma",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "Berlin")); }, 0,
                  {"warning: the place \"Berlin\" (line 11 of DOOR.SYS) has no comma: it shows as \"Berlin, \". Have the "
                   "board ask callers for \"City, ST\"."}},
        CheckCase{"a place with two commas",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "Malmo, Skane, SE")); }, 0,
                  {"warning: the place on line 11 of DOOR.SYS has 2 commas: it shows as \"Malmo, Skane SE\". Have the "
                   "board ask callers for \"City, ST\"."}},
        CheckCase{"a comma in the sysop's name",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", crlfLines({"Sysop, Jane", "N", "/bbs/bulls", "B"})); },
                  1,  // the bulletin directory is then "N"
                  {"warning: line 1 of WIRPEL.CFG (the sysop's name) holds a comma: \"Sysop, Jane\"; a comma ends a value, "
                   "so every line after it moves up one. Write it without the comma."}},
        CheckCase{"a word for Y",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", crlfLines({"Jane Sysop", "Yes", "/bbs/bulls", "B"})); },
                  0,
                  {"warning: line 2 of WIRPEL.CFG is \"Yes\": only Y or y records the sysop's calls, anything else leaves "
                   "them out. Write Y or N."}},
        CheckCase{"a board name with a comma",
                  [](BoardWorld& w) {
                    w.platform.putFile("/bbs/WIRPEL.CFG", crlfLines({"Jane Sysop", "N", "/bbs/bulls", "Night Owl BBS, est. 1992"}));
                  },
                  0,
                  {"warning: the board name is cut at its comma: \"Night Owl BBS, est. 1992\" shows as \"Night Owl BBS\". "
                   "Write it without the comma."}}));

TEST(Check, ACleanBoardGivesNoWarning) {
  BoardWorld world(listOf(5));
  world.platform.putFile("/bbs/WIRPEL.LCK", "");
  world.platform.putFile("/bbs/bulls/WIRPEL.LCK", "");
  EXPECT_EQ(SetupCheck(world.platform, "").run(), 0);
  for (const std::string& line : world.platform.screen().lines()) EXPECT_FALSE(line.starts_with("warning: ")) << line;
}

}  // namespace
}  // namespace wirpel::testing
