// The real program against what another user of a shared board machine, or an
// unlucky sysop, can put where it writes: a bad log, a lock file that cannot be
// used, links into files that are not the run's, files made read-only. Runs as
// root and as the user "nobody" where the test is root; `--check` is asked too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <grp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <thread>

#include "bulletin/bulletin_text.h"
#include "e2e/program.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {


// A board in a directory every user may enter and write, as nodes of several users
// would share it; the bulletins in a directory of their own.
struct Board {
  // The paths are set before this body runs, as members are initialised first. The modes are set
  // explicitly since directories and files are created under the umask, which could keep "nobody"
  // from writing what root made here.
  Board() {
    fs::permissions(tree.root(), fs::perms::all);
    fs::create_directories(bulls);
    fs::create_directories(home);
    fs::permissions(home, fs::perms::all);
    fs::permissions(bulls, fs::perms::all);
    writeBytes(home / "WIRPEL.CFG", config(bulls.string()));
    writeBytes(home / "DOOR.SYS", doorSys());
    writeBytes(home / "WIRPEL.DAT", listOf(3));
    for (const char* name : {"WIRPEL.CFG", "DOOR.SYS", "WIRPEL.DAT"}) ::chmod((home / name).c_str(), 0666);
  }
  ProgramRun run(bool asNobody, std::vector<std::string> arguments = {}) const {
    return runProgram(home, RunOptions{{}, -1, asNobody, std::move(arguments)});
  }
  // Must stay above home and bulls, which are built from it. They take the canonical root, so no
  // symbolic link in the temporary directory's own path gets into the names the messages are
  // compared with.
  TempTree tree;
  fs::path home = fs::canonical(tree.root()) / "node1";
  fs::path bulls = fs::canonical(tree.root()) / "bulls";
};

// A file only root may read or write, with bytes a test can tell.
fs::path rootOnlyFile(const Board& board, const char* name) {
  const fs::path secret = board.tree.root() / name;
  writeBytes(secret, "root's own\n");
  ::chmod(secret.c_str(), 0600);
  return secret;
}

// A socket bound at `path`, as a stray program could leave one.
void putSocket(const fs::path& path) {
  // Binding creates the file and closing the socket does not remove it, so a socket file without a
  // listener stays behind. The path must fit into sun_path.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  // On failure this leaves only the helper, not the test that called it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
}

// --- The log -------------------------------------------------------------------

struct LogCase {
  const char* what;
  // Lays the bad log and gives its path.
  std::function<fs::path(Board&)> lay;
  const char* why;  // in the skip line, after the path
  // Whether the case is tried a second time as "nobody"; the first try is made as the user running
  // the tests.
  bool asNobody;
};

TEST(Hardening, ABadLogIsSkippedWithOneLineAndTheRunGoesOn) {
  const LogCase cases[] = {
      {"a FIFO nobody reads",
       [](Board& b) {
         ::mkfifo((b.home / "wirpel.log").c_str(), 0666);
         return b.home / "wirpel.log";
       },
       "(not a regular file)", false},
      {"the list itself", [](Board& b) { return b.home / "WIRPEL.DAT"; }, "(the same file as WIRPEL.DAT)", false},
      {"a link to the list",
       [](Board& b) {
         // The link leads to the list, yet the reason expected is the link itself: a link is
         // refused whatever it names.
         fs::create_symlink(b.home / "WIRPEL.DAT", b.home / "wirpel.log");
         return b.home / "wirpel.log";
       },
       "(a symbolic link)", false},
      {"a link another user planted to a root-only file",
       [](Board& b) {
         // lchown gives away the link and leaves its target with root. Without root the call
         // changes nothing, but the reason expected stays the same.
         fs::create_symlink(rootOnlyFile(b, "secret"), b.home / "wirpel.log");
         ::lchown((b.home / "wirpel.log").c_str(), kNobody, kNobody);
         return b.home / "wirpel.log";
       },
       "(a symbolic link)", false},
      {"a directory",
       [](Board& b) {
         fs::create_directories(b.home / "logs");
         return b.home / "logs";
       },
       "(not a regular file)", false},
      {"the lock file", [](Board& b) { return b.home / "WIRPEL.LCK"; }, "(the same file as WIRPEL.LCK)", true},
      {"the drop file", [](Board& b) { return b.home / "DOOR.SYS"; }, "(the same file as DOOR.SYS)", true},
  };
  for (const LogCase& c : cases) {
    for (const bool asNobody : {false, true}) {
      // Only root can start a run as another user.
      if (asNobody && (!asRoot() || !c.asNobody)) continue;
      Board board;
      // The lock file is laid in advance so that the case naming it as the log has a file to name,
      // and so that its content can be compared with nothing afterwards. Its mode lets "nobody"
      // use it too.
      writeBytes(board.home / "WIRPEL.LCK", "");
      ::chmod((board.home / "WIRPEL.LCK").c_str(), 0666);
      const fs::path log = c.lay(board);
      // Only one case makes this file. In the others it reads as empty both here and after the
      // run, so the comparison holds there as well.
      const std::string secret = readBytes(board.tree.root() / "secret");
      const std::string door = readBytes(board.home / "DOOR.SYS");
      // The check comes first on the same board. It must say what the run will do without doing
      // it: a record of its own would make five where four are expected.
      const ProgramRun check = board.run(asNobody, {"--check", "--log", log.string()});
      EXPECT_TRUE(holds(check.output, "warning: a run would skip the log: Path/File access error (error 75) while "
                                      "opening for appending " + log.string() + " " + c.why))
          << c.what << "\n" << check.output;
      EXPECT_TRUE(holds(check.output, "A run would succeed.")) << c.what << "\n" << check.output;
      const ProgramRun run = board.run(asNobody, {"--log", log.string()});
      // Opening a FIFO for writing blocks until somebody reads it, so a run that opened the log
      // without care would hang here.
      ASSERT_EQ(run.exitCode, 0) << c.what << ": the run hung or died\n" << run.output;
      EXPECT_TRUE(holds(run.output, "The log is skipped: Path/File access error (error 75) while opening for "
                                    "appending " + log.string() + " " + c.why + "\n"))
          << c.what << "\n" << run.output;
      const std::vector<CallerRecord> records = recordsIn(board.home / "WIRPEL.DAT");
      ASSERT_EQ(records.size(), 4u) << c.what;
      EXPECT_EQ(records.back().name, "JOHN SMITH") << c.what;
      // Compares the whole list, not just its last record: a log line written into it, as in the
      // case where the log is the list, would show as extra bytes.
      EXPECT_EQ(readBytes(board.home / "WIRPEL.DAT"), listOf(3) + recordBytes(records.back())) << c.what;
      EXPECT_EQ(readBytes(board.tree.root() / "secret"), secret) << c.what;
      EXPECT_EQ(readBytes(board.home / "DOOR.SYS"), door) << c.what;
      EXPECT_EQ(readBytes(board.home / "WIRPEL.LCK"), "") << c.what;
    }
  }
}

