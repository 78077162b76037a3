// Who owns what a run makes and replaces, on a machine with more users than the
// board's: the lock file another user cannot hold, the drop file --keep-door keeps
// never one of the run's own files, and a sysop's test run as root that leaves the
// board's own runs going. Every test here needs root (to be the board's user
// "nobody" and a third user, and to give files away); run as another user, it fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {

constexpr uid_t kBoardUser = 65534;  // "nobody": the user the board's runs are
constexpr uid_t kOtherUser = 4242;   // another user of the machine, without an account

struct stat statusOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// A board whose directories belong to the board's user, who (and anyone, where
// `mode` says) may write them; no sticky bit, so nothing of the machine's own
// settings guards them.
struct Board {
  explicit Board(mode_t mode = 0755, int records = 3) {
    fs::permissions(tree.root(), fs::perms::all);
    for (const fs::path& directory : {home, bulls}) {
      fs::create_directories(directory);
      ::chown(directory.c_str(), kBoardUser, kBoardUser);
      ::chmod(directory.c_str(), mode);
    }
    put("WIRPEL.CFG", config(bulls.string()));
    put("DOOR.SYS", doorSys());
    if (records > 0) put("WIRPEL.DAT", listOf(records));
  }
  // A file of the board's user, as the board's own runs and the sysop leave them.
  void put(const char* name, const std::string& bytes) const {
    writeBytes(home / name, bytes);
    ::chown((home / name).c_str(), kBoardUser, kBoardUser);
  }
  ProgramRun run(bool asBoardUser, std::vector<std::string> arguments = {}) const {
    return runProgram(home, RunOptions{{}, -1, asBoardUser, std::move(arguments)});
  }
  TempTree tree;
  fs::path home = fs::canonical(tree.root()) / "node1";
  fs::path bulls = fs::canonical(tree.root()) / "bulls";
};

#define REQUIRE_ROOT() \
  if (::geteuid() != 0) FAIL() << "this test takes root: it is the board's user and another one"

// A process of another user holding a shared lock on `file`, opened read-only as
// anyone may open a lock file that others may read; gone with the object.
class SharedLockHolder {
 public:
  explicit SharedLockHolder(const fs::path& file) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(1);
      const int descriptor = ::open(file.c_str(), O_RDONLY);
      struct flock whole {};
      whole.l_type = F_RDLCK;
      whole.l_whence = SEEK_SET;
      const char locked = descriptor >= 0 && ::fcntl(descriptor, F_SETLK, &whole) == 0 ? 'y' : 'n';
      if (::write(ready[1], &locked, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char locked = 'n';
    if (child_ > 0 && ::read(ready[0], &locked, 1) == 1) locked_ = locked == 'y';
    ::close(ready[0]);
  }
  ~SharedLockHolder() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  bool locked() const { return locked_; }
  // Whether the other user could open `file` now (to hold its lock), asked of a
  // process of that user.
  static bool canOpen(const fs::path& file) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
      ::_exit(::open(file.c_str(), O_RDONLY) >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t child_ = -1;
  bool locked_ = false;
};

// --- The lock file -------------------------------------------------------------

// A lock file is readable and writable by its owner alone, and by its group where
// the directory gives the group write: one made new, and one the run may tighten.
TEST(Owners, ALockFileIsItsOwnersAloneAndItsGroupsWhereTheDirectorySaysSo) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    mode_t directory;
    std::function<void(Board&)> lay;
    bool asBoardUser;
    mode_t lockMode;  // afterwards
  };
  const auto old = [](mode_t mode) {
    return [mode](Board& b) {
      b.put("WIRPEL.LCK", "");
      ::chmod((b.home / "WIRPEL.LCK").c_str(), mode);
    };
  };
  const Case cases[] = {
      {"made new", 0755, [](Board&) {}, true, 0600},
      {"made new by root", 0755, [](Board&) {}, false, 0600},
      {"made new where the group may write", 0775, [](Board&) {}, true, 0660},
      {"made new where anyone may write", 0777, [](Board&) {}, true, 0660},
      {"an old one others may read", 0755, old(0644), true, 0600},
      {"an old one others may read, by root", 0755, old(0644), false, 0600},
      {"an old one anyone may write, where the group may", 0775, old(0666), true, 0660},
      {"one as it should be", 0755, old(0600), true, 0600},
  };
  for (const Case& c : cases) {
    Board board(c.directory);
    c.lay(board);
    ::umask(022);  // the program inherits it: it takes no group bit off
    const ProgramRun run = board.run(c.asBoardUser);
    ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
    EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").size(), 4u) << c.what << "\n" << run.output;
    for (const fs::path& directory : {board.home, board.bulls}) {
      const struct stat lock = statusOf(directory / "WIRPEL.LCK");
      EXPECT_EQ(lock.st_mode & 07777, c.lockMode) << c.what << ": " << directory;
      EXPECT_EQ(lock.st_uid, kBoardUser) << c.what << ": " << directory;
      EXPECT_EQ(lock.st_size, 0) << c.what;
    }
    EXPECT_FALSE(SharedLockHolder::canOpen(board.home / "WIRPEL.LCK")) << c.what;
  }
}

