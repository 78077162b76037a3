#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "list/caller_record.h"
#include "e2e/disk.h"
#include "platform/platform.h"

namespace wirpel::testing {

// Whether the tests (and the program they start) run under a sanitizer, whose
// runtime reserves far more address space and opens files of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The user the tests run the program as where they are root, and two helpers.
inline constexpr uid_t kNobody = 65534;
inline bool asRoot() { return ::geteuid() == 0; }
inline bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The program as built.
inline const std::string& programPath() {
  static const std::string path = WIRPEL_PROGRAM;
  return path;
}

// What starts a program built for another machine here (qemu-user and its
// arguments for an ARM build, separated by commas), or nothing for a program of
// this one.
#ifndef WIRPEL_LAUNCHER
#define WIRPEL_LAUNCHER ""
#endif

// The command line that starts `program` with `arguments`: through the launcher
// where there is one (argv[0] is then the launcher's), else with argv[0] "wirpel".
struct ProgramCommand {
  ProgramCommand(const std::string& program, const std::vector<std::string>& arguments) {
    std::istringstream launcher(WIRPEL_LAUNCHER);
    for (std::string word; std::getline(launcher, word, ',');)
      if (!word.empty()) words.push_back(word);
    path = words.empty() ? program : words.front();
    if (words.empty()) words.push_back("wirpel");
    else words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
  }
  std::string path;                // what to execute
  std::vector<std::string> words;
  std::vector<char*> argv;         // its arguments, argv[0] first, null-terminated
};

// The program where the user "nobody" can start it, wherever the build lies (a
// clone under a directory only its owner may enter): a copy in a directory of its
// own under /tmp, made once and gone when the tests end.
inline const std::string& programPathForAnyone() {
  static const std::string path = [] {
    char directory[] = "/tmp/wirpel-program-XXXXXX";
    if (::mkdtemp(directory) == nullptr) return programPath();
    static const std::string made = directory;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    const fs::path copy = fs::path(directory) / "wirpel";
    std::error_code failed;
    fs::copy_file(programPath(), copy, failed);
    fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec, failed);
    return copy.string();
  }();
  return path;
}

// A temporary directory tree that is gone after the test.
class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/wirpel-e2e-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  ~TempTree() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};


struct ProgramRun {
  int exitCode = -1;  // -1: killed by a signal, or stopped after kRunBound
  std::string output;
};

// How a run is started.
struct RunOptions {
  std::vector<std::string> environment;  // added to the program's environment
  long fileSizeLimit = -1;               // bytes, as `ulimit -f` sets it; -1 none
  bool asNobody = false;                 // as the user "nobody" when the test is root
  std::vector<std::string> arguments;    // after the program's name
  long addressSpaceLimit = -1;           // bytes of memory, as `ulimit -v` sets it; -1 none
  // Descriptors, as `ulimit -n` sets it in a shell that has only standard input,
  // output and error open (every other descriptor is closed first); -1 none.
  long openFilesLimit = -1;
};

// A run that has not ended after this long is stopped: it hangs.
inline constexpr int kRunBoundSeconds = 90;

