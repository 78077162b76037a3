// The real program with too little memory: an address space limit a few kilobytes
// apart at a time, from where the program can just be loaded to where a run has
// all it needs. Out of memory is always said on the console and in the log, the
// list is the old one or the new one, a bulletin the old one or a whole new one,
// and no scratch file is left behind.
#include <gtest/gtest.h>

#include "bulletin/bulletin_text.h"
#include "e2e/program.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their runtimes reserve far more address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr long kKilobyte = 1024;

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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

}  // namespace
}  // namespace wirpel::testing