// Another user's process holding a shared lock on a lock file that an old version
// made for anyone to read keeps no run waiting: the run puts a new lock file, its
// own user's alone, in its place. The holder keeps its lock on the old file, which
// no run locks again.
TEST(Owners, AnotherUsersSharedLockDelaysNoRun) {
  REQUIRE_ROOT();
  for (const bool asBoardUser : {true, false}) {
    Board board;
    board.put("WIRPEL.LCK", "");
    ::chmod((board.home / "WIRPEL.LCK").c_str(), 0644);
    const ino_t old = statusOf(board.home / "WIRPEL.LCK").st_ino;
    const SharedLockHolder holder(board.home / "WIRPEL.LCK");
    ASSERT_TRUE(holder.locked()) << "the other user could not lock the old lock file";
    const fs::path log = board.home / "wirpel.log";
    for (int call = 1; call <= 2; ++call) {
      const ProgramRun run = board.run(asBoardUser, {"--log", log.string()});
      ASSERT_EQ(run.exitCode, 0) << run.output;
      EXPECT_FALSE(holds(run.output, "Permission denied")) << run.output;
      EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").size(), 3u + call) << run.output;
    }
    const struct stat lock = statusOf(board.home / "WIRPEL.LCK");
    EXPECT_NE(lock.st_ino, old);
    EXPECT_EQ(lock.st_mode & 07777, 0600u);
    EXPECT_EQ(lock.st_uid, kBoardUser);
    EXPECT_FALSE(SharedLockHolder::canOpen(board.home / "WIRPEL.LCK"));
    const std::string lines = readBytes(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_FALSE(holds(lines, "not recorded")) << lines;
    const ProgramRun check = board.run(asBoardUser, {"--check"});
    EXPECT_TRUE(holds(check.output, "No other node's run holds the files now.")) << check.output;
    EXPECT_TRUE(holds(check.output, "A run would succeed.")) << check.output;
    // Nothing is left beside the lock files but what the runs make.
    for (const fs::path& directory : {board.home, board.bulls})
      for (const auto& entry : fs::directory_iterator(directory))
        EXPECT_FALSE(entry.path().filename().string().starts_with("WIRPEL.LCK.")) << entry.path();
  }
}

// Nodes of the board's user starting at once while another user holds a shared lock
// on the old lock file: each run either locks the file the directory names or
// puts a new one in its place, never both at once, so every caller is recorded.
TEST(Owners, NodesAtOnceUnderAnotherUsersSharedLockRecordEveryCaller) {
  REQUIRE_ROOT();
  constexpr int kNodes = 12;
  const std::string& program = programPathForAnyone();
  for (int round = 0; round < 4; ++round) {
    Board board(0755, 1);
    std::vector<std::string> names;
    for (int node = 0; node < kNodes; ++node) {
      names.push_back("CALLER OF NODE " + std::to_string(node));
      const fs::path directory = board.home / ("node" + std::to_string(node));
      fs::create_directories(directory);
      writeBytes(directory / "DOOR.SYS", doorSys(names.back()));
      ::chown(directory.c_str(), kBoardUser, kBoardUser);
    }
    board.put("WIRPEL.LCK", "");
    ::chmod((board.home / "WIRPEL.LCK").c_str(), 0644);
    const SharedLockHolder holder(board.home / "WIRPEL.LCK");
    ASSERT_TRUE(holder.locked());
    std::vector<pid_t> children;
    for (int node = 0; node < kNodes; ++node) {
      const pid_t child = ::fork();
      if (child == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(devNull, descriptor);
        if (::chdir(board.home.c_str()) != 0 || ::setgid(kBoardUser) != 0 || ::setuid(kBoardUser) != 0) ::_exit(126);
        ProgramCommand command(program, {"--door=" + (board.home / ("node" + std::to_string(node))).string()});
        ::execv(command.path.c_str(), command.argv.data());
        ::_exit(127);
      }
      children.push_back(child);
    }
    for (const pid_t child : children) {
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    const std::vector<CallerRecord> records = recordsIn(board.home / "WIRPEL.DAT");
    std::vector<std::string> recorded;
    for (std::size_t i = 1; i < records.size(); ++i) recorded.push_back(records[i].name);
    std::sort(recorded.begin(), recorded.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(recorded, names) << "round " << round;
    for (const auto& entry : fs::directory_iterator(board.home))
      EXPECT_FALSE(entry.path().filename().string().starts_with("WIRPEL.LCK.")) << entry.path();
  }
}

// A lock file the run cannot tighten (another user's that anyone may open) is a
// warning of --check, with the command that mends it; the run goes on as before.
TEST(Owners, ALockFileTheRunCannotTightenIsAWarning) {
  REQUIRE_ROOT();
  Board board(0777);
  writeBytes(board.home / "WIRPEL.LCK", "");
  ::chown((board.home / "WIRPEL.LCK").c_str(), kOtherUser, kOtherUser);
  ::chmod((board.home / "WIRPEL.LCK").c_str(), 0666);
  const ProgramRun check = board.run(true, {"--check"});
  const std::string path = (board.home / "WIRPEL.LCK").string();
  EXPECT_TRUE(holds(check.output, "warning: " + path + " may be opened by others than its owner 4242, who could hold "
                                  "its lock and keep every run waiting, and a run cannot tighten it. chmod 660 " + path +
                                  " (as its owner or root) mends it.\n"))
      << check.output;
  EXPECT_TRUE(holds(check.output, "A run would succeed.")) << check.output;
  EXPECT_EQ(statusOf(board.home / "WIRPEL.LCK").st_mode & 07777, 0666u);
  // Root tightens it: nothing to warn of then.
  EXPECT_FALSE(holds(board.run(false, {"--check"}).output, " may be opened by others"));
}

// A lock another run holds past the wait: the console keeps its line, the log says
// for how long and, where the system tells it, by which process.
TEST(Owners, ALockHeldPastTheWaitSaysByWhomInTheLog) {
  REQUIRE_ROOT();
  Board board;
  board.put("WIRPEL.LCK", "");
  ::chmod((board.home / "WIRPEL.LCK").c_str(), 0600);
  const int descriptor = ::open((board.home / "WIRPEL.LCK").c_str(), O_RDWR);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(descriptor, F_SETLK, &whole), 0);
  const ProgramRun check = board.run(true, {"--check"});
  EXPECT_TRUE(holds(check.output, "another node's run holds " + board.home.string() + " now")) << check.output;
  const fs::path log = board.tree.root() / "run.log";
  const ProgramRun run = board.run(false, {"--log", log.string()});
  ::close(descriptor);
  const std::string message = "Permission denied (error 70) while locking " + board.home.string();
  EXPECT_TRUE(holds(run.output, message + "\n")) << run.output;
  EXPECT_TRUE(holds(readBytes(log), ": not recorded: " + message + ": held by another process for 30 s (process " +
                                        std::to_string(::getpid()) + ")\n"))
      << readBytes(log);
  EXPECT_EQ(readBytes(board.home / "WIRPEL.DAT"), listOf(3));
}

// --- The drop file kept --------------------------------------------------------

// --keep-door never names one of the run's own files, the lock files and the log
// included; a FILE the run would not keep is a warning of --check saying why. The
// caller is recorded all the same, and the file named is left as it was.
TEST(Owners, TheDropFileIsNeverKeptInOneOfTheRunsFiles) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    std::function<fs::path(Board&)> lay;  // gives the path --keep-door names
    std::string why;                      // in the warning, after the path; a path follows a trailing blank
    int error;                            // the log's "drop file not kept" failure
  };
  const std::string own = ", one of the run's own files. Give --keep-door a file of its own.";
  const Case cases[] = {
      {"the lock file",
       [](Board& b) {
         b.put("WIRPEL.LCK", "");
         return b.home / "WIRPEL.LCK";
       },
       "it is WIRPEL.LCK" + own, 75},
      {"the bulletin directory's lock file", [](Board& b) { return b.bulls / "WIRPEL.LCK"; }, "it is WIRPEL.LCK" + own,
       75},
      {"the log", [](Board& b) { return b.home / "wirpel.log"; }, "it is wirpel.log" + own, 75},
      {"the log, not made yet",
       [](Board& b) {
         fs::remove(b.home / "wirpel.log");
         return b.home / "wirpel.log";
       },
       "it is wirpel.log" + own, 75},
      {"a bulletin", [](Board& b) { return b.bulls / "WIRPEL.ANS"; }, "it is WIRPEL.ANS" + own, 75},
      {"a read-only file",
       [](Board& b) {
         b.put("KEPT.SYS", "old\r\n");
         ::chmod((b.home / "KEPT.SYS").c_str(), 0444);
         return b.home / "KEPT.SYS";
       },
       "Path/File access error (error 75) while replacing ", 75},
      {"a directory that is not there", [](Board& b) { return b.tree.root() / "gone" / "KEPT.SYS"; },
       "Path not found (error 76) while replacing ", 76},
  };
  for (const Case& c : cases) {
    Board board;
    board.put("wirpel.log", "an earlier line\n");
    writeBytes(board.bulls / "WIRPEL.ANS", "old bulletin");
    ::chown((board.bulls / "WIRPEL.ANS").c_str(), kBoardUser, kBoardUser);
    board.run(true);  // the lock files are there, as after any earlier run
    const fs::path kept = c.lay(board);
    const bool wasThere = fs::exists(kept);
    const std::string before = wasThere ? readBytes(kept) : "";
    const fs::path log = board.home / "wirpel.log";
    const ProgramRun check = board.run(true, {"--check", "--log", log.string(), "--keep-door", kept.string()});
    const std::string why = c.why.ends_with(' ') ? c.why + kept.string() : c.why;
    EXPECT_TRUE(holds(check.output, "warning: a run would not keep the drop file in " + kept.string() + ": " + why))
        << c.what << "\n" << check.output;
    EXPECT_TRUE(holds(check.output, "A run would succeed.")) << c.what << "\n" << check.output;
    const ProgramRun run = board.run(true, {"--log", log.string(), "--keep-door", kept.string()});
    ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
    EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").size(), 5u) << c.what;
    const std::string lines = readBytes(log);
    const std::string failure = c.error == 75 ? "Path/File access error (error 75)" : "Path not found (error 76)";
    // The system's own words may follow where the system refused.
    EXPECT_TRUE(holds(lines, " JOHN SMITH: recorded; drop file not kept: " + failure + " while replacing " + kept.string()) &&
                lines.ends_with("\n"))
        << c.what << "\n" << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), kept == log && !wasThere ? 1 : 2)
        << c.what << "\n" << lines;
    if (kept == log) {
      EXPECT_TRUE(lines.starts_with(wasThere ? "an earlier line\n" : "")) << c.what;
    } else if (kept.filename() != "WIRPEL.ANS") {
      EXPECT_EQ(wasThere ? readBytes(kept) : "", before) << c.what;
      EXPECT_EQ(fs::exists(kept), wasThere) << c.what;
    }
  }
}

