/*
 * Runs SetupCheck over boards laid out on a test platform and compares its exit code and screen
 * lines with the expected ones. One test takes its boards from a table: it builds a BoardWorld,
 * lets the row change it, snapshots the platform, runs the check, then compares what is left, so
 * the board must be complete before the snapshot. The tests after the table build worlds of their
 * own, for encodings, for several drop files in one directory, for the console's character set and
 * for the absence of warnings. Expected lines are matched whole, so a change of wording in the
 * check has to be made here too.
 */
#include "run/setup_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "support/bytes.h"
#include "support/world.h"
#include "platform/files.h"

namespace wirpel::testing {
namespace {

// One row of the table. It is an aggregate filled by position, so the order of the members is the
// order in which a row writes its values. The last two have defaults and most rows stop before
// them; a row that needs the last one must write door as well, as the rows about a held or
// unopenable lock do.
struct CheckCase {
  // Reaches the reader through PrintTo alone. The test names are numbered by position and do not
  // use it, so blanks, commas and dashes are allowed here.
  const char* what;
  // Runs after the old bulletins are in place and before the snapshot, so it may add, replace or
  // remove files and none of that counts as a write by the check. std::function gives the lambdas,
  // which each have a type of their own, one member type. A row that wants the board as built
  // still passes a lambda with an empty body, because calling an empty std::function throws.
  std::function<void(BoardWorld&)> lay;
  // Rows that list a "Problem:" line expect 1, and warnings alone leave it at 0. The row with a
  // comma in the sysop's name lists just a warning and still expects 1: "Sysop, Jane" is read as
  // two values, so "Jane" lands where Y or N belongs and "N" becomes the bulletin directory.
  int exitCode;
  // Each entry must equal a whole screen line, at whatever place it stands. The verdicts carry
  // counts that follow from the list: 5 records make the caller record 6, 15 make the run drop the
  // oldest first, and 20 make it keep records 2 to 15, which are 14 and with the caller 15 again.
  std::vector<Bytes> lines;  // among the lines shown
  // A relative path is taken from the board's directory: "node1" is expected as
  // /bbs/node1/DOOR.SYS, and "~/node1" as /bbs/~/node1, since a tilde the shell has left alone is
  // an ordinary name. The absolute "/sbbs/node1" stays as given, and the message names the first
  // directory on the way that does not exist, /sbbs.
  Bytes door = "";           // as --door gives it
  // Needed because the other list passes however much else is on the screen. When a lock is held
  // or cannot be opened, the check must not also claim that no other node's run holds the files,
  // and a run that would stop at a lock must not be said to succeed.
  std::vector<Bytes> notShown = {};  // lines that would be untrue here
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CheckCase. Without it a failing row would be printed as the raw bytes of the struct, which tells
// nobody which board it was.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.what; }

// Holds no state, as the test body builds its own world for each row. The plain TESTs further down
// use the same suite name without this fixture. That works because the rows are registered as
// Table/Check and the others as Check; a TEST_F(Check, ...) beside them would mix two fixture
// classes in one suite, which GoogleTest rejects.
class Check : public ::testing::TestWithParam<CheckCase> {};

// The steps depend on their order: board, old bulletins, the row's changes, snapshot, check,
// comparisons. The comparisons are EXPECTs, so one run of a failing row reports a wrong exit code,
// a leftover write and each wrong line together. This is the one test that compares snapshots and
// open files, so a new situation in which the check might write belongs in the table.
TEST_P(Check, TellsWhatARunWouldDoAndWritesNothing) {
  // The 5 is written into many expected lines ("5 records", "add the caller as record 6"), so
  // another number here breaks rows that do not lay a list of their own.
  BoardWorld world(listOf(5));
  // With both bulletins present the expected verdict says "rebuild". Rows about a board that has
  // none must remove these two again, and then the verdict says "make".
  world.platform.putFile("/bbs/bulls/WIRPEL.ANS", "old ansi");  // an earlier run's
  world.platform.putFile("/bbs/bulls/WIRPEL.ASC", "old plain");
  // Comes after the defaults so that the row has the last word: a file it puts replaces the one
  // the world was built with.
  GetParam().lay(world);
  // Taken after the row's changes. Taken any earlier, it would hold the board without them, and
  // the comparison below would blame the check for what the row did.
  const auto before = world.platform.snapshot();
  // The check is built and run in one expression, so the object is gone before the platform is
  // looked at. What it told is read from the platform's screen, not from the object.
  EXPECT_EQ(SetupCheck(world.platform, GetParam().door).run(), GetParam().exitCode);
  // The lines speak of replacing the list, making a lock file and creating a directory. This
  // comparison holds the check to only talking about them: a scratch file left behind or a list
  // rewritten would make the snapshots differ.
  EXPECT_EQ(world.platform.snapshot(), before);
  // Covers the early ways out as well: in some rows a file ends too soon or a lock cannot be
  // opened, and a handle kept open on such a path is caught here.
  EXPECT_EQ(world.platform.openFiles(), 0u);
  // A reference to the platform's own lines, good for as long as world lives. It is taken after
  // the run, when all the lines are there.
  const std::vector<std::string>& shown = world.platform.screen().lines();
  // Looks each line up from the start of the screen, so neither the order nor a repeated line is
  // checked. A failure prints the wanted line and then the whole screen, which is how a changed
  // wording is most easily found.
  for (const Bytes& line : GetParam().lines)
    EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line << "\n" << ::testing::PrintToString(shown);
  // The same lookup turned round. It too matches whole lines, so an entry here guards against just
  // that exact wording; when the check's text changes, an entry left as it was would go on passing
  // and prove nothing.
  for (const Bytes& line : GetParam().notShown)
    EXPECT_EQ(std::find(shown.begin(), shown.end(), line), shown.end()) << line;
}

// Instances are named by position, the board in use being number 0, so a row put in the middle
// renumbers those after it. In the rows on column widths, a short value shifts the rest by what it
// lacks: a place of 2 bytes, 4 under the least of 6, moves it 4 columns left. A long value does
// not shift by its excess: a name of 22 bytes, 2 over the most of 20, moves it 17 columns right,
// so work such a number out from the layout.
INSTANTIATE_TEST_SUITE_P(
    Table, Check,
    ::testing::Values(
        CheckCase{"a board in use", [](BoardWorld&) {}, 0,
                  {"Read the configuration /bbs/WIRPEL.CFG: sysop \"Jane Sysop\", the sysop's calls not recorded, bulletins in "
                   "\"/bbs/bulls\", board \"Night Owl BBS\"",
                   "Read the drop file /bbs/DOOR.SYS: caller \"JOHN SMITH\" from \"SPRINGFIELD, IL\", speed \"2400\", calls "
                   "\"37\"",
                   "Read the list /bbs/WIRPEL.DAT: 5 records", "Bulletin directory /bbs/bulls: the bulletins can be written.",
                   "A run would rebuild both bulletins from 5 records, then add the caller as record 6.",
                   "A run would succeed."}},
        CheckCase{"a clock that cannot be read", [](BoardWorld& w) { w.platform.failClock(failure::kDeviceIoError); }, 1,
                  {"Problem: Device I/O error (error 57) while reading the clock. A run stops there before it records the "
                   "caller.",
                   "A run would not record the caller: Device I/O error (error 57) while reading the clock."}},
        CheckCase{"a full list", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.DAT", listOf(15)); }, 0,
                  {"A run would rebuild both bulletins from 15 records, then drop the oldest record and add the "
                   "caller last."}},
        CheckCase{"a first run", [](BoardWorld& w) { w.platform.remove("/bbs/WIRPEL.DAT"); }, 0,
                  {"No list /bbs/WIRPEL.DAT yet: a run makes it.",
                   "A run would create WIRPEL.DAT with the caller and leave the bulletins alone."}},
        CheckCase{"the sysop calling", [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop")); },
                  0,
                  {"The caller is the sysop: a run would show \"Sysop log on detected... Doing Nothing.\" and change "
                   "nothing.",
                   "A run would change nothing: the caller is the sysop, whose calls line 2 of WIRPEL.CFG leaves out; log on "
                   "as another user to see a call recorded."}},
        CheckCase{"no bulletin directory", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", config("/nowhere")); },
                  1,
                  {"Problem: the bulletin directory: Path not found (error 76) while changing directory to /nowhere. Make "
                   "the directory (mkdir /nowhere) or write the right one on line 3 of WIRPEL.CFG.",
                   "A run would record the caller but make no bulletins: the bulletin directory /nowhere cannot be "
                   "found."}},
        CheckCase{"no bulletins yet",
                  [](BoardWorld& w) {
                    // Takes away what the test body put there before this lambda ran. The list
                    // keeps its 5 records, so the run has something to make bulletins from and the
                    // caller still becomes record 6.
                    w.platform.remove("/bbs/bulls/WIRPEL.ANS");
                    w.platform.remove("/bbs/bulls/WIRPEL.ASC");
                  },
                  0, {"A run would make both bulletins from 5 records, then add the caller as record 6."}},
        CheckCase{"no bulletins yet, a first run",
                  [](BoardWorld& w) {
                    // Together with the removed list this is a board before its very first run.
                    // The row "a first run" keeps the old bulletins and expects them to be left
                    // alone; here there are none, so the verdict has to say that the next run
                    // makes them.
                    w.platform.remove("/bbs/bulls/WIRPEL.ANS");
                    w.platform.remove("/bbs/bulls/WIRPEL.ASC");
                    // The bulletins are built from the records that stand in the list before the
                    // caller is added. With no list there are none, and so this run makes no
                    // bulletins even though it records the caller.
                    w.platform.remove("/bbs/WIRPEL.DAT");
                  },
                  0, {"A run would create WIRPEL.DAT with the caller and make no bulletins yet: the next run makes them."}},
        CheckCase{"an empty board name",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", config("/bbs/bulls", "N", "")); }, 0,
                  {"warning: line 4 of WIRPEL.CFG (the board's name) is empty: the bulletins' title reads \"Wirpel "
                   "Callers to \" with nothing after it. Write the board's name there."}},
        CheckCase{"a comma in the caller's name",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("ONE, COMMA")); }, 0,
                  {"warning: the caller's name on line 10 of DOOR.SYS holds a comma: \"ONE, COMMA\" is recorded as "
                   "\"ONE\", what stands before the comma. Have the board keep commas out of names."}},
        CheckCase{"a three-line WIRPEL.CFG",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", crlfLines({"Jane Sysop", "N", "/bbs/bulls"})); },
                  1,
                  {"Problem: a run would show \"Error opening file WIRPEL.CFG.\": Input past end of file (error 62) "
                   "while reading /bbs/WIRPEL.CFG. Write WIRPEL.CFG as four lines: the sysop's name, Y or N for the "
                   "sysop's calls, the bulletin directory, the board's name.",
                   "A run would not record the caller: WIRPEL.CFG cannot be read."}},
        CheckCase{"a frozen list", [](BoardWorld& w) { w.platform.setReadOnly("/bbs/WIRPEL.DAT"); }, 1,
                  {"Problem: WIRPEL.DAT is read-only: a run would refuse to replace it. chmod u+w /bbs/WIRPEL.DAT mends "
                   "it.",
                   "A run would not record the caller: WIRPEL.DAT is read-only."}},
        CheckCase{"a bulletin linked to the list",
                  [](BoardWorld& w) { w.platform.putLink("/bbs/bulls/WIRPEL.ASC", "../WIRPEL.DAT"); }, 1,
                  {"Problem: WIRPEL.ASC is the same file as WIRPEL.DAT (a link): a run would refuse to write it. Remove "
                   "the link /bbs/bulls/WIRPEL.ASC.",
                   "A run would record the caller but keep the old bulletins: WIRPEL.ASC could not be written."}},
        CheckCase{"a bulletin directory the run cannot write",
                  [](BoardWorld& w) { w.platform.setReadOnly("/bbs/bulls"); }, 1,
                  {"Problem: WIRPEL.ANS cannot be replaced here: Path/File access error (error 75) while replacing "
                   "/bbs/bulls/WIRPEL.ANS. Let the board's user write /bbs/bulls (and remove anything at /bbs/bulls/WIRPEL.ANS.tmp).",
                   "warning: no run can make WIRPEL.LCK in /bbs/bulls: Path/File access error (error 75) while replacing "
                   "/bbs/bulls/WIRPEL.LCK; nodes running at once there would not be kept apart. Let the board's user write /bbs/bulls.",
                   "A run would record the caller but keep the old bulletins: WIRPEL.ANS could not be written."}},
        CheckCase{"a directory at the list's scratch name",
                  [](BoardWorld& w) { w.platform.addDirectory("/bbs/WIRPEL.DAT.tmp"); }, 1,
                  {"Problem: WIRPEL.DAT cannot be replaced here: Path/File access error (error 75) while replacing "
                   "/bbs/WIRPEL.DAT. Let the board's user write /bbs (and remove anything at /bbs/WIRPEL.DAT.tmp).",
                   "A run would not record the caller: WIRPEL.DAT could not be replaced."}},
        CheckCase{"no lock file yet", [](BoardWorld&) {}, 0,
                  {"The first run makes WIRPEL.LCK in /bbs, the lock that keeps nodes apart.",
                   "No other node's run holds the files now."}},
        CheckCase{"another node's run at work",
                  [](BoardWorld& w) { w.platform.setLockState("/bbs/bulls", Files::LockState::Held); }, 0,
                  {"warning: another node's run holds /bbs/bulls now; a run would wait for it up to 30 seconds."},
                  "",
                  {"No other node's run holds the files now."}},
        CheckCase{"too many files open to look at a lock",
                  [](BoardWorld& w) { w.platform.failLockOpens("/bbs/bulls", failure::kTooManyFiles, "Too many open files"); },
                  1,
                  {"Problem: WIRPEL.LCK in /bbs/bulls cannot be opened: Too many files (error 67) while locking "
                   "/bbs/bulls/WIRPEL.LCK: Too many open files. Let the run open more files at once.",
                   "A run would not record the caller: WIRPEL.LCK in /bbs/bulls cannot be opened."},
                  "",
                  {"No other node's run holds the files now.", "A run would succeed."}},
        // A look the system has no means for is told, and every other one is made all the same.
        CheckCase{"too many files open at the first lock, the files after it still looked at",
                  [](BoardWorld& w) {
                    // Three separate findings are laid on one board: this lock cannot be opened,
                    // the second one is held, and the list is read-only. The first must not hide
                    // the other two, and the verdict is expected to name this one as the reason
                    // the caller is not recorded.
                    w.platform.failLockOpens("/bbs", failure::kTooManyFiles, "Too many open files");
                    // A held lock in the other directory. On its own it is a warning and the exit
                    // code would be 0, as in the row "another node's run at work".
                    w.platform.setLockState("/bbs/bulls", Files::LockState::Held);
                    // A second finding that earns a "Problem:" line. It shows that the files are
                    // still looked at after the locks, while the verdict stays with the lock.
                    w.platform.setReadOnly("/bbs/WIRPEL.DAT");
                  },
                  1,
                  {"Problem: WIRPEL.LCK in /bbs cannot be opened: Too many files (error 67) while locking "
                   "/bbs/WIRPEL.LCK: Too many open files. Let the run open more files at once.",
                   "warning: another node's run holds /bbs/bulls now; a run would wait for it up to 30 seconds.",
                   "Problem: WIRPEL.DAT is read-only: a run would refuse to replace it. chmod u+w /bbs/WIRPEL.DAT mends "
                   "it.",
                   "A run would not record the caller: WIRPEL.LCK in /bbs cannot be opened."},
                  "",
                  {"No other node's run holds the files now."}},
        CheckCase{"a file system without locks",
                  [](BoardWorld& w) { w.platform.setLockState("/bbs", Files::LockState::Unavailable); }, 0,
                  {"warning: WIRPEL.LCK in /bbs cannot be locked: the file system has no locks. A run goes on "
                   "unlocked there, which is safe for one node at a time on one machine; nodes running at once there "
                   "would not be kept apart.",
                   "A run would succeed."}},
        CheckCase{"a lock file that cannot be used",
                  [](BoardWorld& w) { w.platform.setLockState("/bbs", Files::LockState::Unusable); }, 1,
                  {"Problem: WIRPEL.LCK in /bbs cannot be used (a directory, a link, a socket, or a file the run's "
                   "user may not write): a run would fail there with \"Permission denied (error 70)\". Remove it or "
                   "let the run's user write it.",
                   "A run would not record the caller: WIRPEL.LCK in /bbs cannot be used."}},
        CheckCase{"the bulletins one file",
                  [](BoardWorld& w) {
                    // Written first so that the hard link on the next line has a file to point at.
                    w.platform.putFile("/bbs/bulls/WIRPEL.ANS", "old");
                    // Both names now stand for one file, and neither is the original. The check is
                    // therefore expected to report the pair from both sides, each line with its
                    // own link to remove, while the verdict names WIRPEL.ANS.
                    w.platform.putHardLink("/bbs/bulls/WIRPEL.ASC", "/bbs/bulls/WIRPEL.ANS");
                  },
                  1,
                  {"Problem: WIRPEL.ANS is the same file as WIRPEL.ASC (a link): a run would refuse to write it. "
                   "Remove the link /bbs/bulls/WIRPEL.ANS.",
                   "Problem: WIRPEL.ASC is the same file as WIRPEL.ANS (a link): a run would refuse to write it. "
                   "Remove the link /bbs/bulls/WIRPEL.ASC.",
                   "A run would record the caller but keep the old bulletins: WIRPEL.ANS could not be written."}},
        CheckCase{"the list the configuration",
                  [](BoardWorld& w) {
                    // Frees the name for the link that takes its place.
                    w.platform.remove("/bbs/WIRPEL.DAT");
                    // The target is relative and counts from the link's own directory, so it means
                    // /bbs/WIRPEL.CFG. Writing the list would then touch the configuration. Since
                    // it is the list that is refused, the verdict is that the caller is not
                    // recorded; a linked bulletin costs just the bulletins.
                    w.platform.putLink("/bbs/WIRPEL.DAT", "WIRPEL.CFG");
                  },
                  1,
                  {"Problem: WIRPEL.DAT is the same file as WIRPEL.CFG (a link): a run would refuse to write it. "
                   "Remove the link /bbs/WIRPEL.DAT.",
                   "A run would not record the caller: WIRPEL.DAT could not be replaced."}},
        CheckCase{"a share mounted so that its locks stay on this machine",
                  [](BoardWorld& w) {
                    // The values are the kind of reach, the file system type and the mount option
                    // to blame. The warning quotes the type and the option, and its advice is to
                    // mount without that option. The exit code stays 0, as a run on this machine
                    // alone still works.
                    w.platform.setLockReach("/bbs", {Platform::LockReach::Kind::Local, "cifs", "nobrl"});
                  },
                  0,
                  {"warning: /bbs is on cifs mounted with nobrl: its locks stay on this machine, so nodes on other "
                   "machines sharing it would not be kept apart. Mount it without nobrl.",
                   "A run would succeed."}},
        CheckCase{"a bulletin directory on NFS 3 without its lock manager",
                  [](BoardWorld& w) {
                    // The same finding on the bulletin directory instead of the program directory.
                    // Both hold a lock file, so the reach has to be looked at for each of them,
                    // and the warning names the one concerned.
                    w.platform.setLockReach("/bbs/bulls", {Platform::LockReach::Kind::Local, "nfs", "nolock"});
                  },
                  0,
                  {"warning: /bbs/bulls is on nfs mounted with nolock: its locks stay on this machine, so nodes on "
                   "other machines sharing it would not be kept apart. Mount it without nolock."}},
        CheckCase{"a network file system of another kind",
                  [](BoardWorld& w) {
                    // Here nothing is known for certain, and the wording follows: locks "may" stay
                    // on this machine and nodes "might" not be kept apart, where the Local kind
                    // says that they do. The advice names other ways to share the directory, as
                    // there is no mount option to take away.
                    w.platform.setLockReach("/bbs", {Platform::LockReach::Kind::Unknown, "fuse.sshfs", ""});
                  },
                  0,
                  {"warning: /bbs is on fuse.sshfs, a network file system whose locks may stay on this machine: nodes "
                   "on other machines sharing it might not be kept apart. Share it over NFS 4 or SMB 3, or run the "
                   "nodes on one machine."}},
        CheckCase{"a stale DOOR.SYS beside the board's door.sys",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/door.sys", doorSys("MARY JONES")); }, 0,
                  {"warning: several files named DOOR.SYS in different case: DOOR.SYS, door.sys; door.sys is the one "
                   "read. Remove the others.",
                   "Read the drop file /bbs/door.sys (the newest of 2 named DOOR.SYS in some case): caller \"MARY JONES\" "
                   "from \"SPRINGFIELD, IL\", speed \"2400\", calls \"37\""}},
        CheckCase{"one record", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.DAT", listOf(1)); }, 0,
                  {"Read the list /bbs/WIRPEL.DAT: 1 record",
                   "A run would rebuild both bulletins from 1 record, then add the caller as record 2."}},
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
                   "Write it without the comma."}},
        CheckCase{"exactly 15 records", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.DAT", listOf(15)); }, 0,
                  {"Read the list /bbs/WIRPEL.DAT: 15 records"}},
        CheckCase{"more than 15 records", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.DAT", listOf(20)); }, 0,
                  {"Read the list /bbs/WIRPEL.DAT: 20 records",
                   "A run would rebuild both bulletins from 20 records, then keep records 2 to 15 and add the caller last."}},
        CheckCase{"the sysop calling with a DOS path on line 3",
                  [](BoardWorld& w) {
                    // The C++ escape gives a single backslash. Such a path does not start with a
                    // slash, so it is taken as relative, and the message shows /bbs/D:\BULLS.
                    w.platform.putFile("/bbs/WIRPEL.CFG", config("D:\\BULLS"));
                    // For this caller a run changes nothing and would not need the bulletin
                    // directory. The directory is checked all the same, since the next caller will
                    // need it: the verdict speaks of the sysop, yet the exit code is 1.
                    w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop"));
                  },
                  1,
                  {"Problem: the bulletin directory: Path not found (error 76) while changing directory to "
                   "/bbs/D:\\BULLS. Line 3 of WIRPEL.CFG holds a DOS path, \"D:\\BULLS\": write the bulletin directory "
                   "as this system names it (as /home/bbs/bulletins).",
                   "A run would change nothing: the caller is the sysop, whose calls line 2 of WIRPEL.CFG leaves out; log on "
                   "as another user to see a call recorded."}},
        CheckCase{"no WIRPEL.CFG", [](BoardWorld& w) { w.platform.remove("/bbs/WIRPEL.CFG"); }, 1,
                  {"Problem: a run would show \"Error opening file WIRPEL.CFG.\": File not found (error 53) while opening "
                   "/bbs/WIRPEL.CFG. The program reads WIRPEL.CFG from the directory it runs in, and /bbs holds none: cd "
                   "to the program directory (the one with WIRPEL.CFG) first, or write WIRPEL.CFG here as four lines: the "
                   "sysop's name, Y or N for the sysop's calls, the bulletin directory, the board's name.",
                   "A run would not record the caller: WIRPEL.CFG cannot be read."}},
        CheckCase{"no DOOR.SYS", [](BoardWorld& w) { w.platform.remove("/bbs/DOOR.SYS"); }, 1,
                  {"Problem: a run would show \"Error opening file DOOR.SYS.\": File not found (error 53) while opening "
                   "/bbs/DOOR.SYS. Have the board write DOOR.SYS here, or give its path with --door PATH.",
                   "A run would not record the caller: DOOR.SYS cannot be read."}},
        CheckCase{"a drop file of 12 lines",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "X, Y", "2400", "37", 12)); },
                  1,
                  {"Problem: a run would show \"Error opening file DOOR.SYS.\": Input past end of file (error 62) while "
                   "reading /bbs/DOOR.SYS. The program reads the first 16 lines of DOOR.SYS (the caller from lines 2, 10, "
                   "11 and 16): have the board write a DOOR.SYS of 16 lines or more.",
                   "A run would not record the caller: DOOR.SYS ends before the caller's place and calls."}},
        // What will not fit its column in the bulletins.
        CheckCase{"a name of 22 bytes",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("BARTHOLOMEW HUMPERDINK")); }, 0,
                  {"warning: the name \"BARTHOLOMEW HUMPERDINK\" (22 bytes; 5 to 20 fit) moves the rest of the caller's row "
                   "(the last of the bulletins after the next call) 17 columns right. A name of 5 to 20 bytes keeps the "
                   "columns.",
                   "A run would succeed."}},
        CheckCase{"a place of 26 bytes",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "Rancho Santa Margarita, CA")); },
                  0,
                  {"warning: the place \"Rancho Santa Margarita, CA\" (26 bytes; 6 to 21 fit) moves the speed and the calls "
                   "of the caller's row (the last of the bulletins after the next call) 20 columns right. Have the board ask "
                   "callers for a shorter \"City, ST\"."}},
        CheckCase{"a board that asks for no place",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", ", ")); },
                  0,
                  {"warning: the place \", \" (2 bytes; 6 to 21 fit) moves the speed and the calls of the caller's row "
                   "(the last of the bulletins after the next call) 4 columns left. Have the board ask callers for "
                   "\"City, ST\"."}},
        CheckCase{"a six-digit speed",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "Dallas, TX", "115200")); },
                  0,
                  {"warning: the speed \"115200\" (6 bytes; 1, or 3 to 5, fit) stands right after the place with no blank "
                   "(\"Dallas, TX115200\") and moves the calls of the caller's row (the last of the bulletins after the next "
                   "call) 11 columns left. Have the board write a speed of 3 to 5 digits on line 2 of DOOR.SYS."}},
        CheckCase{"calls of six digits",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "Dallas, TX", "2400", "123456")); },
                  0,
                  {"warning: the calls \"123456\" (6 bytes; up to 5 fit) end the caller's row (the last of the bulletins "
                   "after the next call) 1 column right of the Calls column. The bulletins show them as they are."}},
        CheckCase{"a list record that will not fit",
                  [](BoardWorld& w) {
                    // Starts from a record that fits its columns, so that the one value changed
                    // below is the only one the warning can name.
                    CallerRecord wide = sampleRecord(2);
                    // Three bytes, where 5 to 20 fit.
                    wide.name = "ABC";
                    // The record goes after a list of one, which makes it row 2, the number in the
                    // expected warning.
                    w.platform.putFile("/bbs/WIRPEL.DAT", listOf(1) + recordBytes(wide));
                  },
                  0,
                  {"warning: 1 row of the bulletins from the list will not line up: row 2 (the name) holds values that "
                   "do not fit their columns. They stay so until those callers leave the list."}},
        CheckCase{"list records and the caller's row that will not fit",
                  [](BoardWorld& w) {
                    // Row 1 comes from here and fits, so the loop's three records become rows 2, 3
                    // and 4.
                    Bytes list = listOf(1);
                    // Row 2 fails in its name (2 bytes, at least 5 needed) and in its place (4
                    // bytes, at least 6 needed). Row 3 fits and must be passed over, which shows
                    // that the numbers are those of the rows and not a running count of bad ones.
                    // Row 4 fails in its name (4 bytes) and its speed. The tuples must all have
                    // the same element types, or the braced list has no type to deduce.
                    for (const auto& [name, place, speed] : {std::tuple{"AL", "X, Y", "2400"},
                                                             std::tuple{"MARY JONES", "AUSTIN, TX", "2400"},
                                                             std::tuple{"DAVE", "RALEIGH, NC", ""}}) {
                      // A fresh sample in each round. The fields not set below keep values that
                      // fit, and nothing carries over from the round before.
                      CallerRecord record = sampleRecord(2);
                      // Assigns the three fields at once. The right side holds character pointers,
                      // and the assignment through the tied references converts them to the
                      // fields' types.
                      std::tie(record.name, record.fromText, record.baud) = std::tuple{name, place, speed};
                      list += recordBytes(record);
                    }
                    w.platform.putFile("/bbs/WIRPEL.DAT", list);
                    // The caller's row is told apart from the list's rows and gets a warning of
                    // its own: "BOB" has 3 bytes, 2 short of the least 5, hence "2 columns left".
                    w.platform.putFile("/bbs/DOOR.SYS", doorSys("BOB", "SPRINGFIELD, IL"));
                  },
                  0,
                  {"warning: 2 rows of the bulletins from the list will not line up: rows 2 (the name and the place) and "
                   "4 (the name and the speed) hold values that do not fit their columns. They stay so until those "
                   "callers leave the list.",
                   "warning: the name \"BOB\" (3 bytes; 5 to 20 fit) moves the rest of the caller's row (the last of the "
                   "bulletins after the next call) 2 columns left. A name of 5 to 20 bytes keeps the columns."}},
        // The mend names the cause: a missing directory on the way, the directory
        // the run is in.
        CheckCase{"--door in a directory that does not exist", [](BoardWorld&) {}, 1,
                  {"Problem: a run would show \"Error opening file DOOR.SYS.\": Path not found (error 76) while opening "
                   "/sbbs/node1. The path's directory is missing: /sbbs does not exist. Give --door the directory the "
                   "board writes the drop file into (or the drop file), as it names it."},
                  "/sbbs/node1"},
        CheckCase{"--door with a ~ the shell left", [](BoardWorld&) {}, 1,
                  {"Problem: a run would show \"Error opening file DOOR.SYS.\": Path not found (error 76) while opening "
                   "/bbs/~/node1. The path's directory is missing: /bbs/~ does not exist (a ~ the shell did not turn into "
                   "a home directory: write the whole path). Give --door the directory the board writes the drop file "
                   "into (or the drop file), as it names it."},
                  "~/node1"},
        CheckCase{"--door naming a drop file that is not there",
                  [](BoardWorld& w) { w.platform.addDirectory("/bbs/node1"); }, 1,
                  {"Problem: a run would show \"Error opening file DOOR.SYS.\": File not found (error 53) while opening "
                   "/bbs/node1/DOOR.SYS. Give --door the path of the drop file the board writes, or of its directory."},
                  "node1"},
        CheckCase{"a bulletin directory whose own directory is missing",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", config("/srv/bbs/bulls")); }, 1,
                  {"Problem: the bulletin directory: Path not found (error 76) while changing directory to "
                   "/srv/bbs/bulls. Its directory is missing too: /srv does not exist. Make them (mkdir -p "
                   "/srv/bbs/bulls) or write the right one on line 3 of WIRPEL.CFG."}},
        CheckCase{"calls with a comma",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "Dallas, TX", "2400", "1,234")); },
                  0,
                  {"warning: the calls on line 16 of DOOR.SYS hold a comma: \"1,234\" is recorded as \"1\". Have the board "
                   "write the number of calls without a separator."}},
        CheckCase{"a place with nothing after its comma",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "Springfield,")); }, 0,
                  {"warning: the place \"Springfield,\" (line 11 of DOOR.SYS) has nothing after its comma: it shows as "
                   "\"Springfield, \". Have the board ask callers for \"City, ST\"."}},
        CheckCase{"a drop file with mixed line ends",
                  [](BoardWorld& w) {
                    // Begins with a drop file that ends its lines with CR LF throughout, which the
                    // counting below relies on.
                    Bytes door = doorSys();
                    for (int line : {15, 13, 12}) {  // the CR of each of these lines goes, the last first
                      std::size_t at = 0;
                      // Each round steps over one line end, so after as many rounds as the line's
                      // number, at stands on the first byte of the next line. The file must have
                      // that many CR LF pairs: a search that fails would wrap round to a small
                      // offset and spoil the wrong bytes.
                      for (int k = 0; k < line; ++k) at = door.find("\r\n", at) + 2;
                      door.erase(at - 2, 1);
                    }
                    w.platform.putFile("/bbs/DOOR.SYS", door);
                  },
                  0,
                  {"warning: the drop file mixes line ends: lines 12, 13 and 15 end with LF alone, the others with CR LF; "
                   "its lines are read at each CR, so that from line 12 on the values come from the wrong lines. Have the "
                   "board end every line alike."}},
        CheckCase{"a list with LF line ends",
                  [](BoardWorld& w) {
                    Bytes list = listOf(2);
                    // The condition both searches and tests: at is set before it is compared, and
                    // the loop ends once no CR is left. The records stay whole, so the check still
                    // counts 2 and only warns about the line ends.
                    for (std::size_t at; (at = list.find('\r')) != Bytes::npos;) list.erase(at, 1);
                    w.platform.putFile("/bbs/WIRPEL.DAT", list);
                  },
                  0,
                  {"Read the list /bbs/WIRPEL.DAT: 2 records",
                   "warning: WIRPEL.DAT has LF line ends (copied through a text transfer?): the next run rewrites it "
                   "with CR LF.",
                   "A run would succeed."}},
        CheckCase{"a list cut in its last record",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.DAT", listOf(3) + "06-30-94\r\n10:"); }, 0,
                  {"Read the list /bbs/WIRPEL.DAT: 3 records",
                   "warning: WIRPEL.DAT ends inside a record (its first value \"06-30-94\"): the record is cut short, "
                   "and the next run rewrites the list without it.",
                   "A run would rebuild both bulletins from 3 records, then add the caller as record 4."}},
        CheckCase{"a stray CR in a drop file of LF line ends",
                  [](BoardWorld& w) {
                    Bytes door = doorSys();
                    // Drops the CR of each pair and leaves the LF, so the file is of one kind
                    // before the next two lines spoil it. This has to come first: it would take
                    // away a CR put in at a line end, and the search for "GR\n" finds nothing
                    // while a CR stands between.
                    for (std::size_t at; (at = door.find("\r\n")) != Bytes::npos;) door.erase(at, 1);
                    // The offset of 2 skips the two letters, so the CR goes in just before the LF.
                    door.insert(door.find("GR\n") + 2, "\r");  // line 20 ends with CR LF
                    // A CR away from a line end. In a file read at each LF it is dropped and does
                    // not split the line, so the values stay on their lines and the exit code is
                    // 0.
                    door.insert(door.find("Jane Sysop"), "\r");  // line 34 holds a CR
                    w.platform.putFile("/bbs/DOOR.SYS", door);
                  },
                  0,
                  {"warning: the drop file mixes line ends: lines 20 and 34 hold a CR, the others end with LF alone; its "
                   "lines are read at each LF and every CR is dropped. Have the board end every line alike.",
                   "A run would succeed."}},
        CheckCase{"a drop file cut short by its mixed line ends",
                  [](BoardWorld& w) {
                    // Twelve lines are fewer than the 16 a run reads, so reading fails whatever
                    // the line ends are. The row asks for the line-end warning on top of the
                    // problem: a failed read must not keep it back.
                    Bytes door = doorSys("JOHN SMITH", "X, Y", "2400", "37", 12);
                    // Each round shortens the first pair left, so the next search lands one line
                    // further on, and no care for the order is needed here. Although half of the
                    // twelve lines then end with LF alone, the expected text still says that the
                    // file is read at each CR.
                    for (int k = 0; k < 6; ++k) door.erase(door.find("\r\n"), 1);  // lines 1 to 6 end with LF
                    w.platform.putFile("/bbs/DOOR.SYS", door);
                  },
                  1,
                  {"Problem: a run would show \"Error opening file DOOR.SYS.\": Input past end of file (error 62) while "
                   "reading /bbs/DOOR.SYS. The program reads the first 16 lines of DOOR.SYS (the caller from lines 2, 10, "
                   "11 and 16): have the board write a DOOR.SYS of 16 lines or more.",
                   "warning: the drop file mixes line ends: lines 1, 2, 3, 4, 5 and 6 end with LF alone, the others with CR "
                   "LF; its lines are read at each CR, so that from line 1 on the values come from the wrong lines. Have "
                   "the board end every line alike."}},
        // WIRPEL.CFG written in UTF-8: its names are shown as the bulletins show them,
        // in CP437.
        CheckCase{"a configuration in UTF-8",
                  [](BoardWorld& w) {
                    // The three bytes in front are the UTF-8 byte order mark. They must not turn
                    // up in the sysop's name, which is the first value after them. The two-byte
                    // letters are expected as the single CP437 bytes 0x81 and 0x94. When changing
                    // such a literal, mind that a hex escape swallows any hex digits that follow,
                    // so a letter from a to f right after one needs the string split.
                    w.platform.putFile("/bbs/WIRPEL.CFG", "\xef\xbb\xbf" + config("/bbs/bulls", "N", "Eule K\xc3\xb6ln BBS",
                                                                                 "J\xc3\xbcrgen M\xc3\xbcller"));
                  },
                  0,
                  {"Read the configuration /bbs/WIRPEL.CFG: sysop \"J\x81rgen M\x81ller\", the sysop's calls not recorded, "
                   "bulletins in \"/bbs/bulls\", board \"Eule K\x94ln BBS\"",
                   "A run would succeed."}},
        CheckCase{"a board name CP437 cannot show",
                  [](BoardWorld& w) {
                    // A character CP437 lacks becomes one question mark, however many bytes it
                    // took in UTF-8: the star of three bytes reads "?", while the o with two dots
                    // between the two stars is kept as 0x94. Each affected line gets one warning
                    // that lists its characters together, and the run still succeeds.
                    w.platform.putFile("/bbs/WIRPEL.CFG", config("/bbs/bulls", "N", "\xe2\x98\x85 K\xc3\xb6ln \xe2\x98\x86",
                                                                 "\xc5\x81ukasz"));
                  },
                  0,
                  {"warning: line 1 of WIRPEL.CFG (the sysop's name) holds U+0141, a character CP437 lacks: a run reads it "
                   "as \"?ukasz\". Write it with characters CP437 has.",
                   "warning: line 4 of WIRPEL.CFG (the board's name) holds U+2605 and U+2606, characters CP437 lacks: a run "
                   "reads it as \"? K\x94ln ?\". Write it with characters CP437 has.",
                   "A run would succeed."}},
        CheckCase{"a board name in UTF-8 cut at its comma",
                  [](BoardWorld& w) {
                    // Conversion and cut at once: the warning must show both the full name and the
                    // shortened one in CP437, not in the bytes of the file.
                    w.platform.putFile("/bbs/WIRPEL.CFG", config("/bbs/bulls", "N", "Eule K\xc3\xb6ln, seit 1992"));
                  },
                  0,
                  {"warning: the board name is cut at its comma: \"Eule K\x94ln, seit 1992\" shows as \"Eule K\x94ln\". "
                   "Write it without the comma."}}));

