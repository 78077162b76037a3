// --check and the run it stands for: for every lasting condition a board can be
// in, --check's verdict and exit status say what the run then does. A failure in
// the middle of a run that no file shows beforehand is the fault sweep's.
#include <gtest/gtest.h>

#include <functional>

#include "run/setup_check.h"
#include "support/world.h"
#include "platform/files.h"

namespace wirpel::testing {
namespace {

// What a run does, as --check's verdict says it.
enum class Outcome { Succeeds, KeepsBulletins, NotRecorded, ChangesNothing };

// Gives the opening words of the verdict, since the tests match it with starts_with. The Succeeds
// text is a whole sentence with its full stop; the other three stop where --check may go on to
// give a reason.
const char* verdictOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Succeeds: return "A run would succeed.";
    case Outcome::KeepsBulletins: return "A run would record the caller but keep the old bulletins";
    case Outcome::NotRecorded: return "A run would not record the caller";
    case Outcome::ChangesNothing: return "A run would change nothing";
  }
  // The switch names each enumerator and has no default, so a compiler that warns of unhandled
  // enumerators can point at a new Outcome that has no text yet.
  return "";
}

// One state of the board. Both tests below take the same Condition, each with a world of its own,
// so lay must do all its work on the world it is given and keep nothing between calls.
struct Condition {
  const char* what;
  std::function<void(BoardWorld&)> lay;
  // Conditions that leave this out get five records. std::nullopt means there is no list at all,
  // which the first test also reads as a first run.
  std::optional<Bytes> list = listOf(5);
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Condition. A failure then names the condition instead of dumping its bytes.
void PrintTo(const Condition& c, std::ostream* out) { *out << c.what; }

class CheckHoldsToTheRun : public ::testing::TestWithParam<Condition> {};

TEST_P(CheckHoldsToTheRun, VerdictAndExitStatusAreWhatTheRunDoes) {
  BoardWorld world(GetParam().list);
  // The old bulletins go in before lay, because some conditions remove, link or write-protect
  // them. Their texts differ from a real bulletin, so a rewritten one shows as a change.
  world.platform.putFile("/bbs/bulls/WIRPEL.ANS", "old ansi");
  world.platform.putFile("/bbs/bulls/WIRPEL.ASC", "old plain");
  GetParam().lay(world);
  // The check comes before the run and on the same world: the run may change the very files the
  // verdict speaks of.
  const int status = SetupCheck(world.platform, "").run();
  // A copy, because the run below writes to the same screen.
  const std::vector<std::string> shown = world.platform.screen().lines();
  ASSERT_FALSE(shown.empty());
  const Bytes verdict = shown.back();

  // Taken after lay and after the check, so that a difference found later is the run's doing
  // alone.
  const Bytes list = world.list(), ansi = world.ansi(), plain = world.plain();
  // The run is expected to exit with 0 in each condition, even where the caller is lost, so its
  // status cannot tell the outcomes apart. The files and the screen have to.
  EXPECT_EQ(world.run(), 0);
  // Compares contents, not length: a full list can take a new caller without growing.
  const bool recorded = world.list() != list;
  // Both bulletins must have changed. If one is new and the other is still the old one, a recorded
  // caller counts as KeepsBulletins.
  const bool bulletinsMade = world.ansi() != ansi && world.plain() != plain;
  // A first run makes the list and no bulletins, so there a recorded caller is enough for success.
  const bool firstRun = !GetParam().list;
  Outcome outcome = Outcome::NotRecorded;
  // Unchanged files alone could also mean a failure. The last line on the screen, by now the
  // run's, sets the sysop's call apart; without it the outcome stays NotRecorded.
  if (!recorded && world.ansi() == ansi && world.plain() == plain &&
      world.platform.screen().lines().back().find("Sysop log on detected") != std::string::npos)
    outcome = Outcome::ChangesNothing;
  else if (recorded && (bulletinsMade || firstRun))
    outcome = Outcome::Succeeds;
  else if (recorded)
    outcome = Outcome::KeepsBulletins;

  // Where there are no bulletins to keep, it says the run makes none.
  const bool said = verdict.starts_with(verdictOf(outcome)) ||
                    (outcome == Outcome::KeepsBulletins &&
                     verdict.starts_with("A run would record the caller but make no bulletins"));
  EXPECT_TRUE(said) << "check: " << verdict << "\nrun: " << verdictOf(outcome);
  // The sysop's call is meant to leave the files alone, so it exits with 0 as a success does.
  // KeepsBulletins and NotRecorded must give 1.
  const bool clean = outcome == Outcome::Succeeds || outcome == Outcome::ChangesNothing;
  EXPECT_EQ(status, clean ? 0 : 1) << ::testing::PrintToString(shown);
}

// With --quiet, --check says whether a quiet run would show anything: nothing, or
// all a run without it shows.
TEST_P(CheckHoldsToTheRun, WhatItSaysOfAQuietRunIsWhatItShows) {
  BoardWorld world(GetParam().list);
  world.platform.putFile("/bbs/bulls/WIRPEL.ANS", "old ansi");
  world.platform.putFile("/bbs/bulls/WIRPEL.ASC", "old plain");
  GetParam().lay(world);
  SetupCheck(world.platform, "", "", true).run();
  const std::vector<std::string> shown = world.platform.screen().lines();
  // Stops the test here, since the index below is unsigned: with one line, 1 - 2 would wrap round
  // to a huge number.
  ASSERT_GE(shown.size(), 2u);
  // The sentence about the quiet run stands just before the verdict, which is the last line.
  const bool silent = shown[shown.size() - 2] == "With --quiet a run would show nothing.";
  // Anything but the two known sentences fails here, so a missing or reworded line is not taken
  // for a forecast that the run shows something.
  EXPECT_TRUE(silent || shown[shown.size() - 2].starts_with("With --quiet a run would still show")) << shown[shown.size() - 2];

  // Clears away what the check wrote; otherwise written() would never be empty below.
  world.platform.screen() = FakeConsole();
  EXPECT_EQ(RunSequence(world.platform, "", "", "", true).run(), 0);
  // Holds both ways: a forecast of silence fails if anything is written, and the other forecast
  // fails if nothing is. The Quiet tests of the command line compare the text itself.
  EXPECT_EQ(world.platform.screen().written().empty(), silent) << ::testing::PrintToString(shown);
}

// Each condition goes through both tests. None states its expected outcome, as the first test
// works that out from what the run did, so a new condition needs just its setup.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckHoldsToTheRun,
    ::testing::Values(
        Condition{"a board in use", [](BoardWorld&) {}},
        Condition{"a full list", [](BoardWorld&) {}, listOf(15)},
        Condition{"more than 15 records", [](BoardWorld&) {}, listOf(20)},
        Condition{"a first run", [](BoardWorld&) {}, std::nullopt},
        Condition{"a list whose last record is cut short", [](BoardWorld&) {}, listOf(3) + "06-30-94\r\n10:00\r\n"},
        Condition{"the sysop calling", [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop")); }},
        Condition{"the sysop calling, the list unreadable",
                  [](BoardWorld& w) {
                    w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop"));
                    // Two conditions at once: the verdict has to follow whichever of them decides
                    // the run. Here reading the list fails; in the next condition opening it
                    // already does.
                    w.platform.failEvery(Call::Read, "WIRPEL.DAT", failure::kDeviceIoError);
                  }},
        Condition{"the sysop calling, the list refused",
                  [](BoardWorld& w) {
                    w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop"));
                    w.platform.failEvery(Call::OpenRead, "WIRPEL.DAT", failure::kAccessError);
                  }},
        Condition{"a list that cannot be opened, a drop file that ends before the caller",
                  [](BoardWorld& w) {
                    w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "X, Y", "2400", "37", 10));
                    w.platform.failEvery(Call::OpenRead, "WIRPEL.DAT", failure::kAccessError);
                  }},
        Condition{"no WIRPEL.CFG", [](BoardWorld& w) { w.platform.remove("/bbs/WIRPEL.CFG"); }},
        Condition{"a three-line WIRPEL.CFG",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", crlfLines({"Jane Sysop", "N", "/bbs/bulls"})); }},
        Condition{"no DOOR.SYS", [](BoardWorld& w) { w.platform.remove("/bbs/DOOR.SYS"); }},
        Condition{"a drop file that ends before the caller",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "X, Y", "2400", "37", 10)); }},
        Condition{"a drop file that ends before the caller, a first run",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "X, Y", "2400", "37", 10)); },
                  std::nullopt},
        Condition{"a read-only list", [](BoardWorld& w) { w.platform.setReadOnly("/bbs/WIRPEL.DAT"); }},
        Condition{"a list that cannot be opened",
                  [](BoardWorld& w) { w.platform.failEvery(Call::OpenRead, "WIRPEL.DAT", failure::kAccessError); }},
        Condition{"a list with a bad sector",
                  [](BoardWorld& w) { w.platform.failEvery(Call::Read, "WIRPEL.DAT", failure::kDeviceIoError); }},
        Condition{"a directory at the list's scratch name",
                  [](BoardWorld& w) { w.platform.addDirectory("/bbs/WIRPEL.DAT.tmp"); }},
        Condition{"the list the configuration",
                  [](BoardWorld& w) {
                    // The name must be free before the link is made. The list's name then leads to
                    // the configuration's own text.
                    w.platform.remove("/bbs/WIRPEL.DAT");
                    w.platform.putHardLink("/bbs/WIRPEL.DAT", "/bbs/WIRPEL.CFG");
                  }},
        Condition{"no bulletin directory", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", config("/nowhere")); }},
        Condition{"a bulletin directory the run cannot write", [](BoardWorld& w) { w.platform.setReadOnly("/bbs/bulls"); }},
        Condition{"a read-only bulletin", [](BoardWorld& w) { w.platform.setReadOnly("/bbs/bulls/WIRPEL.ANS"); }},
        Condition{"a bulletin linked to the list",
                  [](BoardWorld& w) {
                    w.platform.remove("/bbs/bulls/WIRPEL.ASC");
                    // The target is relative to the link's own directory: from /bbs/bulls,
                    // ../WIRPEL.DAT is /bbs/WIRPEL.DAT.
                    w.platform.putLink("/bbs/bulls/WIRPEL.ASC", "../WIRPEL.DAT");
                  }},
        Condition{"the bulletins one file",
                  [](BoardWorld& w) {
                    w.platform.remove("/bbs/bulls/WIRPEL.ASC");
                    // Both names now hold "old ansi", which is why the test reads the old contents
                    // after lay instead of assuming them.
                    w.platform.putHardLink("/bbs/bulls/WIRPEL.ASC", "/bbs/bulls/WIRPEL.ANS");
                  }},
        Condition{"a file system without locks",
                  [](BoardWorld& w) { w.platform.setLockState("/bbs", Files::LockState::Unavailable); }},
        Condition{"a lock file that cannot be used",
                  [](BoardWorld& w) { w.platform.setLockState("/bbs", Files::LockState::Unusable); }},
        Condition{"a lock file in the bulletin directory that cannot be used",
                  [](BoardWorld& w) { w.platform.setLockState("/bbs/bulls", Files::LockState::Unusable); }},
        Condition{"a full file system under the list",
                  [](BoardWorld& w) { w.platform.setRoom("/bbs", Platform::Room{0, 4096, std::nullopt}); }},
        Condition{"a full file system under the bulletins",
                  [](BoardWorld& w) { w.platform.setRoom("/bbs/bulls", Platform::Room{0, 4096, std::nullopt}); }},
        Condition{"a file-size limit the new list passes",
                  [](BoardWorld& w) {
                    // The limit is set for both directories. It works together with the twelve
                    // records given below: with another list size or limit the new list might fit.
                    for (const char* directory : {"/bbs", "/bbs/bulls"})
                      w.platform.setRoom(directory, Platform::Room{std::nullopt, 1, 1024});
                  },
                  listOf(12)},
        Condition{"an immutable leftover scratch file of the list",
                  [](BoardWorld& w) {
                    w.platform.putFile("/bbs/WIRPEL.DAT.tmp", "left");
                    w.platform.setFixed("/bbs/WIRPEL.DAT.tmp");
                  }},
        Condition{"an immutable leftover scratch file of a bulletin",
                  [](BoardWorld& w) {
                    w.platform.putFile("/bbs/bulls/WIRPEL.ANS.tmp", "left");
                    w.platform.setFixed("/bbs/bulls/WIRPEL.ANS.tmp");
                  }},
        Condition{"too many files open to open a lock file",
                  [](BoardWorld& w) { w.platform.failLockOpens("/bbs/bulls", failure::kTooManyFiles, "Too many open files"); }},
        Condition{"a list linked into a directory whose lock file cannot be used",
                  [](BoardWorld& w) {
                    w.platform.addDirectory("/shared");
                    // Copies the records while the list is still in its old place; the next line
                    // removes it.
                    w.platform.putFile("/shared/WIRPEL.DAT", w.list());
                    w.platform.remove("/bbs/WIRPEL.DAT");
                    w.platform.putLink("/bbs/WIRPEL.DAT", "/shared/WIRPEL.DAT");
                    // The lock state is set where the link leads, not in /bbs, so the check has to
                    // look at the directory the list is really in.
                    w.platform.setLockState("/shared", Files::LockState::Unusable);
                  }}));

}  // namespace
}  // namespace wirpel::testing