// --- Owners of the files a run replaces and makes ----------------------------

// A replaced file keeps its owner where that is the run's user or the directory's,
// and its group where the run may give it; otherwise it is owned as a new file. No
// set-user-ID, set-group-ID or sticky bit is kept.
TEST(Owners, AReplacedFileKeepsOnlyTheOwnerAndGroupTheRunMayGiveIt) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    bool asBoardUser;
    uid_t user;
    gid_t group;
    mode_t mode;
    uid_t userAfter;
    gid_t groupAfter;
    mode_t modeAfter;  // with the umask 022
  };
  const Case cases[] = {
      {"root's own, by root", false, 0, 0, 0644, 0, 0, 0644},
      {"the directory owner's, by root", false, kBoardUser, kBoardUser, 0640, kBoardUser, kBoardUser, 0640},
      {"the directory owner's in another group, by root", false, kBoardUser, kOtherUser, 0664, kBoardUser, kOtherUser,
       0664},
      {"the directory owner's, set-id bits, by root", false, kBoardUser, kBoardUser, 06775, kBoardUser, kBoardUser,
       0775},
      {"another user's with every bit, by root", false, kOtherUser, kOtherUser, 07777, kBoardUser, kBoardUser, 0644},
      {"the run's user's, by that user", true, kBoardUser, kBoardUser, 0600, kBoardUser, kBoardUser, 0600},
      {"the run's user's in a group not theirs", true, kBoardUser, kOtherUser, 0644, kBoardUser, kBoardUser, 0644},
      {"the run's user's with the sticky bit", true, kBoardUser, kBoardUser, 01666, kBoardUser, kBoardUser, 0666},
      {"another user's that anyone may write", true, kOtherUser, kOtherUser, 06666, kBoardUser, kBoardUser, 0644},
  };
  for (const Case& c : cases) {
    Board board(0777);
    for (const char* name : {"WIRPEL.ANS", "WIRPEL.ASC"}) {
      const fs::path bulletin = board.bulls / name;
      writeBytes(bulletin, "\x1b]0;pwned\x07\x1b[2J");
      ASSERT_EQ(::chown(bulletin.c_str(), c.user, c.group), 0);
      ASSERT_EQ(::chmod(bulletin.c_str(), c.mode), 0);
    }
    ::umask(022);
    const ProgramRun run = board.run(c.asBoardUser);
    ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
    for (const char* name : {"WIRPEL.ANS", "WIRPEL.ASC"}) {
      const struct stat after = statusOf(board.bulls / name);
      EXPECT_NE(readBytes(board.bulls / name).find("CALLER 3"), std::string::npos) << c.what << ": not rebuilt";
      EXPECT_EQ(after.st_uid, c.userAfter) << c.what << ": " << name;
      EXPECT_EQ(after.st_gid, c.groupAfter) << c.what << ": " << name;
      EXPECT_EQ(after.st_mode & 07777, c.modeAfter) << c.what << ": " << name;
    }
  }
}