// A line that cannot be written whole leaves none of itself: the next run's line
// starts a line of its own.
TEST(Hardening, ALogLineCutShortIsTakenBack) {
  Board board;
  const fs::path log = board.home / "wirpel.log";
  const std::string earlier(1000, 'x');
  writeBytes(log, earlier + "\n");
  // The log already holds 1000 bytes and a line feed, 1001 in all. The limit of 1020 leaves room
  // for 19 more, too few for a whole line, so the write starts and then fails.
  const ProgramRun run = runProgram(board.home, RunOptions{{}, 1020, false, {"--log", log.string()}});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(holds(run.output, "The log is skipped: Disk full (error 61) while writing " + log.string())) << run.output;
  EXPECT_EQ(readBytes(log), earlier + "\n");
  // This run has no such limit, so its line fits.
  EXPECT_EQ(board.run(false, {"--log", log.string()}).exitCode, 0);
  const std::string after = readBytes(log);
  EXPECT_TRUE(after.starts_with(earlier + "\n")) << after;
  // The search starts at byte 1001, the first of the new line. The first line feed found there
  // must be the last byte of the file, so exactly one line was added and nothing of the failed one
  // is left.
  EXPECT_EQ(after.find('\n', earlier.size() + 1), after.size() - 1) << after;
}

// --- The lock file -------------------------------------------------------------

struct LockCase {
  const char* what;
  std::function<void(Board&)> lay;  // puts the unusable WIRPEL.LCK in the board's directory
  bool asNobody;                    // the case needs another user than root
};

// Shared by the test of a single run and the test of many at once. The list is built on first use
// and then kept.
const std::vector<LockCase>& lockCases() {
  static const std::vector<LockCase> cases = {
      {"a directory", [](Board& b) { fs::create_directories(b.home / "WIRPEL.LCK"); }, false},
      {"a link to a file", [](Board& b) { fs::create_symlink(rootOnlyFile(b, "secret"), b.home / "WIRPEL.LCK"); },
       false},
      {"a link to nothing", [](Board& b) { fs::create_symlink(b.tree.root() / "made", b.home / "WIRPEL.LCK"); },
       false},
      {"a socket", [](Board& b) { putSocket(b.home / "WIRPEL.LCK"); }, false},
      {"a file the run's user may not write",
       [](Board& b) {
         // The mode lets "nobody" read the file but not write it. Root is not held back by mode
         // bits, hence a case for "nobody" alone.
         writeBytes(b.home / "WIRPEL.LCK", "");
         ::chmod((b.home / "WIRPEL.LCK").c_str(), 0644);
       },
       true},
  };
  return cases;
}

