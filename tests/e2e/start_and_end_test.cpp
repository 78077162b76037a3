// The program's start and end as a board gives them: standard descriptors closed, a
// hang-up in the first moments, an output that cannot take what is written, and a
// reader that stops reading when the program ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>

#include <functional>

#include "e2e/program.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {

const std::string kBanner = "Public Release Version 3.00";
const std::string kLastWords = "Thanks for using this program!";

// A board with three callers and its bulletin directory; the test may hold its
// list's directory as another node's run would.
struct Board {
  Board() {
    writeBytes(tree.root() / "WIRPEL.CFG", config("bulls"));
    writeBytes(tree.root() / "DOOR.SYS", doorSys());
    writeBytes(tree.root() / "WIRPEL.DAT", listOf(3));
    fs::create_directories(tree.root() / "bulls");
  }
  ~Board() { letGo(); }
  // Everything the board holds belongs to the user "nobody", as a board run as
  // another user than root has it.
  void giveToNobody() {
    nobodys = true;
    ::lchown(tree.root().c_str(), kNobody, kNobody);
    for (const auto& entry : fs::recursive_directory_iterator(tree.root()))
      ::lchown(entry.path().c_str(), kNobody, kNobody);
  }
  void hold() {
    holder = ::open((tree.root() / "WIRPEL.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (nobodys) ::fchown(holder, kNobody, kNobody);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &whole), 0);
  }
  void letGo() {
    if (holder >= 0) ::close(holder);
    holder = -1;
  }
  std::size_t callers() const { return recordsIn(tree.root() / "WIRPEL.DAT").size(); }
  TempTree tree;
  int holder = -1;
  bool nobodys = false;
};

// The program started in `directory` with `arguments`, after `prepare` has run in
// the child (setting its descriptors and signals as a board would); `words`
// replaces the command line where given (a shell that starts the program). As the
// user "nobody" where `asNobody`.
pid_t start(const fs::path& directory, const std::vector<std::string>& arguments, const std::function<void()>& prepare,
            const std::vector<std::string>& words = {}, bool asNobody = false) {
  const ProgramCommand program(asNobody ? programPathForAnyone() : programPath(), arguments);
  std::vector<std::string> line = words;
  std::vector<char*> argv;
  for (std::string& word : line) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    prepare();
    if (asNobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
    if (words.empty()) ::execv(program.path.c_str(), program.argv.data());
    else ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

// Waits at most `seconds` for `child` to end: its wait status, or -1 (it is then killed).
int endOf(pid_t child, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

// What a process's descriptor `number` names, or "" where it has none.
std::string descriptorOf(pid_t process, int number) {
  std::error_code failed;
  const fs::path target = fs::read_symlink("/proc/" + std::to_string(process) + "/fd/" + std::to_string(number), failed);
  return failed ? "" : target.string();
}

// Polls `condition` every 100 microseconds for at most `seconds`; whether it came true.
bool soon(const std::function<bool()>& condition, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// Every byte of every file under `root`.
std::string everyFileIn(const fs::path& root) {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) all += readBytes(entry.path());
  return all;
}

// Whether `process` now runs the program (it has been exec'd).
bool runsTheProgram(pid_t process) {
  std::error_code failed;
  const fs::path running = fs::read_symlink("/proc/" + std::to_string(process) + "/exe", failed);
  return running == fs::canonical(programPath()) || running == fs::canonical(programPathForAnyone());
}

TEST(Start, ClosedStandardDescriptorsAreTakenByNoFileOfTheRun) {
  if (std::string(WIRPEL_LAUNCHER) != "") GTEST_SKIP() << "the emulator opens its own files before the program starts";
  for (const bool asNobody : {false, true}) {
    if (asNobody) {
      ASSERT_EQ(::geteuid(), 0u) << "run the tests as root: the run as another user cannot be tried";
    }
    SCOPED_TRACE(asNobody ? "as nobody" : "as the test's user");
    Board board;
    if (asNobody) board.giveToNobody();
    board.hold();  // the run waits for the list's directory: its descriptors can be looked at
    const pid_t run = start(
        board.tree.root(), {}, [] {
          for (int descriptor = 0; descriptor <= 2; ++descriptor) ::close(descriptor);
        },
        {}, asNobody);
    ASSERT_TRUE(soon(
        [&] {
          if (!runsTheProgram(run)) return false;
          for (int number = 0; number < 16; ++number)
            if (descriptorOf(run, number).ends_with("/WIRPEL.LCK")) return true;
          return false;
        },
        20))
        << "the run never opened its lock file";
    for (int number = 0; number <= 2; ++number) EXPECT_EQ(descriptorOf(run, number), "/dev/null") << number;
    board.letGo();
    const int status = endOf(run, 60);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(board.callers(), 4u);
    EXPECT_EQ(fs::file_size(board.tree.root() / "WIRPEL.LCK"), 0u);
    EXPECT_EQ(fs::file_size(board.tree.root() / "bulls" / "WIRPEL.LCK"), 0u);
    EXPECT_EQ(everyFileIn(board.tree.root()).find(kBanner), std::string::npos) << "a message went into a file";
  }
}

// Each output says when standard output did not take all of it: exit 1 and one
// line on standard error; a usage error keeps its 2.
struct OutputCase {
  const char* what;
  std::vector<std::string> arguments;
  const char* output;  // a device to write to, or nullptr: standard output closed
  int exitCode;
  std::string error;   // the one line on standard error, or "" for none
};

TEST(Start, AnOutputThatCannotTakeItIsSaid) {
  const std::string full = "Disk full (error 61) while writing standard output\n";
  const std::string closed = "Device I/O error (error 57) while writing standard output\n";
  for (const OutputCase& c : {
           OutputCase{"--check to a full disk", {"--check"}, "/dev/full", 1, full},
           OutputCase{"--check closed", {"--check"}, nullptr, 1, closed},
           OutputCase{"--check that takes it all", {"--check"}, "/dev/null", 0, ""},
           OutputCase{"--help to a full disk", {"--help"}, "/dev/full", 1, full},
           OutputCase{"--help closed", {"--help"}, nullptr, 1, closed},
           OutputCase{"--help that takes it all", {"--help"}, "/dev/null", 0, ""},
           OutputCase{"--version to a full disk", {"--version"}, "/dev/full", 1, full},
           OutputCase{"-V closed", {"-V"}, nullptr, 1, closed},
           OutputCase{"--show to a full disk", {"--show"}, "/dev/full", 1, full},
           OutputCase{"--show json closed", {"--show", "json"}, nullptr, 1, closed},
           OutputCase{"a usage error to a full disk", {"--bogus"}, "/dev/full", 2,
                      "wirpel: unknown option --bogus\n"},
       }) {
    Board board;
    ASSERT_EQ(runProgram(board.tree.root()).exitCode, 0);  // the bulletins are there to show
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    const pid_t run = start(board.tree.root(), c.arguments, [&] {
      ::dup2(errors[1], STDERR_FILENO);
      ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
      if (c.output) ::dup2(::open(c.output, O_WRONLY), STDOUT_FILENO);
      else ::close(STDOUT_FILENO);
    });
    ::close(errors[1]);
    std::string said;
    char chunk[512];
    for (ssize_t got; (got = ::read(errors[0], chunk, sizeof chunk)) > 0;) said.append(chunk, static_cast<std::size_t>(got));
    ::close(errors[0]);
    const int status = endOf(run, 60);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.what;
    if (c.exitCode == 2) {
      EXPECT_TRUE(said.starts_with(c.error)) << c.what << ": " << said;
    } else {
      EXPECT_EQ(said, c.error) << c.what;
    }
  }
}

// Whether SIGHUP is among the signals of `process` that its status line `field`
// ("SigBlk:", "SigIgn:", "SigCgt:") lists.
bool hangUpAmong(pid_t process, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return (std::stoull(line.substr(field.size()), nullptr, 16) & 1u) != 0;
  return false;
}

// Whether SIGHUP is blocked, caught or ignored in `process`: it has taken a hang-up in hand.
bool holdsHangUp(pid_t process) {
  return hangUpAmong(process, "SigBlk:") || hangUpAmong(process, "SigIgn:") || hangUpAmong(process, "SigCgt:");
}

// A caller who hangs up as the program starts: the caller's terminal goes and
// SIGHUP comes at the first moment, before any file is opened.
struct HangUpCase {
  const char* what;
  std::vector<std::string> arguments;
  bool throughShell;    // the recipe's `/bin/sh -c "trap '' HUP; exec wirpel ..."`
  bool startIgnored;    // started with SIGHUP ignored
  bool endedByHangUp;   // a sysop's command ends as any program does
  bool asNobody = false;
};

TEST(Start, AHangUpAtTheFirstMomentCostsNoCall) {
  if (std::string(WIRPEL_LAUNCHER) != "") GTEST_SKIP() << "the emulator's signals and process are not the program's";
  for (const HangUpCase& c : {
           HangUpCase{"the program as the board starts it", {}, false, false, false},
           HangUpCase{"the program as another user", {}, false, false, false, true},
           HangUpCase{"the recipe's shell", {}, true, false, false},
           HangUpCase{"started with SIGHUP ignored", {}, false, true, false},
           HangUpCase{"--check", {"--check"}, false, false, true},
           HangUpCase{"--check started with SIGHUP ignored", {"--check"}, false, true, false},
           HangUpCase{"--help", {"--help"}, false, false, true},
       }) {
    // A run waits for the list's directory, a sysop's command for a terminal whose
    // output is stopped (XOFF): each is still going when the hang-up comes.
    if (c.asNobody) {
      ASSERT_EQ(::geteuid(), 0u) << "run the tests as root: the run as another user cannot be tried";
    }
    Board board;
    if (c.asNobody) board.giveToNobody();
    const bool aRun = c.arguments.empty();
    if (aRun) board.hold();
    const fs::path log = board.tree.root() / "wirpel.log";
    std::vector<std::string> arguments = c.arguments;
    if (aRun) arguments = {"--log", log.string()};
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_TRUE(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
    const std::string callerEnd = ::ptsname(terminal);
    std::vector<std::string> shell;
    if (c.throughShell) {
      std::string command = "trap '' HUP; exec " + programPath();
      for (const std::string& argument : arguments) command += " '" + argument + "'";
      shell = {"/bin/sh", "-c", command};
    }
    const pid_t run = start(
        board.tree.root(), arguments,
        [&] {
          ::setsid();
          const int caller = ::open(callerEnd.c_str(), O_RDWR);  // the controlling terminal
          for (int descriptor = 0; descriptor <= 2; ++descriptor) ::dup2(caller, descriptor);
          ::close(terminal);
          if (!aRun) ::tcflow(caller, TCOOFF);
          if (c.startIgnored) ::signal(SIGHUP, SIG_IGN);
        },
        shell, c.asNobody);
    // Right as the program is exec'd (through the shell: a shell still starting would
    // end), a run's as soon as the program holds SIGHUP in hand.
    ASSERT_TRUE(soon([&] { return runsTheProgram(run) && (!aRun || c.throughShell || holdsHangUp(run)); }, 20))
        << c.what;
    ::close(terminal);
    ::kill(run, SIGHUP);
    if (aRun) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(runsTheProgram(run)) << c.what << ": ended by the hang-up";
      EXPECT_EQ(hangUpAmong(run, "SigIgn:"), c.startIgnored || c.throughShell)
          << c.what << ": SIGHUP ignored or not as at the start";
      board.letGo();
    }
    const int status = endOf(run, 60);
    if (c.endedByHangUp) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << c.what << ": " << status;
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status)) << c.what << " (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    if (!aRun) continue;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
    EXPECT_EQ(board.callers(), 4u) << c.what;
    EXPECT_NE(readBytes(log).find("JOHN SMITH: recorded\n"), std::string::npos) << c.what << ": " << readBytes(log);
  }
}

// The run's whole output reaches its reader even where the reader stops reading
// the moment the program has ended, as a board that cuts the line at the exit does.
TEST(End, TheWholeOutputIsTakenBeforeTheProgramEnds) {
  for (const bool socket : {false, true}) {
    Board board;
    int ends[2];
    ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : ::pipe2(ends, O_CLOEXEC), 0);
    const pid_t run = start(board.tree.root(), {}, [&] {
      ::dup2(ends[1], STDOUT_FILENO);
      ::dup2(ends[1], STDERR_FILENO);
      ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    });
    ::close(ends[1]);
    // A slow reader: a few bytes at a time, none once the program has ended.
    std::string taken;
    int status = 0;
    while (::waitpid(run, &status, WNOHANG) == 0) {
      pollfd input{ends[0], POLLIN, 0};
      if (::poll(&input, 1, 10) > 0) {
        char chunk[8];
        const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
        if (got > 0) taken.append(chunk, static_cast<std::size_t>(got));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(ends[0]);
    const char* what = socket ? "a socket" : "a pipe";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
    EXPECT_TRUE(taken.starts_with("Wirpel")) << what << ": " << taken;
    EXPECT_NE(taken.find(kLastWords), std::string::npos) << what << ": the output was cut: " << taken;
  }
}

// On a terminal the output is all there for a reader that reads only once the
// program has ended.
TEST(End, ATerminalReadAfterTheEndHasTheWholeOutput) {
  Board board;
  StartedProgram run(board.tree.root(), StartedProgram::Console::Terminal);
  ASSERT_TRUE(soon([&] { return !run.running(); }, 60));
  EXPECT_TRUE(run.waitFor(kLastWords, 10)) << run.output();
  EXPECT_NE(run.output().find(kBanner), std::string::npos) << run.output();
}

}  // namespace
}  // namespace wirpel::testing
