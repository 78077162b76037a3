// What the real program shows, and when: each message as it is written, and a key
// wait that holds up nobody and ends by itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>

#include <algorithm>
#include <functional>

#include "e2e/program.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {

const std::string kBanner = "Public Release Version 3.00";

TEST(Console, ShowsTheBannerWhileTheRunIsStillWaiting) {
  TempTree tree;
  writeBytes(tree.root() / "WIRPEL.CFG", config("bulls"));
  writeBytes(tree.root() / "DOOR.SYS", doorSys());
  writeBytes(tree.root() / "WIRPEL.DAT", listOf(3));
  fs::create_directories(tree.root() / "bulls");
  // Another node's run holds the list's directory.
  const int holder = ::open((tree.root() / "WIRPEL.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &whole), 0);

  StartedProgram run(tree.root(), StartedProgram::Console::Pipe);
  EXPECT_TRUE(run.waitFor(kBanner, 20)) << run.output();
  EXPECT_TRUE(run.running()) << "the banner came only when the run ended";
  ::close(holder);
  EXPECT_EQ(run.waitForEnd(60), 0);
  EXPECT_EQ(recordsIn(tree.root() / "WIRPEL.DAT").size(), 4u);
}

// Two nodes share one list. The first fails where nothing handles it (its bulletin
// directory is gone) and asks its caller for a key.
struct TwoNodes {
  TwoNodes() {
    writeBytes(shared / "WIRPEL.DAT", listOf(3));
    for (const fs::path& node : {first, second}) {
      writeBytes(node / "DOOR.SYS", doorSys(node == first ? "FIRST CALLER" : "SECOND CALLER"));
      fs::create_symlink("../shared/WIRPEL.DAT", node / "WIRPEL.DAT");
    }
    writeBytes(first / "WIRPEL.CFG", config("gone"));
    writeBytes(second / "WIRPEL.CFG", config("bulls"));
    fs::create_directories(second / "bulls");
  }
  TempTree tree;
  fs::path shared = tree.root() / "shared";
  fs::path first = tree.root() / "node1";
  fs::path second = tree.root() / "node2";
};

TEST(Console, TheKeyWaitHoldsUpNoOtherNodeAndEndsByItself) {
  TwoNodes board;
  StartedProgram waiting(board.first, StartedProgram::Console::Terminal);
  ASSERT_TRUE(waiting.waitFor("Hit any key to return to system", 30)) << waiting.output();
  EXPECT_NE(waiting.output().find("Path not found (error 76)"), std::string::npos) << waiting.output();

  // The other node's caller is recorded while the first node still waits.
  const ProgramRun other = runProgram(board.second);
  EXPECT_EQ(other.exitCode, 0);
  const std::vector<CallerRecord> records = recordsIn(board.shared / "WIRPEL.DAT");
  ASSERT_EQ(records.size(), 5u);  // the first node's caller too: no caller is lost for a bulletin
  EXPECT_EQ(records.back().name, "SECOND CALLER");
  EXPECT_TRUE(waiting.running()) << "the wait ended before the other node's run";

  // Nobody presses a key: the wait ends by itself.
  EXPECT_EQ(waiting.waitForEnd(90), 0) << waiting.output();
}

TEST(Console, AKeyEndsTheWait) {
  TwoNodes board;
  StartedProgram waiting(board.first, StartedProgram::Console::Terminal);
  ASSERT_TRUE(waiting.waitFor("Hit any key to return to system", 30)) << waiting.output();
  // Keys typed before the wait begins are discarded: type until one is taken.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waiting.running() && std::chrono::steady_clock::now() < deadline) {
    waiting.type('x');
    waiting.waitForEnd(1);
  }
  EXPECT_FALSE(waiting.running()) << "a key did not end the wait";
}

// Ctrl-C, a hang-up and every other signal from outside whose default ends a
// program end the wait as a key does: the terminal gets its modes back, and the run
// ends with 0 as every run does.
TEST(Console, ASignalEndsTheWaitAndGivesTheTerminalBack) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
                           SIGXFSZ, SIGPIPE, SIGPWR, SIGSTKFLT, SIGIO, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) {
    TwoNodes board;
    StartedProgram waiting(board.first, StartedProgram::Console::Terminal);
    const termios before = waiting.terminalModes();
    ASSERT_TRUE(waiting.waitFor("Hit any key to return to system", 30)) << waiting.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // into the wait itself
    EXPECT_EQ(waiting.terminalModes().c_lflag & ECHO, 0u) << "the wait had not begun";
    waiting.signal(signal);
    EXPECT_EQ(waiting.waitForEnd(10), 0) << strsignal(signal);
    EXPECT_EQ(waiting.terminalModes().c_lflag, before.c_lflag) << strsignal(signal);
  }
}