TEST(Hardening, AnUnusableLockFileFailsTheRunLoudly) {
  for (const LockCase& c : lockCases()) {
    if (c.asNobody && !asRoot()) continue;
    Board board;
    c.lay(board);
    const ProgramRun check = board.run(c.asNobody, {"--check"});
    // The exit codes differ on purpose: the check reports a problem with 1, while the run ends
    // with 0 even when it fails and tells of the failure in its output and its log.
    EXPECT_EQ(check.exitCode, 1) << c.what << "\n" << check.output;
    EXPECT_TRUE(holds(check.output, "Problem: WIRPEL.LCK in " + board.home.string() + " cannot be used")) << c.what
                                                                                                         << check.output;
    EXPECT_TRUE(holds(check.output, "A run would not record the caller: WIRPEL.LCK in ")) << c.what << check.output;
    // The log lies in the tree's root, outside the board's directory. That root is open to
    // everyone, so "nobody" can create the log there.
    const ProgramRun run = board.run(c.asNobody, {"--log", (board.tree.root() / "run.log").string()});
    ASSERT_EQ(run.exitCode, 0) << c.what << ": the run hung or died\n" << run.output;
    const std::string message = "Permission denied (error 70) while locking " + (board.home / "WIRPEL.LCK").string();
    EXPECT_TRUE(holds(run.output, message + "\n")) << c.what << "\n" << run.output;
    EXPECT_TRUE(holds(readBytes(board.tree.root() / "run.log"), ": not recorded: " + message + "\n")) << c.what;
    EXPECT_EQ(readBytes(board.home / "WIRPEL.DAT"), listOf(3)) << c.what;
    EXPECT_FALSE(fs::exists(board.bulls / "WIRPEL.ANS")) << c.what;
    // Creating a file through the dangling link would make its target. symlink_status looks at
    // that name itself and follows nothing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(board.tree.root() / "made"))) << c.what << ": made through the link";
    if (fs::exists(board.tree.root() / "secret")) {
      EXPECT_EQ(readBytes(board.tree.root() / "secret"), "root's own\n");
    }
  }
}

// Starts the program in `directory`, as "nobody" where asked (and the test is
// root), with its output going to the file `output`; gives its process id.
pid_t startProgram(const fs::path& directory, const fs::path& output, bool asNobody) {
  // Started by posix_spawn, not fork: a fork from a process with threads can hang
  // under qemu-user, which runs the tests of an ARM build. As nobody through
  // setpriv, since a spawned program cannot change its user itself.
  ProgramCommand command(asNobody ? programPathForAnyone() : programPath(), {});
  // setpriv gets the program's path and then its arguments; the first of command.words is left out
  // because the path takes its place.
  std::vector<std::string> words = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    command.path};
  words.insert(words.end(), command.words.begin() + 1, command.words.end());
  // These are pointers into the strings of words, so words must not change or go away before the
  // spawn. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const bool nobody = asNobody && ::geteuid() == 0;
  posix_spawn_file_actions_t actions;
  // The actions are carried out in the order they are added. The output is opened before the
  // change of directory, so a relative name would be taken from the test's directory, and before
  // setpriv gives up root, so "nobody" needs no right to create it. Errors share that open file,
  // and so its position, with normal output.
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t child = -1;
  const int started = nobody ? posix_spawn(&child, argv.front(), &actions, nullptr, argv.data(), environ)
                             : posix_spawn(&child, command.path.c_str(), &actions, nullptr,
                                           command.argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno; anything but 0 means that no
  // child was started.
  return started == 0 ? child : -1;
}

// Many nodes at once with the lock file unusable, some of their runs killed at a
// random moment: every run that ends fails loudly, and none writes the list or a
// bulletin unguarded, nor leaves a scratch file.
TEST(Hardening, NodesAtOnceWithAnUnusableLockFileAllFail) {
  constexpr int kNodes = 16;
  constexpr int kCalls = 4;
  if (asRoot()) programPathForAnyone();  // made once, before the nodes start
  for (const LockCase& c : lockCases()) {
    if (c.asNobody && !asRoot()) continue;
    Board board;
    c.lay(board);
    const fs::path outputs = board.tree.root() / "outputs";
    // The outputs are kept out of home and bulls, whose entries are checked by name at the end.
    fs::create_directories(outputs);
    const std::string message = "Permission denied (error 70) while locking " + (board.home / "WIRPEL.LCK").string();
    // One thread starts every node's run of a round at once and, every second
    // round, kills each at a moment of its own: no thread forks while another runs
    // (under qemu-user a fork from threads can hang).
    std::vector<int> ended(kNodes, 0), loud(kNodes, 0), killed(kNodes, 0);
    // A fixed seed gives the same kill moments on every run of the test, though what each program
    // has reached by then still varies.
    std::mt19937 random(17);
    for (int call = 0; call < kCalls; ++call) {
      // Filled anew each round; -1 marks a node whose program did not start, and both the killing
      // and the waiting pass over it.
      std::vector<pid_t> children(kNodes, -1);
      std::vector<fs::path> output(kNodes);
      for (int node = 0; node < kNodes; ++node) {
        output[node] = outputs / (std::to_string(node) + "-" + std::to_string(call));
        children[node] = startProgram(board.home, output[node], c.asNobody);
        if (children[node] <= 0) ADD_FAILURE() << "the program could not be started";
      }
      // With four calls, rounds 1 and 3 are the ones with kills; rounds 0 and 2 run to their end.
      if (call % 2 == 1) {  // the board hangs up on these at some moment
        std::vector<std::pair<int, int>> moments;  // microseconds after the start, node
        // Each moment lies between 0 and 19999 microseconds. It comes first in the pair, so
        // sorting orders the kills by time and one thread can sleep from one to the next.
        for (int node = 0; node < kNodes; ++node) moments.emplace_back(static_cast<int>(random() % 20000), node);
        std::sort(moments.begin(), moments.end());
        const auto started = std::chrono::steady_clock::now();
        for (const auto& [moment, node] : moments) {
          std::this_thread::sleep_until(started + std::chrono::microseconds(moment));
          // The program may have ended already. Its process id still belongs to it until waitpid
          // collects it below, so the signal cannot reach a stranger; the waiting must therefore
          // come after all the kills.
          if (children[node] > 0) ::kill(children[node], SIGKILL);
        }
      }
      for (int node = 0; node < kNodes; ++node) {
        if (children[node] <= 0) continue;
        int status = 0;
        ::waitpid(children[node], &status, 0);
        // A killed run may have been stopped before it wrote its message, so it is counted apart
        // and nothing is asked of its output.
        if (WIFSIGNALED(status)) {
          ++killed[node];
          continue;
        }
        ++ended[node];
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && holds(readBytes(output[node]), message)) ++loud[node];
      }
    }
    for (int node = 0; node < kNodes; ++node) {
      EXPECT_EQ(loud[node], ended[node]) << c.what << ", node " << node;
      // A run marked for killing may finish first, so only the sum is fixed: four per node. A
      // program that did not start would leave it short.
      EXPECT_EQ(ended[node] + killed[node], kCalls) << c.what << ", node " << node;
    }
    EXPECT_EQ(readBytes(board.home / "WIRPEL.DAT"), listOf(3)) << c.what;
    for (const fs::path& directory : {board.home, board.bulls}) {
      for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        // Any other name would be something a run left behind, such as a scratch file or a
        // bulletin.
        EXPECT_TRUE(name == "WIRPEL.CFG" || name == "DOOR.SYS" || name == "WIRPEL.DAT" || name == "WIRPEL.LCK")
            << c.what << ": " << entry.path();
      }
    }
  }
}

