// The real program with too little memory: an address space limit a few kilobytes
// apart at a time, from where the program can just be loaded to where a run has
// all it needs; and a heap that refuses every allocation from the N-th on, for
// every N of a run. Out of memory is always said on the console and in the log, the
// list is the old one or the new one, a bulletin the old one or a whole new one,
// and no scratch file is left behind.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "bulletin/bulletin_text.h"
#include "e2e/program.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {

constexpr long kKilobyte = 1024;


// A run the system could not even start: the loader had no room (exit 127), or
// the system none for the program's image (killed before it said anything).
bool notLoaded(const ProgramRun& run) { return run.exitCode == 127 || (run.exitCode == -1 && run.output.empty()); }

std::vector<std::string> scratchFilesIn(const fs::path& directory) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    if (entry.path().extension() == ".tmp" || entry.path().filename() == "WIRPEL.DA1") found.push_back(entry.path());
  return found;
}

struct MemoryCase {
  const char* name;
  int records;
};
void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

class TooLittleMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(TooLittleMemory, IsAlwaysSaidAndLeavesAGoodState) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime does not start in a small address space";
  if (!std::string(WIRPEL_LAUNCHER).empty()) GTEST_SKIP() << "the emulator takes the address space itself";
  TempTree tree;
  const fs::path home = tree.root() / "wirpel";
  const fs::path bulls = home / "bulls";
  const fs::path log = tree.root() / "wirpel.log";
  writeBytes(home / "WIRPEL.CFG", config("bulls"));
  writeBytes(home / "DOOR.SYS", doorSys());
  fs::create_directories(bulls);
  const std::string list = listOf(GetParam().records);
  const std::string oldAnsi = "old ansi", oldPlain = "old plain";
  auto lay = [&] {
    writeBytes(home / "WIRPEL.DAT", list);
    writeBytes(bulls / "WIRPEL.ANS", oldAnsi);
    writeBytes(bulls / "WIRPEL.ASC", oldPlain);
    fs::remove(log);
  };
  auto runWith = [&](long limit) {
    lay();
    return runProgram(home, RunOptions{{}, -1, false, {"--log", log.string()}, limit});
  };

  // Where the program can first be loaded at all.
  long low = 512 * kKilobyte;
  while (low < 64 * 1024 * kKilobyte && notLoaded(runWith(low))) low += 64 * kKilobyte;
  ASSERT_LT(low, 64 * 1024 * kKilobyte) << "the program never started";

  int saidOutOfMemory = 0, recorded = 0, inARow = 0;
  for (long limit = low - 64 * kKilobyte; inARow < 16 && limit < low + 16 * 1024 * kKilobyte; limit += 8 * kKilobyte) {
    const ProgramRun run = runWith(limit);
    if (notLoaded(run)) continue;
    const std::string at = std::to_string(limit / kKilobyte) + " KB";
    EXPECT_EQ(run.exitCode, 0) << at << "\n" << run.output;
    const std::string line = readBytes(log);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << at << ": the log holds\n" << line << run.output;
    const std::vector<CallerRecord> records = recordsIn(home / "WIRPEL.DAT");
    if (holds(line, ": recorded")) {
      ++recorded;
      ++inARow;
      EXPECT_EQ(records.size(), static_cast<std::size_t>(std::min(GetParam().records + 1, 15))) << at;
    } else {
      inARow = 0;
      ++saidOutOfMemory;
      EXPECT_TRUE(holds(line, "not recorded: Out of memory (error 7) while ")) << at << ": " << line;
      EXPECT_TRUE(holds(run.output, "Out of memory (error 7) while ")) << at << "\n" << run.output;
      EXPECT_EQ(readBytes(home / "WIRPEL.DAT"), list) << at;
    }
    for (const auto& [name, old] : {std::pair{"WIRPEL.ANS", oldAnsi}, std::pair{"WIRPEL.ASC", oldPlain}}) {
      const std::string bulletin = readBytes(bulls / name);
      EXPECT_TRUE(bulletin == old || bulletin.ends_with(kEndMarkerLine)) << at << ": " << name << " is cut";
    }
    EXPECT_EQ(scratchFilesIn(tree.root()), std::vector<std::string>{}) << at;
  }
  EXPECT_GT(saidOutOfMemory, 0) << "no run was short of memory: the limits were too high";
  EXPECT_EQ(inARow, 16) << "no limit was high enough for a run";
  RecordProperty("outOfMemory", saidOutOfMemory);
  RecordProperty("recorded", recorded);
}