// A fault during the wait gives the terminal its modes back, then ends the program
// as the fault does.
TEST(Console, AFaultDuringTheWaitGivesTheTerminalBack) {
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
    TwoNodes board;
    StartedProgram waiting(board.first, StartedProgram::Console::Terminal);
    const termios before = waiting.terminalModes();
    ASSERT_TRUE(waiting.waitFor("Hit any key to return to system", 30)) << waiting.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // into the wait itself
    EXPECT_EQ(waiting.terminalModes().c_lflag & ECHO, 0u) << "the wait had not begun";
    waiting.signal(signal);
    EXPECT_EQ(waiting.waitForEnd(10), -1) << strsignal(signal);
    EXPECT_EQ(waiting.endSignal(), signal) << strsignal(signal);
    EXPECT_EQ(waiting.terminalModes().c_lflag, before.c_lflag) << strsignal(signal);
  }
}

// A caller who hangs up during the run does not cost their call: the run finishes,
// writes its log line and ends, without a key wait (the wait would last 30 s).
struct HangUpCase {
  const char* what;
  bool outputToFile;  // `>>FILE 2>&1 </dev/null`, as a board's recipe has it
  bool closeTerminal;  // the terminal itself goes (else SIGHUP alone comes)
  bool bulletinsGone;  // an unhandled failure, which on a terminal waits for a key
};