// How often each file was opened while `during` ran.
std::vector<int> opensOf(const std::vector<fs::path>& files, const std::function<void()>& during) {
  // Non-blocking, so that the reading loop below ends once the queue is empty instead of waiting
  // for more.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  std::vector<int> ids, opens(files.size(), 0);
  // The watches are set before the run starts, as earlier opens are not reported. Each file must
  // exist by now, and ids keeps the order of files so that an index means the same in both.
  for (const fs::path& file : files) ids.push_back(::inotify_add_watch(watch, file.c_str(), IN_OPEN));
  during();
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      // The loop goes on after a match: two names of one file get the same watch number, and then
      // both counts go up.
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (event->wd == ids[i] && (event->mask & IN_OPEN) != 0) ++opens[i];
      // Events vary in size: the header is followed by len bytes of name, which must be skipped to
      // reach the next one.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  return opens;
}

// One lock per directory per run: its lock file is opened once and held, however
// many of the run's files are in that directory and under whatever names.
TEST(Hardening, ARunOpensEachDirectorysLockFileOnce) {
  struct Case {
    const char* what;
    std::function<std::string(Board&)> bulletinDir;
    bool listLinkedIntoBulletins;
  };
  const Case cases[] = {
      {"the bulletins in the board's directory", [](Board&) { return std::string("."); }, false},
      {"the board's directory under another name", [](Board& b) { return (b.tree.root() / "node1").string(); }, false},
      {"the list a link into the bulletin directory", [](Board& b) { return b.bulls.string(); }, true},
  };
  for (const Case& c : cases) {
    Board board;
    writeBytes(board.home / "WIRPEL.CFG", config(c.bulletinDir(board)));
    if (c.listLinkedIntoBulletins) {
      // The list now really lies in the bulletin directory, while the board's directory keeps only
      // a link to it. This is the one case where both directories take part in the run.
      fs::rename(board.home / "WIRPEL.DAT", board.bulls / "SHARED.DAT");
      fs::create_symlink(board.bulls / "SHARED.DAT", board.home / "WIRPEL.DAT");
    }
    // Both lock files are made beforehand because a watch can only be put on a file that exists.
    writeBytes(board.home / "WIRPEL.LCK", "");
    writeBytes(board.bulls / "WIRPEL.LCK", "");
    ProgramRun run;
    const std::vector<int> opens =
        opensOf({board.home / "WIRPEL.LCK", board.bulls / "WIRPEL.LCK"}, [&] { run = board.run(false); });
    // A run that gave up early would open fewer files, so the counts mean something only once the
    // run has succeeded.
    EXPECT_EQ(run.output.find("error"), std::string::npos) << c.what << "\n" << run.output;
    EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").size(), 4u) << c.what;
    EXPECT_EQ(opens[0], 1) << c.what << ": the board's lock file";
    // The bulletin directory counts only where the list was moved there. It then holds the list
    // and the bulletins and still gives 1, not one per file; in the other cases the run has no
    // business there and gives 0.
    EXPECT_EQ(opens[1], c.listLinkedIntoBulletins ? 1 : 0) << c.what << ": the bulletin directory's";
  }
}

// --- Links ---------------------------------------------------------------------

struct LinkCase {
  const char* what;
  uid_t linkOwner;    // of the link WIRPEL.ASC
  uid_t targetOwner;  // of the file it names
  bool asNobody;
  // True where the link and its target each belong to root or to the run's own user. Root's link
  // to nobody's file is therefore followed in a run by "nobody" but not in one by root, and user 1
  // is neither in the last case.
  bool followed;
};