INSTANTIATE_TEST_SUITE_P(Lists, TooLittleMemory,
                         ::testing::Values(MemoryCase{"Append", 3}, MemoryCase{"Rotation", 15}),
                         [](const auto& info) { return std::string(info.param.name); });

// --show and --check too never end with 0 and nothing said for want of memory.
TEST(TooLittleMemory, ForAShowOrACheckIsAFailure) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime does not start in a small address space";
  if (!std::string(WIRPEL_LAUNCHER).empty()) GTEST_SKIP() << "the emulator takes the address space itself";
  TempTree tree;
  const fs::path home = tree.root() / "wirpel";
  writeBytes(home / "WIRPEL.CFG", config("bulls"));
  writeBytes(home / "DOOR.SYS", doorSys());
  writeBytes(home / "WIRPEL.DAT", listOf(15));
  fs::create_directories(home / "bulls");
  ASSERT_EQ(runProgram(home).exitCode, 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--show", "json"}, {"--show", "html"}, {"--check"}}) {
    const std::string command = arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : "");
    const ProgramRun whole = runProgram(home, RunOptions{{}, -1, false, arguments});
    ASSERT_EQ(whole.exitCode, 0) << command;
    long low = 512 * kKilobyte;
    while (low < 64 * 1024 * kKilobyte && notLoaded(runProgram(home, RunOptions{{}, -1, false, arguments, low})))
      low += 64 * kKilobyte;
    int inARow = 0;
    for (long limit = low - 64 * kKilobyte; inARow < 16 && limit < low + 16 * 1024 * kKilobyte; limit += 8 * kKilobyte) {
      const ProgramRun run = runProgram(home, RunOptions{{}, -1, false, arguments, limit});
      if (notLoaded(run)) continue;
      const std::string at = command + " at " + std::to_string(limit / kKilobyte) + " KB";
      if (run.exitCode == 0) {
        ++inARow;
        EXPECT_EQ(run.output, whole.output) << at;
      } else {
        inARow = 0;
        EXPECT_EQ(run.exitCode, 1) << at << "\n" << run.output;
        EXPECT_TRUE(holds(run.output, "Out of memory (error 7) while ")) << at << "\n" << run.output;
      }
    }
    EXPECT_EQ(inARow, 16) << command << ": no limit was high enough";
  }
}

#ifdef WIRPEL_ALLOCATION_LIMIT
// How many allocations a run of the program asked for, the heap refusing none.
long allocationsOf(const fs::path& home, const std::vector<std::string>& arguments, const fs::path& count) {
  runProgram(home, RunOptions{{"LD_PRELOAD=" WIRPEL_ALLOCATION_LIMIT, "WIRPEL_ALLOCATIONS=" + count.string()}, -1,
                              false, arguments});
  long asked = 0;
  std::ifstream(count) >> asked;
  return asked;
}

struct HeapCase {
  const char* name;
  int records;    // in the list before the run; -1: no list yet
  bool logged;    // with --log
  bool check;     // --check instead of a run
  bool keepDoor;  // with --keep-door
};
void PrintTo(const HeapCase& c, std::ostream* out) { *out << c.name; }

// Each fault found, and the N at which it came (the first few are told).
struct Faults {
  std::map<std::string, std::vector<long>> at;
  void add(const std::string& fault, long n) { at[fault].push_back(n); }
  std::string told() const {
    std::string text;
    for (const auto& [fault, ns] : at) {
      text += "\n  " + fault + " at " + std::to_string(ns.size()) + " N:";
      for (std::size_t i = 0; i < ns.size() && i < 8; ++i) text += " " + std::to_string(ns[i]);
    }
    return text;
  }
};

class RefusingHeap : public ::testing::TestWithParam<HeapCase> {};