TEST(Console, ACallerWhoHangsUpIsRecorded) {
  for (const HangUpCase& c : {HangUpCase{"SIGHUP on a terminal", false, false, false},
                              HangUpCase{"SIGHUP with the output in a file", true, false, false},
                              HangUpCase{"the terminal gone", false, true, false},
                              HangUpCase{"SIGHUP before a report", false, false, true},
                              HangUpCase{"the terminal gone before a report", false, true, true},
                              HangUpCase{"SIGHUP before a report in a file", true, false, true}}) {
    TempTree tree;
    writeBytes(tree.root() / "WIRPEL.CFG", config(c.bulletinsGone ? "gone" : "bulls"));
    writeBytes(tree.root() / "DOOR.SYS", doorSys());
    writeBytes(tree.root() / "WIRPEL.DAT", listOf(3));
    fs::create_directories(tree.root() / "bulls");
    // Another node's run holds the list's directory: the hang-up comes during the run.
    const int holder = ::open((tree.root() / "WIRPEL.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &whole), 0);

    const fs::path output = tree.root() / "wirpel.out";
    const fs::path log = tree.root() / "wirpel.log";
    StartedProgram run(tree.root(), StartedProgram::Console::Terminal, {"--log", log.string()},
                       c.outputToFile ? output : fs::path());
    if (c.outputToFile) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (readBytes(output).find(kBanner) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_NE(readBytes(output).find(kBanner), std::string::npos) << c.what;
    } else {
      EXPECT_TRUE(run.waitFor(kBanner, 20)) << c.what << run.output();
    }
    ASSERT_TRUE(run.running()) << c.what;
    if (c.closeTerminal) {
      run.hangUp();
    } else {
      run.signal(SIGHUP);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(run.running()) << c.what << ": the hang-up ended the run";
    ::close(holder);
    EXPECT_EQ(run.waitForEnd(15), 0) << c.what << " (signal " << run.endSignal() << ")";
    const std::vector<CallerRecord> records = recordsIn(tree.root() / "WIRPEL.DAT");
    ASSERT_EQ(records.size(), 4u) << c.what;
    EXPECT_EQ(records.back().name, "JOHN SMITH") << c.what;
    const std::string line = readBytes(log);
    EXPECT_NE(line.find(c.bulletinsGone ? "JOHN SMITH: recorded; WIRPEL.ANS and WIRPEL.ASC not made: Path not found (error 76)"
                                        : "JOHN SMITH: recorded\n"),
              std::string::npos)
        << c.what << ": " << line;
  }
}

// The files of a directory, each with its bytes.
std::vector<std::pair<std::string, std::string>> filesIn(const fs::path& directory) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    files.emplace_back(entry.path().string(), entry.is_regular_file() ? readBytes(entry.path()) : "");
  std::sort(files.begin(), files.end());
  return files;
}

// /? is the help on every system, never a run: the caller of the DOOR.SYS there
// is not recorded, and nothing is written.
TEST(Console, SlashQuestionMarkIsTheHelp) {
  TempTree tree;
  writeBytes(tree.root() / "WIRPEL.CFG", config("bulls"));
  writeBytes(tree.root() / "DOOR.SYS", doorSys());
  writeBytes(tree.root() / "WIRPEL.DAT", listOf(3));
  fs::create_directories(tree.root() / "bulls");
  const auto before = filesIn(tree.root());
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/?"}, {"3", "/?"}}) {
    StartedProgram help(tree.root(), StartedProgram::Console::Terminal, arguments);
    EXPECT_EQ(help.waitForEnd(20), 0);
    EXPECT_TRUE(help.output().starts_with("Usage: wirpel")) << help.output();
    EXPECT_EQ(help.output().find("\x1b"), std::string::npos) << "the terminal was cleared";
    EXPECT_EQ(filesIn(tree.root()), before) << ::testing::PrintToString(arguments);
  }
}

// A quiet run on a caller's terminal: not a byte where it records the caller (or
// the sysop calls) and nothing goes wrong; where anything does, every byte a run
// without --quiet writes, in its order.
TEST(Console, AQuietRunWritesNothingOrAllARunWrites) {
  struct QuietCase {
    const char* what;
    std::function<void(const fs::path&)> lay;
    std::vector<std::string> arguments;
    bool silent;
  };
  const QuietCase cases[] = {
      {"the caller recorded", [](const fs::path&) {}, {}, true},
      {"the caller recorded, logged and kept, on a pipe", [](const fs::path&) {},
       {"--log", "wirpel.log", "--keep-door", "KEPT.SYS"}, true},
      {"the first call", [](const fs::path& home) { fs::remove(home / "WIRPEL.DAT"); }, {}, true},
      {"the sysop calling", [](const fs::path& home) { writeBytes(home / "DOOR.SYS", doorSys("Jane Sysop")); }, {}, true},
      {"no DOOR.SYS", [](const fs::path& home) { fs::remove(home / "DOOR.SYS"); }, {}, false},
      {"no WIRPEL.CFG", [](const fs::path& home) { fs::remove(home / "WIRPEL.CFG"); }, {}, false},
      {"a log that is skipped", [](const fs::path& home) { fs::create_directories(home / "logs"); }, {"--log", "logs"},
       false},
      {"a kept drop file refused", [](const fs::path&) {}, {"--keep-door", "WIRPEL.CFG"}, false},
  };
  for (const QuietCase& c : cases) {
    const bool pipe = std::string(c.what).ends_with("on a pipe");
    std::string shown[2];
    std::vector<std::string> left[2];  // the files each run left, and the list's callers
    std::size_t callers[2] = {};
    for (const bool quiet : {false, true}) {
      TempTree tree;
      writeBytes(tree.root() / "WIRPEL.CFG", config("bulls"));
      writeBytes(tree.root() / "DOOR.SYS", doorSys());
      writeBytes(tree.root() / "WIRPEL.DAT", listOf(3));
      fs::create_directories(tree.root() / "bulls");
      c.lay(tree.root());
      std::vector<std::string> arguments = c.arguments;
      if (quiet) arguments.push_back("--quiet");
      StartedProgram run(tree.root(), pipe ? StartedProgram::Console::Pipe : StartedProgram::Console::Terminal,
                         arguments);
      EXPECT_EQ(run.waitForEnd(60), 0) << c.what;
      shown[quiet] = run.output();
      for (std::size_t at; (at = shown[quiet].find(tree.root().string())) != std::string::npos;)
        shown[quiet].replace(at, tree.root().string().size(), "HOME");
      for (const auto& [path, bytes] : filesIn(tree.root())) left[quiet].push_back(path.substr(tree.root().string().size()));
      if (fs::exists(tree.root() / "WIRPEL.DAT")) callers[quiet] = recordsIn(tree.root() / "WIRPEL.DAT").size();
    }
    EXPECT_NE(shown[false], "") << c.what;
    EXPECT_EQ(shown[true], c.silent ? "" : shown[false]) << c.what;
    EXPECT_EQ(left[true], left[false]) << c.what;
    EXPECT_EQ(callers[true], callers[false]) << c.what;
  }
}

// A run in the background (started with `&`) has nobody at its keyboard: it does
// not wait, and never stops for setting the terminal's modes.
TEST(Console, ARunInTheBackgroundDoesNotWait) {
  TwoNodes board;
  StartedProgram background(board.first, StartedProgram::Console::Background);
  EXPECT_EQ(background.waitForEnd(10), 0) << background.output();
  EXPECT_NE(background.output().find("Path not found (error 76)"), std::string::npos) << background.output();
}

}  // namespace
}  // namespace wirpel::testing
