// --check and the run on the real system when the machine's own limits stand in
// the way of a write: a full file system, a file-size limit, a scratch name held by
// an immutable leftover. --check gives the problem and verdict the run then meets.
// Mounting a small file system and marking a file immutable take root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>

#include "e2e/program.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {

// A board whose bulletins lie in a directory of their own, or on a file system of
// their own (`bullsMount`), or the whole board on one.
struct LimitBoard {
  explicit LimitBoard(bool boardMount, bool bullsMount) {
    if (boardMount) mount(home);
    fs::create_directories(home);
    fs::create_directories(bulls);
    if (bullsMount) mount(bulls);
    writeBytes(home / "WIRPEL.CFG", config(bulls.string()));
    writeBytes(home / "DOOR.SYS", doorSys());
    writeBytes(home / "WIRPEL.DAT", listOf(5));
    writeBytes(bulls / "WIRPEL.ANS", "old ansi");
    writeBytes(bulls / "WIRPEL.ASC", "old plain");
  }
  ~LimitBoard() {
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }
  void mount(const fs::path& at) {
    fs::create_directories(at);
    ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k"), 0) << "mounting a tmpfs at " << at;
    mounts.push_back(at);
  }
  // Fills the file system of `directory` up to its last byte.
  static void fill(const fs::path& directory) {
    const int file = ::open((directory / "FILLER").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'f');
    while (::write(file, block.data(), block.size()) > 0) {
    }
    while (::write(file, block.data(), 1) > 0) {
    }
    ::close(file);
  }
  // A leftover scratch file that no one may remove.
  static void immutable(const fs::path& file) {
    writeBytes(file, "left");
    const int descriptor = ::open(file.c_str(), O_RDONLY);
    int flags = 0;
    ASSERT_EQ(::ioctl(descriptor, FS_IOC_GETFLAGS, &flags), 0);
    flags |= FS_IMMUTABLE_FL;
    ASSERT_EQ(::ioctl(descriptor, FS_IOC_SETFLAGS, &flags), 0) << "marking " << file << " immutable";
    ::close(descriptor);
  }
  static void mutableAgain(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY);
    int flags = 0;
    if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
    }
    ::close(descriptor);
  }
  TempTree tree;
  fs::path home = fs::canonical(tree.root()) / "node1";
  fs::path bulls = fs::canonical(tree.root()) / "node1" / "bulls";
  std::vector<fs::path> mounts;
};

struct LimitCase {
  const char* what;
  bool boardMount, bullsMount;
  std::function<void(LimitBoard&)> lay;
  long fileSizeLimit;
  const char* problem;  // --check's problem line begins so
  const char* verdict;  // --check's verdict begins so
  bool recorded;        // the run records the caller
  bool bulletinsMade;   // the run writes new bulletins
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.what; }

class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, CheckSaysWhatTheRunThenMeets) {
  ASSERT_EQ(::geteuid(), 0u) << "mounting a file system and marking a file immutable take root";
  const LimitCase& c = GetParam();
  LimitBoard board(c.boardMount, c.bullsMount);
  c.lay(board);
  const ProgramRun check = runProgram(board.home, RunOptions{{}, c.fileSizeLimit, false, {"--check"}});
  EXPECT_EQ(check.exitCode, 1) << check.output;
  EXPECT_NE(check.output.find(std::string("\nProblem: ") + c.problem), std::string::npos) << check.output;
  EXPECT_NE(check.output.find(std::string("\n") + c.verdict), std::string::npos) << check.output;