TEST(Hardening, ABulletinLinkIsFollowedOnlyWhereItAndItsFileAreTheRunsOrRoots) {
  if (!asRoot()) GTEST_SKIP() << "only root can give links and files away";
  const LinkCase cases[] = {
      {"root's link to root's file, run as root", 0, 0, false, true},
      {"another user's link to root's file, run as root", kNobody, 0, false, false},
      {"root's link to another user's file, run as root", 0, kNobody, false, false},
      {"the run's own link to its own file", kNobody, kNobody, true, true},
      {"root's link to the run's own file", 0, kNobody, true, true},
      {"a link of another user to the run's file", 1, kNobody, true, false},
  };
  for (const LinkCase& c : cases) {
    Board board;
    const fs::path art = board.tree.root() / "art";
    fs::create_directories(art);
    // Replacing a file through a scratch file needs the right to write in its directory, so
    // "nobody" is given that here and ownership alone decides the outcome.
    fs::permissions(art, fs::perms::all);
    writeBytes(art / "LAST.ASC", "the art file\n");
    ::chown((art / "LAST.ASC").c_str(), c.targetOwner, c.targetOwner);
    ::chmod((art / "LAST.ASC").c_str(), 0644);
    fs::create_symlink(art / "LAST.ASC", board.bulls / "WIRPEL.ASC");
    ::lchown((board.bulls / "WIRPEL.ASC").c_str(), c.linkOwner, c.linkOwner);

    const ProgramRun check = board.run(c.asNobody, {"--check"});
    const ProgramRun run = board.run(c.asNobody);
    ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
    EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").size(), 4u) << c.what << ": the caller is recorded all the same";
    // Holds for both outcomes: where the link is followed, the new text goes into the file it
    // names and the link itself is not replaced by a file.
    EXPECT_TRUE(fs::is_symlink(board.bulls / "WIRPEL.ASC")) << c.what;
    // A scratch file would lie next to the target, in art, and not next to the link.
    EXPECT_FALSE(fs::exists(art / "LAST.ASC.tmp")) << c.what;
    const std::string refusal =
        "Path/File access error (error 75) while replacing " + (board.bulls / "WIRPEL.ASC").string();
    if (c.followed) {
      EXPECT_TRUE(readBytes(art / "LAST.ASC").ends_with(kEndMarkerLine)) << c.what;
      EXPECT_EQ(check.exitCode, 0) << c.what << "\n" << check.output;
    } else {
      EXPECT_EQ(readBytes(art / "LAST.ASC"), "the art file\n") << c.what;
      EXPECT_TRUE(holds(run.output, refusal + "\n")) << c.what << "\n" << run.output;
      EXPECT_EQ(check.exitCode, 1) << c.what << "\n" << check.output;
      EXPECT_TRUE(holds(check.output, "Problem: WIRPEL.ASC cannot be replaced here: " + refusal)) << check.output;
      EXPECT_TRUE(holds(check.output, "A run would record the caller but keep the old bulletins: ")) << check.output;
    }
  }
}