// Runs the program in `directory` with standard input from /dev/null and its output
// caught, as `options` say; a run that hangs is killed after kRunBoundSeconds.
inline ProgramRun runProgram(const fs::path& directory, const RunOptions& options = {}) {
  const std::string& program = options.asNobody ? programPathForAnyone() : programPath();
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[0]);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    for (const std::string& entry : options.environment) ::putenv(const_cast<char*>(entry.c_str()));
    if (options.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.addressSpaceLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.addressSpaceLimit), static_cast<rlim_t>(options.addressSpaceLimit)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (options.asNobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    ProgramCommand command(program, options.arguments);
    if (options.openFilesLimit >= 0) {
      ::close_range(STDERR_FILENO + 1, ~0U, 0);
      const rlimit limit{static_cast<rlim_t>(options.openFilesLimit), static_cast<rlim_t>(options.openFilesLimit)};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ::execv(command.path.c_str(), command.argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunBoundSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd output{pipeEnds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&output, 1, static_cast<int>(left.count())) == 0) {
      ::kill(child, SIGKILL);
      break;
    }
    char chunk[4096];
    const ssize_t got = ::read(pipeEnds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    run.output.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline ProgramRun runProgram(const fs::path& directory, const std::vector<std::string>& environment) {
  return runProgram(directory, RunOptions{environment, -1, false, {}});
}

// The program started and still running: its output comes through a pipe, or through
// a pseudo-terminal that is its standard input and output as a caller's would be.
class StartedProgram {
 public:
  // Background: a terminal of which another process group has the foreground, as
  // for a job started with `&`.
  enum class Console { Pipe, Terminal, Background };

  // With `outputFile`, standard output and error go to the end of that file and
  // standard input is /dev/null, as a recipe's `>>FILE 2>&1 </dev/null` makes
  // them; the terminal stays the program's controlling terminal.
  StartedProgram(const fs::path& directory, Console console, const std::vector<std::string>& arguments = {},
                 const fs::path& outputFile = {}) {
    int childEnd = -1;
    if (console != Console::Pipe) {
      ours_ = ::posix_openpt(O_RDWR | O_NOCTTY);
      if (ours_ < 0 || ::grantpt(ours_) != 0 || ::unlockpt(ours_) != 0) return;
    } else {
      int ends[2];
      if (::pipe(ends) != 0) return;
      ours_ = ends[0];
      childEnd = ends[1];
    }
    const std::string terminal = console != Console::Pipe ? ::ptsname(ours_) : "";
    child_ = ::fork();
    if (child_ == 0) {
      if (console != Console::Pipe) {
        ::setsid();
        childEnd = ::open(terminal.c_str(), O_RDWR);  // becomes the controlling terminal
        ::dup2(childEnd, STDIN_FILENO);
        if (console == Console::Background) takeForeground(childEnd);
      } else {
        ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
      }
      ::dup2(childEnd, STDOUT_FILENO);
      if (!outputFile.empty()) {
        const int file = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(file, STDOUT_FILENO);
        ::dup2(file, STDERR_FILENO);
        ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
      }
      ::close(ours_);
      const rlimit noCore{0, 0};  // a fault the test sends leaves no core file
      ::setrlimit(RLIMIT_CORE, &noCore);
      if (::chdir(directory.c_str()) != 0) ::_exit(127);
      ProgramCommand command(programPath(), arguments);
      ::execv(command.path.c_str(), command.argv.data());
      ::_exit(127);
    }
    if (childEnd >= 0) ::close(childEnd);
  }
  ~StartedProgram() {
    if (child_ > 0 && !ended_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (ours_ >= 0) ::close(ours_);
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  // Reads what the program shows until `text` has come, the output ends, or
  // `seconds` have passed; true when the text came.
  bool waitFor(const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (output_.find(text) == std::string::npos) {
      if (!readSome(deadline)) return false;
    }
    return true;
  }
  // Types a key on the terminal.
  void type(char key) { (void)!::write(ours_, &key, 1); }
  // Whether the program is still running.
  bool running() {
    if (ended_) return false;
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) == 0) return true;
    ended_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return false;
  }
  // The signal that ended the program, or 0.
  int endSignal() const { return endSignal_; }
  // The caller hangs up: the terminal's other end is closed.
  void hangUp() {
    if (ours_ >= 0) ::close(ours_);
    ours_ = -1;
  }
  // Waits at most `seconds` for the program to end by itself; its exit code, or -1.
  int waitForEnd(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (running() && std::chrono::steady_clock::now() < deadline) {
      if (!readSome(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100))))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return running() ? -1 : exitCode_;
  }
  const std::string& output() const { return output_; }
  void signal(int number) { ::kill(child_, number); }
  // The modes of the program's terminal as it left them.
  termios terminalModes() const {
    termios modes {};
    ::tcgetattr(ours_, &modes);
    return modes;
  }

 private:
  // Gives the foreground of `terminal` to a process group of its own, which holds it
  // until the session ends, and returns once it has.
  static void takeForeground(int terminal) {
    int ready[2];
    if (::pipe(ready) != 0) ::_exit(127);
    if (::fork() == 0) {
      ::signal(SIGTTOU, SIG_IGN);
      ::setpgid(0, 0);
      ::tcsetpgrp(terminal, ::getpgrp());
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();  // until the session's end hangs it up
    }
    char done;
    (void)!::read(ready[0], &done, 1);
  }

  bool readSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd input{ours_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&input, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t got = ::read(ours_, chunk, sizeof chunk);
    if (got <= 0) return false;  // the end, or a terminal nobody holds any more
    output_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int ours_ = -1;
  pid_t child_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
  int endSignal_ = 0;
  std::string output_;
};

}  // namespace wirpel::testing
