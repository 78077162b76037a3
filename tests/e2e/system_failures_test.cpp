// Failures the system gives, on the real system: the console keeps its line, the
// log and --check add the system's own words for it; too many files open is said
// as such wherever a run meets it, never as a lock that cannot be used or a file
// system without locks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "e2e/program.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {



// A board of the run's user: as root, the user "nobody" (whom the permission bits
// bind, as they do not bind root), else the test's own.
struct Board {
  Board() {
    fs::permissions(tree.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(bulls);
    writeBytes(home / "WIRPEL.CFG", config(bulls.string()));
    writeBytes(home / "DOOR.SYS", doorSys());
    writeBytes(home / "WIRPEL.DAT", listOf(3));
    giveAway();
  }
  // Everything in the board to the run's user.
  void giveAway() const {
    if (!asRoot()) return;
    for (const auto& entry : fs::recursive_directory_iterator(home))
      EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    EXPECT_EQ(::lchown(home.c_str(), kNobody, kNobody), 0);
  }
  ProgramRun run(std::vector<std::string> arguments, long openFiles = -1) const {
    RunOptions options;
    options.asNobody = asRoot();
    options.arguments = std::move(arguments);
    options.openFilesLimit = openFiles;
    return runProgram(home, options);
  }
  TempTree tree;
  fs::path home = fs::canonical(tree.root()) / "node1";
  fs::path bulls = home / "bulls";
};

// The line of the log about the run, without its time stamp.
std::string loggedLine(const Board& board) {
  const std::string log = readBytes(board.home / "run.log");
  const auto node = log.find(" node ");
  return node == std::string::npos ? log : log.substr(node + 1);
}

TEST(SystemFailures, TheLogAndTheCheckAddTheSystemsOwnWords) {
  struct Case {
    const char* what;
    std::function<void(const Board&)> lay;
    std::string failure;  // the console's line
    std::string system;   // what the log and --check add after it; empty: nothing
    std::string check;    // what --check says of it ({failure} for the line)
    std::string logged = "node 1 JOHN SMITH: recorded; WIRPEL.ANS";  // how the log line begins
    std::vector<std::string> arguments = {};
  };
  const Case cases[] = {
      {"a bulletin directory the run's user cannot write",
       [](const Board& b) { ::chmod(b.bulls.c_str(), 0555); },
       "Path/File access error (error 75) while replacing {bulls}/WIRPEL.ANS", ": Permission denied",
       "Problem: WIRPEL.ANS cannot be replaced here: {failure}: Permission denied. "},
      // A refusal the program decides itself: the system has said nothing.
      {"a read-only bulletin",
       [](const Board& b) {
         writeBytes(b.bulls / "WIRPEL.ANS", "old");
         ::chmod((b.bulls / "WIRPEL.ANS").c_str(), 0444);
         b.giveAway();
       },
       "Path/File access error (error 75) while replacing {bulls}/WIRPEL.ANS", "",
       "Problem: WIRPEL.ANS is read-only: a run would refuse to replace it. "},
      // A directory that is not there is found missing, not "Not a directory".
      {"a drop file in a directory that is not there", [](const Board&) {},
       "Path not found (error 76) while opening {home}/nowhere/DOOR.SYS", ": No such file or directory",
       "Problem: a run would show \"Error opening file DOOR.SYS.\": {failure}: No such file or directory. ",
       "node - -: not recorded: ", {"--door", "nowhere/DOOR.SYS"}},
  };
  for (const Case& c : cases) {
    Board board;
    c.lay(board);
    std::string failure = c.failure;
    for (const auto& [name, path] : {std::pair<std::string, fs::path>{"{bulls}", board.bulls}, {"{home}", board.home}})
      if (const auto at = failure.find(name); at != std::string::npos) failure.replace(at, name.size(), path.string());
    std::string checked = c.check;
    if (const auto at = checked.find("{failure}"); at != std::string::npos) checked.replace(at, 9, failure);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--check");
    const ProgramRun check = board.run(arguments);
    EXPECT_TRUE(holds(check.output, "\n" + checked)) << c.what << "\n" << check.output;
    arguments.back() = "--log=" + (board.home / "run.log").string();
    const ProgramRun run = board.run(arguments);
    ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
    EXPECT_TRUE(holds(run.output, "\n" + failure + "\n")) << c.what << "\n" << run.output;
    if (!c.system.empty()) {
      EXPECT_FALSE(holds(run.output, c.system)) << c.what << "\n" << run.output;
    }
    const std::string line = loggedLine(board);
    EXPECT_TRUE(line.starts_with(c.logged)) << c.what << "\n" << line;
    EXPECT_TRUE(line.ends_with(": " + failure + c.system + "\n")) << c.what << "\n" << line;
  }
}

// With few descriptors (`ulimit -n`), the run and --check say "Too many files
// (error 67)" at whatever they meet first, the lock files included.
TEST(SystemFailures, TooManyFilesOpenAreSaidAsSuch) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own to check the program";
  if (!std::string(WIRPEL_LAUNCHER).empty()) GTEST_SKIP() << "the emulator holds files open of its own";
  for (const long limit : {4, 5, 6, 7}) {
    Board board;
    const std::string at = "ulimit -n " + std::to_string(limit);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--check"}}) {
      const ProgramRun run = board.run(arguments, limit);
      const std::string what = at + (arguments.empty() ? ", the run" : ", --check");
      EXPECT_EQ(run.exitCode, arguments.empty() ? 0 : 1) << what << "\n" << run.output;
      EXPECT_TRUE(holds(run.output, "Too many files (error 67) while ")) << what << "\n" << run.output;
      for (const char* untrue : {"Permission denied (error 70)", "has no locks", "cannot be used", "A run would succeed"})
        EXPECT_FALSE(holds(run.output, untrue)) << what << ": " << untrue << "\n" << run.output;
    }
    EXPECT_EQ(readBytes(board.home / "WIRPEL.DAT"), listOf(3)) << at;
  }
  // At six the list and the home directory's lock are open, and the bulletins' lock
  // file is the one that cannot be.
  Board board;
  const ProgramRun run = board.run({}, 6);
  EXPECT_TRUE(holds(run.output, "\nToo many files (error 67) while locking " + (board.bulls / "WIRPEL.LCK").string() + "\n"))
      << run.output;
}

}  // namespace
}  // namespace wirpel::testing