// The sysop's name matches the caller's whichever encoding each file holds it in:
// WIRPEL.CFG in CP437, in UTF-8 or in UTF-8 with a byte order mark, against a drop
// file in CP437 or in UTF-8.
TEST(Check, TheSysopIsKnownInEitherEncoding) {
  // The same name in both encodings. It has two letters outside ASCII, so the two byte strings
  // differ and a plain comparison of the files' bytes would not find the sysop.
  const Bytes cp437 = "J\x81rgen M\x81ller", utf8 = "J\xc3\xbcrgen M\xc3\xbcller";
  for (const Bytes& configured : {config("/bbs/bulls", "N", "B", cp437), config("/bbs/bulls", "N", "B", utf8),
                                  "\xef\xbb\xbf" + config("/bbs/bulls", "N", "B", utf8)}) {
    for (const Bytes& written : {cp437, utf8}) {
      // The world takes the list, the drop file and the configuration in that order.
      BoardWorld world(listOf(5), doorSys(written), configured);
      EXPECT_EQ(SetupCheck(world.platform, "").run(), 0);
      const std::vector<std::string>& shown = world.platform.screen().lines();
      // If the names were not matched, the caller would count as an ordinary user and the verdict
      // would speak of adding a record, so this one line decides the case. The escaped forms in
      // the failure message tell which pair of encodings it was.
      EXPECT_NE(std::find(shown.begin(), shown.end(),
                          "A run would change nothing: the caller is the sysop, whose calls line 2 of WIRPEL.CFG leaves "
                          "out; log on as another user to see a call recorded."),
                shown.end())
          << escaped(configured) << " " << escaped(written) << ::testing::PrintToString(shown);
    }
  }
}

