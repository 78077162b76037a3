// Several nodes taking calls at once, sharing one caller list (each node's
// WIRPEL.DAT a symbolic link to it) and one bulletin directory: no caller is lost,
// no bulletin is interleaved, and nothing is left behind.
#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string_view>
#include <mutex>
#include <thread>

#include "bulletin/bulletin_text.h"
#include "e2e/program.h"
#include "platform/platform.h"
#include "support/board.h"
#include "platform/files.h"

extern char** environ;

namespace wirpel::testing {
namespace {

constexpr int kNodes = 8;
// Through an emulator (an ARM build under qemu-user) each run costs many times as
// much: fewer calls, still far more than the list holds.
const int kCallsPerNode = std::string_view(WIRPEL_LAUNCHER).empty() ? 25 : 6;

// Runs the program in `directory` as the board does, and waits for it.
int runQuietly(const fs::path& directory, const std::vector<std::string>& arguments = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  ProgramCommand command(programPath(), arguments);
  pid_t child = 0;
  // One node thread starts its program at a time: an emulator (qemu-user) forks for
  // the spawn, and a fork while another thread is in the middle of one can hang the
  // child. The runs themselves still overlap.
  static std::mutex starting;
  std::unique_lock<std::mutex> one(starting);
  const int started = posix_spawn(&child, command.path.c_str(), &actions, nullptr, command.argv.data(), environ);
  one.unlock();
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string callerName(int node, int call) {
  return "NODE" + std::to_string(node) + " CALL " + std::to_string(call);
}

TEST(Nodes, SharingAListAndBulletinsLoseNoCallerAndTearNoFile) {
  TempTree tree;
  const fs::path shared = tree.root() / "shared";
  const fs::path bulls = tree.root() / "bulls";
  fs::create_directories(shared);
  fs::create_directories(bulls);
  std::vector<fs::path> nodes;
  for (int node = 1; node <= kNodes; ++node) {
    nodes.push_back(tree.root() / ("node" + std::to_string(node)));
    writeBytes(nodes.back() / "WIRPEL.CFG", config(bulls.string()));
    fs::create_symlink("../shared/WIRPEL.DAT", nodes.back() / "WIRPEL.DAT");
  }

  std::vector<std::thread> boards;
  std::vector<int> failedRuns(kNodes, 0);
  for (int node = 1; node <= kNodes; ++node) {
    boards.emplace_back([&, node] {
      const fs::path& home = nodes[node - 1];
      for (int call = 1; call <= kCallsPerNode; ++call) {
        writeBytes(home / "DOOR.SYS", doorSys(callerName(node, call)));
        if (runQuietly(home) != 0) ++failedRuns[node - 1];
      }
    });
  }
  for (std::thread& board : boards) board.join();
  for (int node = 1; node <= kNodes; ++node) EXPECT_EQ(failedRuns[node - 1], 0) << node;

  // The list: 15 whole records; each node's records are its latest calls, in order.
  const std::unique_ptr<Platform> system = makeSystemPlatform();
  Platform& platform = *system;
  const std::string listBytes = readBytes(shared / "WIRPEL.DAT");
  FieldReader reader = FieldReader::open(platform, (shared / "WIRPEL.DAT").string());
  std::vector<CallerRecord> records;
  while (!reader.atEnd()) records.push_back(readCallerRecord(reader));
  ASSERT_EQ(records.size(), 15u);
  Bytes rewritten;
  for (const CallerRecord& record : records) rewritten += recordBytes(record);
  EXPECT_EQ(listBytes, rewritten);
  std::vector<std::vector<int>> callsOf(kNodes + 1);
  for (const CallerRecord& record : records) {
    int node = 0, call = 0;
    ASSERT_EQ(std::sscanf(record.name.c_str(), "NODE%d CALL %d", &node, &call), 2) << record.name;
    callsOf[node].push_back(call);
  }
  for (int node = 1; node <= kNodes; ++node) {
    const std::vector<int>& calls = callsOf[node];
    for (std::size_t i = 0; i < calls.size(); ++i)
      EXPECT_EQ(calls[i], kCallsPerNode - static_cast<int>(calls.size()) + 1 + static_cast<int>(i))
          << "node " << node;
  }

  // The bulletins: one whole pass each.
  for (const char* name : {"WIRPEL.ANS", "WIRPEL.ASC"}) {
    const std::string bulletin = readBytes(bulls / name);
    const bool ansi = std::string(name) == "WIRPEL.ANS";
    const Bytes header = ansi ? ansiHeader("Night Owl BBS") : plainHeader("Night Owl BBS");
    EXPECT_TRUE(bulletin.starts_with(header)) << name;
    EXPECT_TRUE(bulletin.ends_with(kEndMarkerLine)) << name;
    std::size_t lines = 0;
    for (std::size_t at = bulletin.find("\r\n"); at != std::string::npos; at = bulletin.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 6 + 15 + 1u) << name << ": header, 15 rows, end marker";
    EXPECT_EQ(bulletin.find('\x0c', header.size()), std::string::npos) << name << ": a second header";
    EXPECT_EQ(bulletin.find('\x01'), bulletin.size() - 3) << name << ": a second end marker";
  }

  // Links are still links, and nothing is left behind.
  for (const fs::path& home : nodes) {
    EXPECT_TRUE(fs::is_symlink(home / "WIRPEL.DAT")) << home;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DOOR.SYS", "WIRPEL.CFG", "WIRPEL.DAT", "WIRPEL.LCK"})) << home;
  }
  std::vector<std::string> sharedNames;
  for (const auto& entry : fs::directory_iterator(shared)) sharedNames.push_back(entry.path().filename());
  std::sort(sharedNames.begin(), sharedNames.end());
  EXPECT_EQ(sharedNames, (std::vector<std::string>{"WIRPEL.DAT", "WIRPEL.LCK"}));
  std::vector<std::string> bullNames;
  for (const auto& entry : fs::directory_iterator(bulls)) bullNames.push_back(entry.path().filename());
  std::sort(bullNames.begin(), bullNames.end());
  EXPECT_EQ(bullNames, (std::vector<std::string>{"WIRPEL.ANS", "WIRPEL.ASC", "WIRPEL.LCK"}));
}

// Nodes at once, each with its own drop file through --door and one log: a whole
// line each, none mixed with another.
TEST(Nodes, LoggingToOneFileLeaveAWholeLineEach) {
  TempTree tree;
  writeBytes(tree.root() / "WIRPEL.CFG", config("bulls"));
  writeBytes(tree.root() / "WIRPEL.DAT", listOf(3));
  fs::create_directories(tree.root() / "bulls");
  const fs::path log = tree.root() / "wirpel.log";
  std::vector<std::thread> runs;
  for (int node = 1; node <= kNodes; ++node) {
    const fs::path door = tree.root() / ("node" + std::to_string(node));
    fs::create_directories(door);
    writeBytes(door / "DOOR.SYS", doorSys(callerName(node, 1)));
    runs.emplace_back([&, door] { runQuietly(tree.root(), {"--door", door.string(), "--log", log.string()}); });
  }
  for (std::thread& run : runs) run.join();
  std::ifstream lines(log);
  std::set<std::string> callers;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(": ");
    EXPECT_TRUE(line.ends_with(": recorded")) << line;
    EXPECT_EQ(line.find(" node 1 "), 25u) << line;  // after "2026-12-24T04:32:10+01:00"
    if (colon != std::string::npos) callers.insert(line.substr(33, colon - 33));
  }
  std::set<std::string> expected;
  for (int node = 1; node <= kNodes; ++node) expected.insert(callerName(node, 1));
  EXPECT_EQ(callers, expected);
}

// Whether /proc/locks shows a record lock (OFD or POSIX) on the file `path`.
bool recordLockShownOn(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  char device[32];
  std::snprintf(device, sizeof device, " %02x:%02x:%lu ", ::major(info.st_dev), ::minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if ((line.find(" OFDLCK ") != std::string::npos || line.find(" POSIX ") != std::string::npos) &&
        line.find(device) != std::string::npos)
      return true;
  return false;
}

// The lock is a record lock on WIRPEL.LCK, as a run on another machine sharing
// the directory takes it: one held there is waited for, then given up with 70.
TEST(Nodes, ALockHeldTooLongIsAFailureAfterTheWait) {
  TempTree tree;
  const int holder = ::open((tree.root() / "WIRPEL.LCK").c_str(), O_RDWR | O_CREAT, 0644);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &whole), 0);
  const std::unique_ptr<Platform> system = makeSystemPlatform();
  Platform& platform = *system;
  const auto start = std::chrono::steady_clock::now();
  try {
    Files(platform).lockDirectory(tree.root().string(), 1);
    ADD_FAILURE() << "the lock was taken";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), failure::kPermissionDenied);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  ::close(holder);
  Files(platform).lockDirectory(tree.root().string(), 1);
  Files(platform).lockDirectory(tree.root().string(), 1);  // held already: nothing to wait for
  EXPECT_TRUE(recordLockShownOn(tree.root() / "WIRPEL.LCK"));
  platform.unlockAll();
  EXPECT_FALSE(recordLockShownOn(tree.root() / "WIRPEL.LCK"));
  EXPECT_TRUE(fs::exists(tree.root() / "WIRPEL.LCK"));  // it stays
}

}  // namespace
}  // namespace wirpel::testing