// A process of another user that may write the bulletins' directory (its group's,
// no sticky bit) swaps the sysop's link with a link of its own to a root-only file,
// in one step, as fast as it can, while root runs go: the victim never changes.
struct Swapper {
  Swapper(const fs::path& one, const fs::path& other) : pid(::fork()) {
    if (pid != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
    for (;;) ::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
  }
  ~Swapper() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid_t pid;
};

TEST(Hardening, ALinkSwappedWhileRootRunsGoNeverLeadsToAnotherFile) {
  ASSERT_TRUE(asRoot()) << "the swap is another user's, against a root run";
  const int kRuns = std::string(WIRPEL_LAUNCHER).empty() ? 500 : 100;  // an emulated run is slow
  struct Case {
    const char* what;
    fs::path Board::*directory;  // where the sysop's link is
    const char* name;
    std::string bytes;  // of the file it leads to
  };
  const Case cases[] = {
      {"a bulletin linked into the art directory", &Board::bulls, "WIRPEL.ANS", "the art file\n"},
      {"a list shared through a link", &Board::home, "WIRPEL.DAT", listOf(3)},
      {"a drop file linked to where the board writes it", &Board::home, "DOOR.SYS", doorSys()},
  };
  for (const Case& c : cases) {
    Board board;
    const fs::path directory = board.*c.directory;
    ::chown(directory.c_str(), 0, kNobody);
    ::chmod(directory.c_str(), 0775);
    const fs::path shared = board.tree.root() / "shared";
    fs::create_directories(shared);
    writeBytes(shared / c.name, c.bytes);
    fs::remove(directory / c.name);
    fs::create_symlink(shared / c.name, directory / c.name);
    // A root-only file that would pass for a drop file, with a caller to look for.
    const fs::path victim = board.tree.root() / "victim";
    const std::string secret = doorSys("ROOT SECRET", "ROOT PLACE");
    writeBytes(victim, secret);
    ::chmod(victim.c_str(), 0600);
    fs::create_symlink(victim, directory / "swap");
    ::lchown((directory / "swap").c_str(), kNobody, kNobody);

    // Whether the victim's caller shows anywhere a run leaves for others to see.
    auto shows = [&](const ProgramRun& run) {
      bool shown = holds(run.output, "ROOT");
      for (const fs::path& file : {board.home / "WIRPEL.DAT", shared / "WIRPEL.DAT", board.bulls / "WIRPEL.ANS"})
        shown = shown || (fs::is_regular_file(fs::symlink_status(file)) && holds(readBytes(file), "ROOT"));
      return shown;
    };
    std::optional<Swapper> swapper(std::in_place, directory / c.name, directory / "swap");
    ASSERT_GT(swapper->pid, 0);
    int refused = 0;
    for (int run = 1; run <= kRuns; ++run) {
      const ProgramRun done = board.run(false);
      ASSERT_GE(done.exitCode, 0) << c.what << ", run " << run << ": hung or died\n" << done.output;
      refused += holds(done.output, "Path/File access error (error 75)") ? 1 : 0;
      ASSERT_EQ(readBytes(victim), secret) << c.what << ": replaced at run " << run << "\n" << done.output;
      ASSERT_FALSE(shows(done)) << c.what << ": read at run " << run << "\n" << done.output;
    }
    swapper.reset();
    EXPECT_EQ(readBytes(victim), secret) << c.what;
    const std::string after = readBytes(shared / c.name);
    EXPECT_TRUE(after == c.bytes || after.ends_with(kEndMarkerLine) || recordsIn(shared / c.name).size() > 3)
        << c.what << "\n" << after;
    RecordProperty(std::string(c.name) + " refused", refused);
  }
}

// A bulletin that is another of the run's files, by a symbolic or a hard link, is
// refused; the file it is stays as it was.
TEST(Hardening, ABulletinThatIsAnotherFileOfTheRunIsRefused) {
  struct Case {
    const char* what;
    std::function<void(Board&)> lay;
    // The name by which the check must say which file the bulletin really is.
    const char* same;
  };
  const Case cases[] = {
      {"a link to the list", [](Board& b) { fs::create_symlink(b.home / "WIRPEL.DAT", b.bulls / "WIRPEL.ANS"); },
       "WIRPEL.DAT"},
      {"a hard link to the configuration",
       [](Board& b) { fs::create_hard_link(b.home / "WIRPEL.CFG", b.bulls / "WIRPEL.ANS"); }, "WIRPEL.CFG"},
      {"a hard link to the lock file",
       [](Board& b) {
         // A hard link needs an existing file, so the lock file is made first. Unlike a symbolic
         // link it cannot be told from an ordinary file by its type; only the identity of the file
         // gives it away.
         writeBytes(b.bulls / "WIRPEL.LCK", "");
         fs::create_hard_link(b.bulls / "WIRPEL.LCK", b.bulls / "WIRPEL.ANS");
       },
       "WIRPEL.LCK"},
      {"the other bulletin", [](Board& b) {
         writeBytes(b.bulls / "WIRPEL.ASC", "old");
         fs::create_hard_link(b.bulls / "WIRPEL.ASC", b.bulls / "WIRPEL.ANS");
       },
       "WIRPEL.ASC"},
  };
  for (const Case& c : cases) {
    Board board;
    c.lay(board);
    const std::string cfg = readBytes(board.home / "WIRPEL.CFG");
    const ProgramRun check = board.run(false, {"--check"});
    EXPECT_TRUE(holds(check.output, "Problem: WIRPEL.ANS is the same file as " + std::string(c.same))) << check.output;
    const ProgramRun run = board.run(false);
    EXPECT_TRUE(holds(run.output, "Path/File access error (error 75) while replacing " + (board.bulls / "WIRPEL.ANS").string()))
        << c.what << run.output;
    // The caller is recorded although the bulletin is refused: a failed bulletin must not cost the
    // call.
    EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").size(), 4u) << c.what;
    EXPECT_EQ(readBytes(board.home / "WIRPEL.CFG"), cfg) << c.what;
    if (fs::exists(board.bulls / "WIRPEL.LCK")) {
      EXPECT_EQ(readBytes(board.bulls / "WIRPEL.LCK"), "") << c.what;
    }
  }
}

// --- What a run reads ------------------------------------------------------------

// A drop file only root may read, with a caller a test can look for anywhere.
fs::path rootOnlyDropFile(const Board& board) {
  const fs::path secret = board.tree.root() / "root-only.sys";
  writeBytes(secret, doorSys("ROOT SECRET", "ROOT PLACE"));
  ::chmod(secret.c_str(), 0600);
  return secret;
}

// A link in the node's directory (which others may write) to `target`, owned by `owner`.
void linkAs(const fs::path& target, const fs::path& link, uid_t owner) {
  fs::remove(link);
  fs::create_symlink(target, link);
  ::lchown(link.c_str(), owner, owner);
}

// Everything a run leaves for others to see, and what it said.
std::string everythingShown(const Board& board, const ProgramRun& run, const fs::path& log) {
  std::string shown = run.output + readBytes(log);
  for (const fs::path& file : {board.home / "WIRPEL.DAT", board.bulls / "WIRPEL.ANS", board.bulls / "WIRPEL.ASC"})
    if (fs::exists(file) && !fs::is_symlink(file)) shown += readBytes(file);
  return shown;
}

// The drop file, the configuration and the list are read through a link at the end
// of their path only as a bulletin is written through one: the link the run's user's
// or root's, and the file it names too. Any other is refused with 75 and its whole
// path, the caller is not recorded, and nothing of the file it names reaches any output.
TEST(Hardening, AFileReadThroughALinkIsReadOnlyWhereTheLinkAndItsFileAreTheRunsOrRoots) {
  ASSERT_TRUE(asRoot()) << "only root can give links and files away";
  struct Case {
    const char* what;
    const char* name;  // the file of the node's directory that is a link
    std::function<void(Board&)> lay;
    bool asNobody;
    bool read;
  };
  auto link = [](const char* name, uid_t linkOwner, uid_t fileOwner) {
    return [=](Board& b) {
      const fs::path file = fileOwner == 0 ? rootOnlyDropFile(b) : b.tree.root() / "theirs";
      if (fileOwner != 0) {
        fs::copy_file(b.home / name, file);
        ::chown(file.c_str(), fileOwner, fileOwner);
      }
      linkAs(file, b.home / name, linkOwner);
    };
  };
  auto rootsOwn = [](const char* name) {
    return [=](Board& b) {
      const fs::path file = b.tree.root() / "roots";
      fs::copy_file(b.home / name, file);
      linkAs(file, b.home / name, 0);
    };
  };
  const Case cases[] = {
      {"another user's drop file link to a root-only file", "DOOR.SYS", link("DOOR.SYS", kNobody, 0), false, false},
      {"root's drop file link to another user's file", "DOOR.SYS", link("DOOR.SYS", 0, kNobody), false, false},
      {"root's drop file link to root's file", "DOOR.SYS", rootsOwn("DOOR.SYS"), false, true},
      {"another user's configuration link to a root-only file", "WIRPEL.CFG", link("WIRPEL.CFG", kNobody, 0), false,
       false},
      {"another user's list link to a root-only file", "WIRPEL.DAT", link("WIRPEL.DAT", kNobody, 0), false, false},
      {"the run's own drop file link to its own file", "DOOR.SYS", link("DOOR.SYS", kNobody, kNobody), true, true},
      {"a drop file link of a third user to the run's file", "DOOR.SYS", link("DOOR.SYS", 1, kNobody), true, false},
  };
  for (const Case& c : cases) {
    Board board;
    c.lay(board);
    const fs::path named = fs::read_symlink(board.home / c.name);
    const std::string before = readBytes(named);
    const fs::path log = board.tree.root() / "run.log";
    const ProgramRun check = board.run(c.asNobody, {"--check"});
    const ProgramRun run = board.run(c.asNobody, {"--log", log.string()});
    const std::string refusal = "Path/File access error (error 75) while opening " + (board.home / c.name).string();
    EXPECT_FALSE(holds(everythingShown(board, run, log) + check.output, "ROOT")) << c.what << "\n" << run.output;
    EXPECT_TRUE(fs::is_symlink(board.home / c.name)) << c.what;
    if (std::string(c.name) != "WIRPEL.DAT" || !c.read) {
      EXPECT_EQ(readBytes(named), before) << c.what << ": the file the link names is left as it is";
    }
    if (c.read) {
      EXPECT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
      EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").size(), 4u) << c.what;
      EXPECT_FALSE(holds(check.output, refusal)) << c.what << "\n" << check.output;
    } else {
      EXPECT_TRUE(holds(run.output, refusal)) << c.what << "\n" << run.output;
      EXPECT_TRUE(holds(readBytes(log), refusal)) << c.what << "\n" << readBytes(log);
      EXPECT_TRUE(holds(check.output, refusal)) << c.what << "\n" << check.output;
      EXPECT_NE(check.exitCode, 0) << c.what;
      if (std::string(c.name) != "WIRPEL.DAT") {
        EXPECT_EQ(readBytes(board.home / "WIRPEL.DAT"), listOf(3)) << c.what << ": nothing recorded";
      }
    }
  }
}

// A file in another case that belongs to a user other than the run's, root or the
// directory's owner never stands for the board's: the board's drop file is read
// however new the other is, and a file the run writes is made under its exact name
// beside the other, which is left as it is. --check names each one passed over.
TEST(Hardening, AnotherUsersFileInAnotherCaseIsPassedOver) {
  ASSERT_TRUE(asRoot()) << "only root can give files away";
  struct Case {
    const char* what;
    std::function<fs::path(Board&)> lay;  // puts the other user's file and gives its path
    const char* caller;                   // the caller recorded last, or nothing recorded
    const char* made;                     // the file the run makes under its exact name, if any
  };
  auto theirs = [](const fs::path& path, const std::string& bytes) {
    writeBytes(path, bytes);
    ::chown(path.c_str(), kNobody, kNobody);
    const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), later, 0);
    return path;
  };
  const Case cases[] = {
      {"a newer drop file beside the board's",
       [&](Board& b) { return theirs(b.home / "door.sys", doorSys("SPOOFED CALLER")); }, "JOHN SMITH", nullptr},
      {"a newer drop file under the exact name beside the board's in lower case",
       [&](Board& b) {
         fs::rename(b.home / "DOOR.SYS", b.home / "door.sys");
         return theirs(b.home / "DOOR.SYS", doorSys("SPOOFED CALLER"));
       },
       "JOHN SMITH", nullptr},
      {"a drop file alone",
       [&](Board& b) {
         fs::remove(b.home / "DOOR.SYS");
         return theirs(b.home / "door.sys", doorSys("SPOOFED CALLER"));
       },
       nullptr, nullptr},
      {"a bulletin", [&](Board& b) { return theirs(b.bulls / "wirpel.ans", "theirs\n"); }, "JOHN SMITH", "WIRPEL.ANS"},
      {"a list",
       [&](Board& b) {
         fs::remove(b.home / "WIRPEL.DAT");
         return theirs(b.home / "wirpel.dat", listOf(3));
       },
       "JOHN SMITH", "WIRPEL.DAT"},
  };
  for (const Case& c : cases) {
    Board board;
    const fs::path other = c.lay(board);
    const std::string before = readBytes(other);
    const ProgramRun check = board.run(false, {"--check"});
    EXPECT_TRUE(holds(check.output, "warning: " + other.string() + " belongs to another user: a run passes it over"))
        << c.what << "\n" << check.output;
    EXPECT_FALSE(holds(check.output, "SPOOFED")) << c.what << "\n" << check.output;
    const ProgramRun run = board.run(false);
    EXPECT_EQ(readBytes(other), before) << c.what;
    const fs::path list = board.home / "WIRPEL.DAT";
    if (c.caller) {
      ASSERT_TRUE(fs::exists(list)) << c.what << "\n" << run.output;
      EXPECT_EQ(recordsIn(list).back().name, c.caller) << c.what;
    } else {
      EXPECT_EQ(readBytes(list), listOf(3)) << c.what << "\n" << run.output;
    }
    if (c.made) {
      const fs::path made = other.parent_path() / c.made;
      struct stat info {};
      ASSERT_EQ(::lstat(made.c_str(), &info), 0) << c.what;
      EXPECT_EQ(info.st_uid, 0u) << c.what;
    }
  }
  // A variant of the directory's owner is the board's own.
  Board board;
  fs::remove(board.home / "DOOR.SYS");
  writeBytes(board.home / "door.sys", doorSys("OWNERS CALLER"));
  ::chown((board.home / "door.sys").c_str(), kNobody, kNobody);
  ::chown(board.home.c_str(), kNobody, kNobody);
  EXPECT_EQ(board.run(false).exitCode, 0);
  EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").back().name, "OWNERS CALLER");
}