// --door naming a directory: the drop file read is the newest of its case variants.
TEST(Check, NamesTheDropFileInTheDirectoryDoorGivesAndItsOtherCases) {
  // The world has its own DOOR.SYS in /bbs, and the expected "newest of 3" shows that it is not
  // counted: only the directory given with --door is searched.
  BoardWorld world(listOf(5));
  world.platform.addDirectory("/bbs/node1");
  // These three names differ only in case. The order of the calls is part of the test: door.sys
  // goes in last and is the one expected as the newest, so keep it last.
  world.platform.putFile("/bbs/node1/DOOR.SYS", doorSys("OLD CALLER"));
  world.platform.putFile("/bbs/node1/Door.Sys", doorSys("OLDER CALLER"));
  world.platform.putFile("/bbs/node1/door.sys", doorSys("MARY JONES"));
  // Several variants are worth a warning, not a problem, because one of them can still be read.
  EXPECT_EQ(SetupCheck(world.platform, "/bbs/node1").run(), 0);
  const std::vector<std::string>& shown = world.platform.screen().lines();
  // The braced list holds character pointers, so each is made into a Bytes by value for the
  // lookup. The warning names the directory here, which it does not do for variants lying in the
  // board's own directory.
  for (const Bytes line :
       {"warning: several files named DOOR.SYS in /bbs/node1 in different case: DOOR.SYS, Door.Sys, door.sys; door.sys "
        "is the one read. Remove the others.",
        "Read the drop file /bbs/node1/door.sys (the newest of 3 named DOOR.SYS in some case): caller \"MARY JONES\" from "
        "\"SPRINGFIELD, IL\", speed \"2400\", calls \"37\""})
    EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line << "\n" << ::testing::PrintToString(shown);
}