  const Bytes list = readBytes(board.home / "WIRPEL.DAT");
  const ProgramRun run = runProgram(board.home, RunOptions{{}, c.fileSizeLimit, false, {}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(readBytes(board.home / "WIRPEL.DAT") != list, c.recorded) << run.output;
  EXPECT_EQ(readBytes(board.bulls / "WIRPEL.ANS") != "old ansi", c.bulletinsMade) << run.output;
  for (const char* left : {"WIRPEL.DAT.tmp", "bulls/WIRPEL.ANS.tmp"}) LimitBoard::mutableAgain(board.home / left);
}

// A list of 1,094 bytes, whose new list passes a limit of 1,024.
Bytes listOf1094() {
  Bytes list = listOf(5);
  list += recordBytes(CallerRecord{"06-06-94", "12:06", Bytes(1094 - list.size() - 40, 'N'), "TOWN 6, ST", "2400", "6"});
  EXPECT_EQ(list.size(), 1094u);
  return list;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Limits,
    ::testing::Values(
        LimitCase{"a full file system", true, false, [](LimitBoard& b) { LimitBoard::fill(b.home); }, -1,
                  "WIRPEL.DAT cannot be written: the file system of", "A run would not record the caller", false,
                  false},
        LimitCase{"a full file system under the bulletins", false, true, [](LimitBoard& b) { LimitBoard::fill(b.bulls); },
                  -1, "WIRPEL.ANS cannot be written: the file system of",
                  "A run would record the caller but keep the old bulletins", true, false},
        LimitCase{"a file-size limit of 1 KiB, a list of 1,094 bytes", false, false,
                  [](LimitBoard& b) { writeBytes(b.home / "WIRPEL.DAT", listOf1094()); }, 1024,
                  "WIRPEL.DAT cannot be written: the new WIRPEL.DAT is", "A run would not record the caller", false,
                  false},
        LimitCase{"an immutable leftover WIRPEL.DAT.tmp", false, false,
                  [](LimitBoard& b) { LimitBoard::immutable(b.home / "WIRPEL.DAT.tmp"); }, -1,
                  "WIRPEL.DAT cannot be replaced: a leftover WIRPEL.DAT.tmp is immutable",
                  "A run would not record the caller", false, true},
        LimitCase{"an immutable leftover WIRPEL.ANS.tmp", false, false,
                  [](LimitBoard& b) { LimitBoard::immutable(b.bulls / "WIRPEL.ANS.tmp"); }, -1,
                  "WIRPEL.ANS cannot be replaced: a leftover WIRPEL.ANS.tmp is immutable",
                  "A run would record the caller but keep the old bulletins", true, false}));

// Under every limit on the files it may open at once (`ulimit -n`), --check's
// verdict is what the run then does: a board with its bulletins in a directory of
// their own, and one with them in the program directory.
TEST(Limits, CheckSaysWhatARunMeetsUnderEveryLimitOnOpenFiles) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own to check the program";
  if (!std::string(WIRPEL_LAUNCHER).empty()) GTEST_SKIP() << "the emulator holds files open of its own";
  for (const bool ownDirectory : {true, false}) {
    for (long limit = 4; limit <= 14; ++limit) {
      LimitBoard board(false, false);
      if (!ownDirectory) writeBytes(board.home / "WIRPEL.CFG", config(board.home.string()));
      const fs::path bulls = ownDirectory ? board.bulls : board.home;
      writeBytes(bulls / "WIRPEL.ANS", "old ansi");
      RunOptions options;
      options.openFilesLimit = limit;
      options.arguments = {"--check"};
      const ProgramRun check = runProgram(board.home, options);
      const std::string what = "ulimit -n " + std::to_string(limit) + (ownDirectory ? "" : ", bulletins at home");
      const Bytes list = readBytes(board.home / "WIRPEL.DAT");
      options.arguments = {};
      runProgram(board.home, options);
      const bool recorded = readBytes(board.home / "WIRPEL.DAT") != list;
      const bool made = readBytes(bulls / "WIRPEL.ANS") != "old ansi";
      const char* verdict = !recorded ? "A run would not record the caller"
                            : !made   ? "A run would record the caller but keep the old bulletins"
                                      : "A run would succeed.";
      EXPECT_NE(check.output.find(std::string("\n") + verdict), std::string::npos) << what << "\n" << check.output;
      EXPECT_EQ(check.exitCode, recorded && made ? 0 : 1) << what;
    }
  }
}

// Under every limit on the files it may open at once, --check says whether a run
// skips the log, as the run then does; and a log that is the configuration under
// another name (a hard link) is never written to: the run tells the log apart from
// each of its files while it holds the log open, or skips the log.
TEST(Limits, CheckSaysWhetherARunSkipsTheLogUnderEveryLimitOnOpenFiles) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own to check the program";
  if (!std::string(WIRPEL_LAUNCHER).empty()) GTEST_SKIP() << "the emulator holds files open of its own";
  for (const bool linked : {false, true}) {
    for (long limit = 4; limit <= 16; ++limit) {
      LimitBoard board(false, false);
      const Bytes config = readBytes(board.home / "WIRPEL.CFG");
      if (linked) fs::create_hard_link(board.home / "WIRPEL.CFG", board.home / "WIRPEL.LOG");
      RunOptions options;
      options.openFilesLimit = limit;
      options.arguments = {"--log", "WIRPEL.LOG", "--check"};
      const ProgramRun check = runProgram(board.home, options);
      options.arguments = {"--log", "WIRPEL.LOG"};
      const ProgramRun run = runProgram(board.home, options);
      const std::string what = "ulimit -n " + std::to_string(limit) + (linked ? ", the log a link to WIRPEL.CFG" : "");
      const bool skipped = run.output.find("The log is skipped") != std::string::npos;
      EXPECT_EQ(check.output.find("a run would skip the log") != std::string::npos, skipped)
          << what << "\n" << check.output << run.output;
      EXPECT_EQ(readBytes(board.home / "WIRPEL.CFG"), config) << what;
      if (linked) {
        EXPECT_TRUE(skipped) << what;
      } else {
        // A log the open made stays, empty, where it is skipped.
        const bool line = fs::exists(board.home / "WIRPEL.LOG") && !readBytes(board.home / "WIRPEL.LOG").empty();
        EXPECT_EQ(line, !skipped) << what;
      }
    }
  }
}

// A bulletin that is a link to the configuration is never written over it, under
// any limit on the files the run may open: where the run cannot hold its files open
// together to tell them apart, it stops before it writes.
TEST(Limits, ABulletinLinkedToTheConfigurationNeverOverwritesItUnderAnyLimitOnOpenFiles) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own to check the program";
  if (!std::string(WIRPEL_LAUNCHER).empty()) GTEST_SKIP() << "the emulator holds files open of its own";
  for (long limit = 4; limit <= 16; ++limit) {
    LimitBoard board(false, false);
    const Bytes config = readBytes(board.home / "WIRPEL.CFG");
    fs::remove(board.bulls / "WIRPEL.ANS");
    fs::create_symlink(board.home / "WIRPEL.CFG", board.bulls / "WIRPEL.ANS");
    RunOptions options;
    options.openFilesLimit = limit;
    const ProgramRun run = runProgram(board.home, options);
    EXPECT_EQ(readBytes(board.home / "WIRPEL.CFG"), config) << "ulimit -n " << limit << "\n" << run.output;
  }
}

}  // namespace
}  // namespace wirpel::testing