// --- Read-only -----------------------------------------------------------------

// Whether the file system lets the flags be set here (not every one has them).
bool setFlags(const fs::path& path, int flags) {
  // Opened for reading only, because an immutable file cannot be opened for writing and the flags
  // could then never be taken off again.
  const int file = ::open(path.c_str(), O_RDONLY);
  if (file < 0) return false;
  // The call sets the whole set of flags, not single ones, so passing 0 clears them.
  const bool set = ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(file);
  return set;
}

TEST(Hardening, AReadOnlyFileIsRefusedWhoeverRuns) {
  struct Case {
    const char* what;
    const char* file;  // under the board's directory
    bool list;
  };
  const Case cases[] = {{"a read-only list", "WIRPEL.DAT", true}, {"a read-only bulletin", "WIRPEL.ANS", false}};
  for (const Case& c : cases) {
    for (const bool asNobody : {false, true}) {
      if (asNobody && !asRoot()) continue;
      Board board;
      const fs::path file = c.list ? board.home / c.file : board.bulls / c.file;
      if (!c.list) writeBytes(file, "old");
      const std::string before = readBytes(file);
      ::chmod(file.c_str(), 0444);
      const ProgramRun check = board.run(asNobody, {"--check"});
      EXPECT_EQ(check.exitCode, 1) << c.what << check.output;
      // Root's file: the board's user cannot make it writable, and is told to take it over.
      const std::string mend = asNobody ? "It belongs to root: chown nobody " + file.string() + ", then chmod u+w " +
                                              file.string() + " (as root) mends it."
                                        : "chmod u+w " + file.string() + " mends it.";
      EXPECT_TRUE(holds(check.output, "Problem: " + std::string(c.file) + " is read-only: a run would refuse to "
                                      "replace it. " + mend))
          << c.what << check.output;
      EXPECT_TRUE(holds(check.output, c.list ? "A run would not record the caller: "
                                             : "A run would record the caller but keep the old bulletins: "))
          << check.output;
      const ProgramRun run = board.run(asNobody);
      EXPECT_TRUE(holds(run.output, "Path/File access error (error 75) while replacing " + file.string()))
          << c.what << run.output;
      EXPECT_EQ(readBytes(file), before) << c.what;
      EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").size(), c.list ? 3u : 4u) << c.what;
    }
  }
}

