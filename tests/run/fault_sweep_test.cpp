// Every platform call of a clean run, failed in turn with each failure it can
// really give, and the process stopped dead after every call: the run always ends
// with exit code 0, the list is the old one or the updated one, never torn, no
// scratch file is left, and a bulletin is the old one or the whole new one: header,
// every row and the end marker. Only a list that cannot be read to its end (a read
// error) ends the rows early, as a record cut short does.
#include <gtest/gtest.h>

#include "bulletin/bulletin_text.h"
#include "run/run_sequence.h"
#include "support/bytes.h"
#include "support/world.h"

namespace wirpel::testing {
namespace {

struct Scenario {
  const char* name;
  std::optional<Bytes> list;
  Bytes door = doorSys();
  bool oldBulletins = false;  // the bulletins of an earlier run are there
  Bytes keepDoor = {};        // --keep-door, or empty
  Bytes log = {};             // the --log file, or none
  bool linked = false;        // the list and the ANSI bulletin are root's links to files elsewhere
};

const Bytes kOldKept = "old kept drop file";

// The run as the scenario's board starts it, with its log and kept drop file where
// it has them, quiet or not.
int runOf(BoardWorld& world, const Scenario& scenario, bool quiet = false) {
  return RunSequence(world.platform, "", scenario.log, scenario.keepDoor, quiet).run();
}
Bytes keptOf(const BoardWorld& world, const Scenario& scenario) {
  return scenario.keepDoor.empty() ? "" : world.platform.file(scenario.keepDoor).value_or("<none>");
}

// The log holds whole lines only, whatever failed.
bool logWhole(const BoardWorld& world, const Scenario& scenario) {
  if (scenario.log.empty()) return true;
  const std::optional<Bytes> log = world.platform.file(scenario.log);
  return !log || log->empty() || log->ends_with("\n");
}

const Bytes kOldAnsi = "old ansi bulletin";
const Bytes kOldPlain = "old plain bulletin";

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

std::vector<int> failuresOf(Call call) {
  switch (call) {
    case Call::OpenRead: return {failure::kFileNotFound, failure::kAccessError, failure::kPermissionDenied};
    case Call::CreateReplacement: return {failure::kAccessError, failure::kDiskFull, failure::kTooManyFiles};
    case Call::CommitReplacement: return {failure::kDiskFull, failure::kAccessError, failure::kDeviceIoError};
    case Call::Write: return {failure::kDiskFull, failure::kDeviceIoError};
    case Call::Read:
    case Call::Close: return {failure::kDeviceIoError};
    case Call::Remove: return {failure::kAccessError};
    case Call::CurrentDirectory: return {failure::kDeviceIoError};
    case Call::FindDirectory: return {failure::kPathNotFound, failure::kAccessError};
    case Call::LockDirectory: return {failure::kPermissionDenied};
    case Call::AppendToFile: return {failure::kDiskFull, failure::kAccessError, failure::kPathNotFound};
    case Call::Identify: return {failure::kTooManyFiles};
    case Call::Status:
    case Call::SyncDirectory:
    case Call::ProbeReplacement: return {};  // never fail
  }
  return {};
}



BoardWorld worldFor(const Scenario& scenario) {
  BoardWorld world(scenario.linked ? std::nullopt : scenario.list, scenario.door);
  if (scenario.linked) {
    if (scenario.list) world.platform.putFile("/shared/WIRPEL.DAT", *scenario.list);
    world.platform.addDirectory("/shared");
    world.platform.putLink("/bbs/WIRPEL.DAT", "/shared/WIRPEL.DAT");
    if (scenario.oldBulletins) world.platform.putFile("/art/LAST.ANS", kOldAnsi);
    world.platform.addDirectory("/art");
    world.platform.putLink("/bbs/bulls/WIRPEL.ANS", "../../art/LAST.ANS");
  }
  if (scenario.oldBulletins) {
    if (!scenario.linked) world.platform.putFile("/bbs/bulls/WIRPEL.ANS", kOldAnsi);
    world.platform.putFile("/bbs/bulls/WIRPEL.ASC", kOldPlain);
  }
  if (!scenario.keepDoor.empty()) world.platform.addDirectory(scenario.keepDoor.substr(0, scenario.keepDoor.rfind('/')));
  if (!scenario.keepDoor.empty() && scenario.oldBulletins) world.platform.putFile(scenario.keepDoor, kOldKept);
  return world;
}

struct Outcome {
  Bytes list, ansi, plain;
};

Outcome cleanRun(const std::optional<Bytes>& list, const Bytes& door) {
  BoardWorld world(list, door);
  world.run();
  return Outcome{world.list(), world.ansi(), world.plain()};
}

std::vector<Bytes> leftovers(const FakePlatform& platform) {
  std::vector<Bytes> names;
  for (const auto& [path, bytes] : platform.snapshot())
    if (path.ends_with(".tmp") || path.ends_with("WIRPEL.DA1")) names.push_back(path);
  return names;
}

// A bulletin as the failing run left it: untouched, or the clean one whole. Where
// the list could not be read to its end, the rows end where the reading did.
bool isOldOrWhole(Bytes bulletin, const Bytes& before, const Bytes& clean, bool listCutShort) {
  if (bulletin == before || bulletin == clean) return true;
  if (!listCutShort) return false;
  const Bytes marker(kEndMarkerLine);
  if (!bulletin.ends_with(marker)) return false;
  bulletin.resize(bulletin.size() - marker.size());
  return clean.starts_with(bulletin);
}

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultSweep, EveryFailedCallLeavesAGoodState) {
  const Scenario& scenario = GetParam();
  BoardWorld clean = worldFor(scenario);
  runOf(clean, scenario);
  const Bytes keptBefore = keptOf(worldFor(scenario), scenario);
  const Outcome before{scenario.list.value_or("<none>"), scenario.oldBulletins ? kOldAnsi : "<none>",
                       scenario.oldBulletins ? kOldPlain : "<none>"};
  const Outcome after{clean.list(), clean.ansi(), clean.plain()};
  const int calls = clean.platform.calls();
  const std::vector<Call> kinds = clean.platform.callKinds();
  ASSERT_GT(calls, 0);
  // What the clean run shows when quiet: nothing, unless it meets something a quiet
  // run shows all the same (a kept drop file refused).
  BoardWorld cleanQuiet = worldFor(scenario);
  runOf(cleanQuiet, scenario, true);

  int runs = 0;
  for (int k = 1; k <= calls; ++k) {
    for (int number : failuresOf(kinds[k - 1])) {
      BoardWorld world = worldFor(scenario);
      world.platform.failCall(k, number);
      world.platform.crashAfter(calls * 10);  // a run that loops is stopped here
      const std::string call = "call " + std::to_string(k) + " (" + clean.platform.callLog()[k - 1] +
                               ") failing with " + std::to_string(number);
      ++runs;
      EXPECT_EQ(runOf(world, scenario), 0) << call;
      EXPECT_FALSE(world.platform.crashed()) << call << ": the run did not end";
      EXPECT_TRUE(logWhole(world, scenario)) << call;
      const Bytes list = world.list();
      EXPECT_TRUE(list == before.list || list == after.list) << call << "\n" << escaped(list);
      const bool told = world.platform.screen().lines().size() > 2;
      EXPECT_EQ(leftovers(world.platform), std::vector<Bytes>{}) << call;
      EXPECT_EQ(world.platform.openFiles(), 0u) << call;
      const bool listCutShort = kinds[k - 1] == Call::Read && clean.platform.callLog()[k - 1] == "read WIRPEL.DAT" &&
                                number != failure::kOutOfMemory;
      EXPECT_TRUE(isOldOrWhole(world.ansi(), before.ansi, after.ansi, listCutShort)) << call << "\n"
                                                                                      << escaped(world.ansi());
      EXPECT_TRUE(isOldOrWhole(world.plain(), before.plain, after.plain, listCutShort)) << call;
      const Bytes kept = keptOf(world, scenario);
      EXPECT_TRUE(kept == keptBefore || kept == keptOf(clean, scenario)) << call << "\n" << escaped(kept);
      if (list == before.list && after.list != before.list) {
        EXPECT_TRUE(told) << call << ": a failure nobody was told of";
      }

      // The same failure in a quiet run: not a byte where it passed unseen (the run
      // left and showed what the clean one does), else all the run without it shows.
      BoardWorld quiet = worldFor(scenario);
      quiet.platform.failCall(k, number);
      quiet.platform.crashAfter(calls * 10);
      EXPECT_EQ(runOf(quiet, scenario, true), 0) << call;
      const bool unseen = world.platform.snapshot() == clean.platform.snapshot() &&
                          world.platform.screen().written() == clean.platform.screen().written();
      EXPECT_BYTES(quiet.platform.screen().written(),
                   unseen ? cleanQuiet.platform.screen().written() : world.platform.screen().written())
          << call;
      EXPECT_EQ(quiet.platform.snapshot(), world.platform.snapshot()) << call;
    }
  }
  RecordProperty("calls", calls);
  RecordProperty("runs", runs);
}

TEST_P(FaultSweep, AProcessStoppedDeadAfterAnyCallIsMendedByTheNextRun) {
  const Scenario& scenario = GetParam();
  BoardWorld clean = worldFor(scenario);
  runOf(clean, scenario);
  const Bytes before = scenario.list.value_or("<none>");
  const Bytes keptBefore = keptOf(worldFor(scenario), scenario);
  const int calls = clean.platform.calls();

  for (int k = 0; k < calls; ++k) {
    BoardWorld world = worldFor(scenario);
    world.platform.crashAfter(k);
    EXPECT_THROW(runOf(world, scenario), Crash) << "after call " << k;
    EXPECT_TRUE(logWhole(world, scenario)) << "after call " << k;
    const Bytes list = world.list();
    ASSERT_TRUE(list == before || list == clean.list()) << "after call " << k << "\n" << escaped(list);
    EXPECT_TRUE(world.ansi() == "<none>" || world.ansi() == kOldAnsi || world.ansi() == clean.ansi())
        << "after call " << k << "\n" << escaped(world.ansi());
    EXPECT_TRUE(world.plain() == "<none>" || world.plain() == kOldPlain || world.plain() == clean.plain())
        << "after call " << k << "\n" << escaped(world.plain());
    const Bytes kept = keptOf(world, scenario);
    EXPECT_TRUE(kept == keptBefore || kept == keptOf(clean, scenario)) << "after call " << k << "\n" << escaped(kept);

    // The board runs the program again for the next caller.
    BoardWorld next;
    next.platform = world.platform.restarted("/bbs");
    runOf(next, scenario);
    const Outcome expected = cleanRun(list == "<none>" ? std::nullopt : std::optional<Bytes>(list), scenario.door);
    EXPECT_BYTES(next.list(), expected.list) << "after call " << k;
    EXPECT_BYTES(next.ansi(), expected.ansi) << "after call " << k;
    EXPECT_BYTES(next.plain(), expected.plain) << "after call " << k;
    if (scenario.door.find("Jane Sysop") == Bytes::npos) {
      EXPECT_EQ(leftovers(next.platform), std::vector<Bytes>{}) << "after call " << k;
    }
  }
}

// Another user who may write where the board's link is swaps it, in one step, with
// a link of theirs to a file of root's, between any two of the run's calls: the run
// reads and writes where the link it judged led, or refuses, and never reaches the
// victim: it is not written, and its caller shows nowhere.
TEST(LinkSwap, ALinkSwappedBetweenAnyTwoCallsNeverLeadsTheRunElsewhere) {
  constexpr std::uint32_t kOther = 1001;
  const Bytes kVictim = doorSys("ROOT SECRET", "ROOT PLACE");
  struct Case {
    const char* what;
    Bytes link;    // the board's link, root's
    Bytes target;  // the file it leads to, root's
    Bytes before;  // what the target holds
  };
  const Case cases[] = {
      {"a bulletin", "/bbs/bulls/WIRPEL.ANS", "/art/LAST.ANS", "the art\n"},
      {"the list", "/bbs/WIRPEL.DAT", "/shared/WIRPEL.DAT", listOf(3)},
      {"the drop file", "/bbs/DOOR.SYS", "/nodes/1/DOOR.SYS", doorSys()},
  };
  for (const Case& c : cases) {
    const Bytes swap = c.link.substr(0, c.link.rfind('/')) + "/.swap";
    auto lay = [&](BoardWorld& world) {
      if (!c.link.ends_with(".DAT")) world.platform.putFile("/bbs/WIRPEL.DAT", listOf(3));
      if (c.link.ends_with(".SYS")) world.platform.remove(c.link);
      world.platform.putFile(c.target, c.before);
      world.platform.putLink(c.link, c.target);
      world.platform.putFile("/etc/victim", kVictim);
      world.platform.putLink(swap, "/etc/victim");
      world.platform.setOwner(swap, kOther);
    };
    BoardWorld clean(std::nullopt);
    lay(clean);
    clean.run();
    const Bytes after = *clean.platform.file(c.target);
    ASSERT_EQ(after == c.before, c.link.ends_with(".SYS")) << c.what;  // all but the drop file are written
    const int steps = clean.platform.steps();
    ASSERT_GT(steps, clean.platform.calls()) << c.what;
    for (int k = 0; k <= steps; ++k) {
      BoardWorld world(std::nullopt);
      lay(world);
      world.platform.changeAfter(k, [&] { world.platform.exchange(c.link, swap); });
      world.run();
      const std::string at = std::string(c.what) + ", swapped after step " + std::to_string(k);
      EXPECT_BYTES(*world.platform.file("/etc/victim"), kVictim) << at;
      for (const auto& [path, bytes] : world.platform.snapshot())
        EXPECT_TRUE(path == "/etc/victim" || bytes.find("ROOT") == Bytes::npos) << at << ": " << path;
      EXPECT_EQ(world.platform.screen().written().find("ROOT"), Bytes::npos) << at;
      const Bytes target = *world.platform.file(c.target);
      EXPECT_TRUE(target == c.before || target == after) << at << "\n" << escaped(target);
      EXPECT_EQ(leftovers(world.platform), std::vector<Bytes>{}) << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FaultSweep,
    ::testing::Values(Scenario{"FirstRun", std::nullopt}, Scenario{"Append", listOf(5)},
                      Scenario{"Rotation", listOf(15)}, Scenario{"TwentyRecords", listOf(20)},
                      Scenario{"SysopCall", listOf(5), doorSys("Jane Sysop")},
                      Scenario{"OldBulletins", listOf(3), doorSys(), true},
                      Scenario{"KeepDoor", listOf(3), doorSys(), true, "/bbs/KEPT.SYS"},
                      Scenario{"KeepDoorFirstRun", std::nullopt, doorSys(), false, "/var/KEPT.SYS"},
                      Scenario{"KeepDoorSysopCall", listOf(5), doorSys("Jane Sysop"), false, "/bbs/KEPT.SYS"},
                      Scenario{"KeepDoorNamesTheLockFile", listOf(5), doorSys(), true, "/bbs/WIRPEL.LCK"},
                      Scenario{"Logged", listOf(5), doorSys(), true, {}, "/bbs/wirpel.log"},
                      Scenario{"Linked", listOf(5), doorSys(), true, {}, {}, true},
                      Scenario{"LinkedFirstRun", std::nullopt, doorSys(), false, {}, {}, true}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wirpel::testing