// A sysop's test as root in the board's directories leaves every file the run
// makes (the list, the lock files, the bulletins, the kept drop file, the log) to
// the board's user, so that the board's own runs after it record every caller.
TEST(Owners, ARootRunLeavesTheBoardToItsUser) {
  REQUIRE_ROOT();
  Board board(0755, 0);
  const fs::path log = board.home / "wirpel.log";
  const std::vector<std::string> options = {"--log", log.string(), "--keep-door", "KEPT.SYS"};
  const ProgramRun check = board.run(false, {"--check"});
  EXPECT_TRUE(holds(check.output, "warning: the board's runs are nobody's: `runuser -u nobody -- wirpel --check` shows "
                                  "what they meet.\n"))
      << check.output;
  EXPECT_FALSE(holds(board.run(true, {"--check"}).output, "the board's runs are"));
  const char* callers[] = {"FIRST ROOT", "SECOND ROOT", "BOARD ONE", "BOARD TWO", "BOARD THREE"};
  for (int call = 0; call < 5; ++call) {
    board.put("DOOR.SYS", doorSys(callers[call]));
    const ProgramRun run = board.run(call >= 2, options);
    ASSERT_EQ(run.exitCode, 0) << callers[call] << "\n" << run.output;
    EXPECT_FALSE(holds(run.output, "error")) << callers[call] << "\n" << run.output;
    if (call == 1) {  // what root made is the board's user's
      for (const fs::path& directory : {board.home, board.bulls}) {
        for (const auto& entry : fs::directory_iterator(directory)) {
          const struct stat info = statusOf(entry.path());
          EXPECT_EQ(info.st_uid, kBoardUser) << entry.path();
          EXPECT_EQ(info.st_gid, kBoardUser) << entry.path();
        }
      }
    }
  }
  const std::vector<CallerRecord> records = recordsIn(board.home / "WIRPEL.DAT");
  ASSERT_EQ(records.size(), 5u);
  for (int call = 0; call < 5; ++call) EXPECT_EQ(records[call].name, callers[call]);
  const std::string lines = readBytes(log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5) << lines;
  EXPECT_FALSE(holds(lines, "not ")) << lines;
}