// Values are CP437 in the files; a console that shows UTF-8 gets their characters.
TEST(Check, ShowsTheValuesInUtf8WhereTheConsoleDoes) {
  // The same board is told to two kinds of console, so a difference in the lines can only come
  // from the way they are shown.
  for (const bool utf8 : {true, false}) {
    // The drop file holds CP437 and the configuration UTF-8. Both have to come out in the
    // console's encoding, whatever their file used.
    BoardWorld world(listOf(5), doorSys("J\x81rgen M\x81ller", "K\x94ln, NRW"),
                     config("/bbs/bulls", "N", "Eule K\xc3\xb6ln \xe2\x98\x85"));
    // Set before the run, as that is when the lines are written to the screen.
    world.platform.screen().setUtf8(utf8);
    SetupCheck(world.platform, "").run();
    const std::vector<std::string>& shown = world.platform.screen().lines();
    // The byte 0x81 becomes c3 bc and 0x94 becomes c3 b6 on a UTF-8 console; the other one gets
    // the bytes as they stand in the drop file.
    const Bytes line = utf8 ? "Read the drop file /bbs/DOOR.SYS: caller \"J\xc3\xbcrgen M\xc3\xbcller\" from \"K\xc3\xb6ln, NRW\", "
                              "speed \"2400\", calls \"37\""
                            : "Read the drop file /bbs/DOOR.SYS: caller \"J\x81rgen M\x81ller\" from \"K\x94ln, NRW\", speed "
                              "\"2400\", calls \"37\"";
    EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << utf8 << ::testing::PrintToString(shown);
    // A character CP437 lacks is named by its code point, and shown where the console can.
    const Bytes lacking = utf8 ? "warning: line 4 of WIRPEL.CFG (the board's name) holds U+2605 (\xe2\x98\x85), a character "
                                 "CP437 lacks: a run reads it as \"Eule K\xc3\xb6ln ?\". Write it with characters CP437 has."
                               : "warning: line 4 of WIRPEL.CFG (the board's name) holds U+2605, a character CP437 lacks: a "
                                 "run reads it as \"Eule K\x94ln ?\". Write it with characters CP437 has.";
    // The star itself may be shown after its code point, but the quoted name keeps the question
    // mark on both consoles, because that is what a run would read.
    EXPECT_NE(std::find(shown.begin(), shown.end(), lacking), shown.end()) << utf8 << ::testing::PrintToString(shown);
  }
}

// The table cannot show that a warning is absent, since further lines pass there unnoticed. This
// test guards against a check that warns about a board with nothing to tell.
TEST(Check, ACleanBoardGivesNoWarning) {
  BoardWorld world(listOf(5));
  // Both lock files are laid out, one for each directory that has a lock, so the board looks like
  // one on which runs have been made before.
  world.platform.putFile("/bbs/WIRPEL.LCK", "");
  world.platform.putFile("/bbs/bulls/WIRPEL.LCK", "");
  // Stands for the absence of problems, which the loop below does not look for: a "Problem:" line
  // goes with exit code 1.
  EXPECT_EQ(SetupCheck(world.platform, "").run(), 0);
  // Tests the opening of each line instead of whole texts, so a warning added to the check later
  // is caught here without being listed. It relies on each warning starting with exactly this
  // word, colon and blank.
  for (const std::string& line : world.platform.screen().lines()) EXPECT_FALSE(line.starts_with("warning: ")) << line;
}

}  // namespace
}  // namespace wirpel::testing
