// --show on outputs that cannot take what it writes: a device that is always full,
// a small file system, a file size limit, and a pipe nobody reads. A page published
// with `--show html > page.new && mv page.new page` must never be a cut one.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstring>

#include "e2e/program.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {

const char* const kForms[] = {"ans", "asc", "html", "json"};
const std::string kFull = "Disk full (error 61) while writing standard output\n";

// A board with a full list and both bulletins.
struct ShownBoard {
  ShownBoard() {
    writeBytes(home / "WIRPEL.CFG", config("bulls"));
    writeBytes(home / "DOOR.SYS", doorSys());
    writeBytes(home / "WIRPEL.DAT", listOf(15));
    fs::create_directories(home / "bulls");
    EXPECT_EQ(runProgram(home).exitCode, 0);
  }
  TempTree tree;
  fs::path home = tree.root() / "wirpel";
};

struct Shown {
  int exitCode = -1;  // -1: ended by a signal
  int signal = 0;
  std::string errors;  // standard error
};

// Runs `--show form` in `directory` with standard output on `output` (an open
// descriptor, left open here) and a file size limit of `limit` bytes (-1 none).
Shown show(const fs::path& directory, const std::string& form, int output, long limit = -1) {
  int errors[2];
  if (::pipe(errors) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output, STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    ::close(errors[0]);
    if (limit >= 0) {
      const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      ::setrlimit(RLIMIT_FSIZE, &size);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ProgramCommand command(programPath(), {"--show", form});
    ::execv(command.path.c_str(), command.argv.data());
    ::_exit(127);
  }
  ::close(errors[1]);
  Shown shown;
  char chunk[512];
  for (ssize_t got; (got = ::read(errors[0], chunk, sizeof chunk)) > 0;) shown.errors.append(chunk, static_cast<std::size_t>(got));
  ::close(errors[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) shown.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) shown.signal = WTERMSIG(status);
  return shown;
}

// What `--show form` writes where nothing stops it.
std::string wholeOutput(const fs::path& directory, const std::string& form) {
  const fs::path file = directory.parent_path() / ("whole." + form);
  const int output = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const Shown shown = show(directory, form, output);
  ::close(output);
  EXPECT_EQ(shown.exitCode, 0) << form << ": " << shown.errors;
  return readBytes(file);
}

TEST(Outputs, AnOutputThatIsAlwaysFullIsAFailure) {
  ShownBoard board;
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  for (const char* form : kForms) {
    const Shown shown = show(board.home, form, full);
    EXPECT_EQ(shown.exitCode, 1) << form;
    EXPECT_EQ(shown.errors, kFull) << form;
  }
  ::close(full);
}

// A file size limit at half of each form's output: the write fails part way.
TEST(Outputs, AWriteThatFailsPartWayIsAFailure) {
  ShownBoard board;
  for (const char* form : kForms) {
    const std::string whole = wholeOutput(board.home, form);
    ASSERT_GT(whole.size(), 100u) << form;
    const fs::path file = board.tree.root() / "cut";
    const int output = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const Shown shown = show(board.home, form, output, static_cast<long>(whole.size() / 2));
    ::close(output);
    EXPECT_EQ(shown.exitCode, 1) << form;
    EXPECT_EQ(shown.errors, kFull) << form;
    EXPECT_EQ(readBytes(file), whole.substr(0, whole.size() / 2)) << form;
  }
}

// A file system of one page: what fits is written whole and exits 0; what does
// not exits 1. The page of --show html is the larger one.
TEST(Outputs, ASmallFileSystemTakesWhatFitsAndRefusesTheRest) {
  ShownBoard board;
  const fs::path small = board.tree.root() / "small";
  fs::create_directories(small);
  if (::mount("wirpel-test", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k,mode=0755") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  const long page = ::sysconf(_SC_PAGESIZE);
  bool someFailed = false;
  for (const char* form : kForms) {
    const std::string whole = wholeOutput(board.home, form);
    const fs::path file = small / "page.new";
    const int output = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(output, 0);
    const Shown shown = show(board.home, form, output);
    ::close(output);
    const bool fits = static_cast<long>(whole.size()) <= page;
    someFailed |= !fits;
    EXPECT_EQ(shown.exitCode, fits ? 0 : 1) << form << " of " << whole.size() << " bytes";
    EXPECT_EQ(shown.errors, fits ? "" : kFull) << form;
    if (fits) {
      EXPECT_EQ(readBytes(file), whole) << form;
    }
    fs::remove(file);
  }
  EXPECT_TRUE(someFailed) << "every form fitted: the file system is too large for this test";
}

// A bulletin that cannot be opened is named by its whole path.
TEST(Outputs, ABulletinThatCannotBeOpenedIsNamedWhole) {
  ShownBoard board;
  fs::remove(board.home / "bulls" / "WIRPEL.ASC");
  fs::create_directory(board.home / "bulls" / "WIRPEL.ASC");
  const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const Shown shown = show(board.home, "asc", output);
  ::close(output);
  EXPECT_EQ(shown.exitCode, 1);
  EXPECT_EQ(shown.errors,
            "Path/File access error (error 75) while opening " + (board.home / "bulls" / "WIRPEL.ASC").string() + "\n");
}

// A reader that has closed its end of the pipe ends the program as it ends any
// filter: by SIGPIPE, and nothing on standard error.
TEST(Outputs, AReaderThatHasGoneEndsItAsAFilter) {
  ShownBoard board;
  for (const char* form : kForms) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const Shown shown = show(board.home, form, ends[1]);
    ::close(ends[1]);
    EXPECT_EQ(shown.signal, SIGPIPE) << form << ": exit " << shown.exitCode << " " << shown.errors;
    EXPECT_EQ(shown.errors, "") << form;
  }
}

// Control bytes in every value the files give (the configuration's names and its
// Y or N, the drop file's node, speed, name, place and calls) reach no output raw:
// the log, the page, the JSON and --check show none of them, in UTF-8 or not.
TEST(Outputs, NoControlByteOfAnInputReachesAnyOutputRaw) {
  TempTree tree;
  const fs::path home = tree.root() / "wirpel";
  fs::create_directories(home / "bulls");
  const std::string controls = "\x01\x07\x08\x0b\x0c\x1b]0;pwned\x07\x1b[2J\x7f";
  writeBytes(home / "WIRPEL.CFG", "Jane" + controls + "Sysop\r\nN\x07\r\nbulls\r\nNight\x1b]0;pwned\x07 Owl\x08\x7f BBS\r\n");
  std::string door = doorSys("\"JOHN" + controls + "SMITH\"", "SPRING\x0b" "FIELD, I\x01L", "24\x07" "00", "3\x7f" "7");
  door.replace(door.find("\r\n1\r\n") + 2, 1, "1\x1b[2J");  // line 4, the node
  writeBytes(home / "DOOR.SYS", door);
  for (int run = 1; run <= 2; ++run) EXPECT_EQ(runProgram(home, RunOptions{{}, -1, false, {"--log", "wirpel.log"}}).exitCode, 0);
  ASSERT_EQ(recordsIn(home / "WIRPEL.DAT").size(), 2u);
  const auto rawControl = [](const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if ((byte < 0x20 && byte != '\n') || byte == 0x7f) return static_cast<int>(i);
    }
    return -1;
  };
  std::vector<std::pair<std::string, std::string>> outputs = {{"the log", readBytes(home / "wirpel.log")},
                                                              {"--show html", wholeOutput(home, "html")},
                                                              {"--show json", wholeOutput(home, "json")}};
  for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"})
    outputs.emplace_back(std::string("--check, ") + locale,
                         runProgram(home, RunOptions{{locale}, -1, false, {"--check", "--log", "wirpel.log"}}).output);
  for (const auto& [what, text] : outputs) {
    const int at = rawControl(text);
    EXPECT_EQ(at, -1) << what << " holds a raw control byte at " << at << ":\n" << text;
  }
  // What is shown instead: caret notation in the log and --check, escapes in the JSON,
  // nothing in the page (as its body leaves them out).
  EXPECT_NE(outputs[0].second.find("node 1^[[2J"), std::string::npos) << outputs[0].second;
  EXPECT_NE(outputs[1].second.find("<title>Wirpel Callers to Night0;pwned Owl BBS</title>"), std::string::npos)
      << outputs[1].second;
  EXPECT_NE(outputs[2].second.find("\\u001b]0;pwned\\u0007"), std::string::npos) << outputs[2].second;
  EXPECT_NE(outputs[3].second.find("board \"Night^[]0;pwned^G Owl^H^? BBS\""), std::string::npos) << outputs[3].second;
}

}  // namespace
}  // namespace wirpel::testing