// What an old version's root run left (root's files in the board's directory):
// --check as the board's user names chown, which mends it, not chmod, which could
// not; chmod only where the file is the board's user's own.
TEST(Owners, CheckMendsAnotherUsersFileWithChown) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool asBoardUser;
    std::string mend;  // after "read-only: a run would refuse to replace it. "
  };
  Board board;
  const std::string ansi = (board.bulls / "WIRPEL.ANS").string();
  const Case cases[] = {
      {"root's", 0, 0644, true, "It belongs to root: chown nobody " + ansi + " (as root) mends it."},
      {"root's without a write bit", 0, 0444, true,
       "It belongs to root: chown nobody " + ansi + ", then chmod u+w " + ansi + " (as root) mends it."},
      {"the board user's without a write bit", kBoardUser, 0444, true, "chmod u+w " + ansi + " mends it."},
      {"the board user's without a write bit, checked by root", kBoardUser, 0444, false,
       "chmod u+w " + ansi + " mends it."},
  };
  for (const Case& c : cases) {
    writeBytes(board.bulls / "WIRPEL.ANS", "old");
    ::chown(ansi.c_str(), c.owner, c.owner);
    ::chmod(ansi.c_str(), c.mode);
    const ProgramRun check = board.run(c.asBoardUser, {"--check"});
    EXPECT_TRUE(holds(check.output, "Problem: WIRPEL.ANS is read-only: a run would refuse to replace it. " + c.mend + "\n"))
        << c.what << "\n" << check.output;
  }
}

}  // namespace
}  // namespace wirpel::testing