TEST(Hardening, AnImmutableOrAppendOnlyFileIsAProblemForCheck) {
  if (!asRoot()) GTEST_SKIP() << "only root can set the flags";
  for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
    for (const bool list : {true, false}) {
      Board board;
      const fs::path file = list ? board.home / "WIRPEL.DAT" : board.bulls / "WIRPEL.ANS";
      if (!list) writeBytes(file, "old");
      // Skipping leaves the whole test, not just this pass of the loop.
      if (!setFlags(file, flag)) GTEST_SKIP() << "the file system here has no such flags";
      const ProgramRun check = board.run(false, {"--check"});
      const ProgramRun run = board.run(false);
      // The flags come off before anything is compared: with them set, not even root can remove
      // the file when the tree is cleared away.
      setFlags(file, 0);
      EXPECT_EQ(check.exitCode, 1) << check.output;
      EXPECT_TRUE(holds(check.output, "Problem: " + file.filename().string() + " is immutable or append-only: a run "
                                      "would refuse to replace it. chattr -i -a " + file.string() + " mends it."))
          << check.output;
      EXPECT_TRUE(holds(run.output, "(error 75) while replacing " + file.string())) << run.output;
      EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").size(), list ? 3u : 4u);
    }
  }
}

}  // namespace
}  // namespace wirpel::testing