// Every allocation from the N-th on refused, for each N from the first to the
// run's last: the run does its work, or it says so on the console and, from where
// the command line is read, in the log.
TEST_P(RefusingHeap, IsAlwaysSaidAndLeavesAGoodState) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime must come before any preloaded library";
  if (!std::string(WIRPEL_LAUNCHER).empty()) GTEST_SKIP() << "the emulator's own allocations would be counted";
  const HeapCase& c = GetParam();
  TempTree tree;
  const fs::path home = tree.root() / "wirpel";
  const fs::path bulls = home / "bulls";
  const fs::path log = tree.root() / "wirpel.log";
  const fs::path count = tree.root() / "count";
  const fs::path kept = tree.root() / "kept";
  writeBytes(home / "WIRPEL.CFG", config("bulls"));
  writeBytes(home / "DOOR.SYS", doorSys());
  fs::create_directories(bulls);
  const std::string list = c.records < 0 ? "" : listOf(c.records);
  const std::string oldAnsi = c.records < 0 ? "" : "old ansi", oldPlain = c.records < 0 ? "" : "old plain";
  auto lay = [&] {
    fs::remove(home / "WIRPEL.DAT");
    fs::remove(bulls / "WIRPEL.ANS");
    fs::remove(bulls / "WIRPEL.ASC");
    fs::remove(log);
    fs::remove(kept);
    if (c.records < 0) return;
    writeBytes(home / "WIRPEL.DAT", list);
    writeBytes(bulls / "WIRPEL.ANS", oldAnsi);
    writeBytes(bulls / "WIRPEL.ASC", oldPlain);
  };
  std::vector<std::string> arguments;
  if (c.logged) arguments = {"--log", log.string()};
  if (c.check) arguments.push_back("--check");
  if (c.keepDoor) arguments.insert(arguments.end(), {"--keep-door", kept.string()});

  // The run with all it asks for, and what a usage error asks for: up to there the
  // command line may not have been read, and there is no log to write to.
  lay();
  const long allocations = allocationsOf(home, arguments, count);
  lay();
  const ProgramRun whole = runProgram(home, RunOptions{{}, -1, false, arguments});
  const std::string wholeList = readBytes(home / "WIRPEL.DAT");
  const std::string wholeLog = readBytes(log);
  const std::string wholeKept = readBytes(kept);
  ASSERT_EQ(whole.exitCode, 0) << whole.output;
  ASSERT_EQ(wholeKept.empty(), !c.keepDoor);
  std::vector<std::string> wrong = arguments;
  wrong.push_back("--no-such-option");
  const long beforeOptions = allocationsOf(home, wrong, count);
  ASSERT_GT(allocations, beforeOptions);

  Faults faults;
  for (long n = 1; n <= allocations; ++n) {
    lay();
    const ProgramRun run = runProgram(home, RunOptions{{"LD_PRELOAD=" WIRPEL_ALLOCATION_LIMIT,
                                                        "WIRPEL_FAIL_ALLOCATION=" + std::to_string(n)},
                                                       -1, false, arguments});
    const bool said = holds(run.output, "Out of memory (error 7) while ");
    if (!scratchFilesIn(tree.root()).empty()) faults.add("a scratch file left", n);
    if (run.exitCode != (c.check && said ? 1 : 0)) faults.add("exit status " + std::to_string(run.exitCode), n);
    if (c.check) {
      if (!said && run.output != whole.output) faults.add("nothing said", n);
      continue;
    }
    const std::string after = readBytes(home / "WIRPEL.DAT");
    const std::string line = readBytes(log);
    if (said) {
      if (after != list) faults.add("the list changed", n);
      if (c.logged && n > beforeOptions && !holds(line, "not recorded: Out of memory (error 7) while "))
        faults.add("no log line", n);
    } else {
      if (after == list || after.size() != wholeList.size()) faults.add("nothing said", n);
      if (line.substr(line.find(' ') + 1) != wholeLog.substr(wholeLog.find(' ') + 1)) faults.add("another log line", n);
    }
    if (std::count(line.begin(), line.end(), '\n') > 1) faults.add("more than one log line", n);
    for (const auto& [name, old] : {std::pair{"WIRPEL.ANS", oldAnsi}, std::pair{"WIRPEL.ASC", oldPlain}}) {
      const std::string bulletin = readBytes(bulls / name);
      if (bulletin != old && !bulletin.ends_with(kEndMarkerLine)) faults.add(std::string(name) + " cut", n);
    }
    const std::string keptNow = readBytes(kept);
    if (!keptNow.empty() && keptNow != wholeKept) faults.add("the kept drop file cut", n);
  }
  EXPECT_TRUE(faults.at.empty()) << "of " << allocations << " N:" << faults.told();
  RecordProperty("allocations", static_cast<int>(allocations));
}

INSTANTIATE_TEST_SUITE_P(Runs, RefusingHeap,
                         ::testing::Values(HeapCase{"FirstRun", -1, true, false, false},
                                           HeapCase{"FirstRunUnlogged", -1, false, false, false},
                                           HeapCase{"Append", 3, true, false, false},
                                           HeapCase{"AppendUnlogged", 3, false, false, false},
                                           HeapCase{"Rotation", 15, true, false, false},
                                           HeapCase{"RotationUnlogged", 15, false, false, false},
                                           HeapCase{"RotationKeepingTheDropFile", 15, true, false, true},
                                           HeapCase{"Check", 15, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace wirpel::testing
