// The program as built for Windows, run as a board runs it: the bulletins on
// another drive or in a directory named several ways, the list at home, several
// nodes at once, and a node showing a bulletin while it is rebuilt.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "bulletin/bulletin_text.h"
#include "e2e/disk.h"
#include "e2e/windows_process.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {

// The program, beside the tests' own directory.
std::string programPath() {
  char own[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, own, sizeof own);
  return (fs::path(std::string(own, length)).parent_path().parent_path() / "wirpel.exe").string();
}

// Runs the program in `home` as the board does, with `arguments`, its console on
// NUL, and waits at most 90 seconds: its exit status, or -1 when it hangs or
// cannot be started.
int runIn(const fs::path& home, const std::string& arguments = "") {
  const std::string program = programPath();
  return runAndWait(program.c_str(), "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments), home);
}

// A board's home directory on drive C: and a directory of its own on drive D:,
// both gone after the test.
class Board {
 public:
  Board() {
    char temp[MAX_PATH + 1];
    ::GetTempPathA(sizeof temp, temp);
    home_ = fs::path(temp) / uniqueName("wirpel-e2e-");
    other_ = fs::path("D:\\") / uniqueName("wirpel-e2e-");
    fs::create_directories(home_);
    if (!::CreateDirectoryA(other_.string().c_str(), nullptr))
      ADD_FAILURE() << "no drive D: to work on (scripts/wine-session makes one)";
  }
  ~Board() {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
    fs::remove_all(other_, ignored);
  }
  const fs::path& home() const { return home_; }
  const fs::path& otherDrive() const { return other_; }
  // Lays out a board of 3 callers with a caller logged on and the bulletins in
  // BULLS on drive D:, which it gives.
  fs::path withBulletinsOnD() const;

 private:
  fs::path home_;
  fs::path other_;
};

std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

fs::path Board::withBulletinsOnD() const {
  const fs::path bulls = other_ / "BULLS";
  fs::create_directories(bulls);
  writeBytes(home_ / "WIRPEL.CFG", config(bulls.string()));
  writeBytes(home_ / "WIRPEL.DAT", listOf(3));
  writeBytes(home_ / "DOOR.SYS", doorSys());
  return bulls;
}

// A bulletin as one whole pass writes it: one header, `rows` rows, one end marker.
void expectWholeBulletins(const fs::path& directory, std::size_t rows) {
  for (const char* name : {"WIRPEL.ANS", "WIRPEL.ASC"}) {
    const std::string bulletin = readBytes(directory / name);
    const Bytes header = std::string(name) == "WIRPEL.ANS" ? ansiHeader("Night Owl BBS") : plainHeader("Night Owl BBS");
    EXPECT_TRUE(bulletin.starts_with(header)) << directory / name;
    EXPECT_TRUE(bulletin.ends_with(kEndMarkerLine)) << directory / name;
    std::size_t lines = 0;
    for (std::size_t at = bulletin.find("\r\n"); at != std::string::npos; at = bulletin.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 6 + rows + 1) << directory / name << ": header, rows, end marker";
    EXPECT_EQ(bulletin.find('\x0c', header.size()), std::string::npos) << name << ": a second header";
  }
}

// Line 3 of WIRPEL.CFG as existing installations write it, and where the bulletins
// then land.
struct DriveCase {
  const char* what;
  std::function<std::string(const Board&)> bulletinDir;
  std::function<fs::path(const Board&)> landing;
};
void PrintTo(const DriveCase& c, std::ostream* out) { *out << c.what; }

class BulletinDirectory : public ::testing::TestWithParam<DriveCase> {};

TEST_P(BulletinDirectory, TheBulletinsLandThereAndTheListAtHome) {
  Board board;
  const DriveCase& c = GetParam();
  const fs::path bulls = c.landing(board);
  fs::create_directories(bulls);
  writeBytes(board.home() / "WIRPEL.CFG", config(c.bulletinDir(board)));
  writeBytes(board.home() / "WIRPEL.DAT", listOf(3));
  for (int run = 1; run <= 2; ++run) {
    writeBytes(board.home() / "DOOR.SYS", doorSys("CALLER " + std::to_string(run)));
    ASSERT_EQ(runIn(board.home()), 0) << c.what << ", run " << run;
  }
  // The list is written last, after the run has come home from the bulletins.
  EXPECT_EQ(recordsIn(board.home() / "WIRPEL.DAT").size(), 5u) << c.what;
  expectWholeBulletins(bulls, 4);
  std::vector<std::string> atHome = {"DOOR.SYS", "WIRPEL.CFG", "WIRPEL.DAT", "WIRPEL.LCK"};
  if (bulls.parent_path() == board.home()) atHome.push_back(bulls.filename().string());
  std::sort(atHome.begin(), atHome.end());
  EXPECT_EQ(namesIn(board.home()), atHome) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BulletinDirectory,
    ::testing::Values(
        DriveCase{"another drive",  // D:\...\BULLS
                  [](const Board& b) { return (b.otherDrive() / "BULLS").string(); },
                  [](const Board& b) { return b.otherDrive() / "BULLS"; }},
        DriveCase{"another drive in lower case",  // d:\...\bulls
                  [](const Board& b) {
                    std::string path = (b.otherDrive() / "BULLS").string();
                    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char ch) { return std::tolower(ch); });
                    return path;
                  },
                  [](const Board& b) { return b.otherDrive() / "BULLS"; }},
        DriveCase{"no drive, from the root",  // \...\BULLS on home's drive
                  [](const Board& b) { return (b.home() / "BULLS").string().substr(2); },
                  [](const Board& b) { return b.home() / "BULLS"; }},
        DriveCase{"relative to home", [](const Board&) { return std::string("BULLS"); },
                  [](const Board& b) { return b.home() / "BULLS"; }}),
    [](const auto& info) {
      std::string name = info.param.what;
      std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

// Nodes that share one board directory (one list of 3 records, one DOOR.SYS naming
// the same caller) and one bulletin directory on D:, all taking calls at once: no call is
// lost, no file torn, nothing left behind.
// Every node runs the program in the one program directory, each with its own
// drop file through --door, as the README's logon batch does.
TEST(Nodes, SharingOneProgramDirectoryThroughDoorLoseNoCallerAndTearNoFile) {
  constexpr int kNodes = 4;
  constexpr int kCallsPerNode = 3;
  Board board;
  const fs::path bulls = board.withBulletinsOnD();
  fs::remove(board.home() / "DOOR.SYS");
  std::atomic<int> failedRuns{0};
  std::vector<std::thread> nodes;
  for (int node = 1; node <= kNodes; ++node)
    nodes.emplace_back([&, node] {
      const fs::path nodeDirectory = board.otherDrive() / ("NODE" + std::to_string(node));
      fs::create_directories(nodeDirectory);
      for (int call = 1; call <= kCallsPerNode; ++call) {
        writeBytes(nodeDirectory / "DOOR.SYS", doorSys("NODE" + std::to_string(node) + " CALL " + std::to_string(call)));
        if (runIn(board.home(), "--door " + nodeDirectory.string()) != 0) ++failedRuns;
      }
    });
  for (std::thread& node : nodes) node.join();
  EXPECT_EQ(failedRuns, 0);

  const std::vector<CallerRecord> records = recordsIn(board.home() / "WIRPEL.DAT");
  ASSERT_EQ(records.size(), static_cast<std::size_t>(3 + kNodes * kCallsPerNode));
  for (int node = 1; node <= kNodes; ++node) {  // every call of every node, in its order
    std::vector<Bytes> calls;
    for (const CallerRecord& record : records)
      if (record.name.starts_with("NODE" + std::to_string(node) + " ")) calls.push_back(record.name);
    EXPECT_EQ(calls.size(), static_cast<std::size_t>(kCallsPerNode)) << node;
    for (std::size_t call = 0; call < calls.size(); ++call)
      EXPECT_EQ(calls[call], "NODE" + std::to_string(node) + " CALL " + std::to_string(call + 1));
  }
  Bytes rewritten;
  for (const CallerRecord& record : records) rewritten += recordBytes(record);
  EXPECT_EQ(readBytes(board.home() / "WIRPEL.DAT"), rewritten);
  expectWholeBulletins(bulls, records.size() - 1);
  EXPECT_EQ(namesIn(board.home()), (std::vector<std::string>{"WIRPEL.CFG", "WIRPEL.DAT", "WIRPEL.LCK"}));
  EXPECT_EQ(namesIn(bulls), (std::vector<std::string>{"WIRPEL.ANS", "WIRPEL.ASC", "WIRPEL.LCK"}));
}

// A node showing the bulletin to its caller holds it open, and Windows refuses to
// replace a file held open: the run waits for it and then puts the new one in place.
TEST(Nodes, ABulletinBeingShownIsReplacedOnceTheNodeLetsGo) {
  Board board;
  const fs::path bulls = board.withBulletinsOnD();
  writeBytes(bulls / "WIRPEL.ANS", "shown");
  const HANDLE shown = ::CreateFileA((bulls / "WIRPEL.ANS").string().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(shown, INVALID_HANDLE_VALUE);
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::CloseHandle(shown);
  });
  EXPECT_EQ(runIn(board.home()), 0);
  caller.join();
  expectWholeBulletins(bulls, 3);
  EXPECT_EQ(recordsIn(board.home() / "WIRPEL.DAT").size(), 4u);
  EXPECT_EQ(namesIn(bulls), (std::vector<std::string>{"WIRPEL.ANS", "WIRPEL.ASC", "WIRPEL.LCK"}));
}

// Runs the program in `home` with `arguments`, its output into a file: every byte
// it wrote, with the home directory's path as HOME.
std::string outputOf(const fs::path& home, const std::string& arguments) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const fs::path caught = home.parent_path() / (home.filename().string() + ".out");
  const HANDLE file = ::CreateFileA(caught.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                    CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = startup.hStdError = file;
  PROCESS_INFORMATION process{};
  const std::string program = programPath();
  std::string command = "\"" + program + "\" " + arguments;
  const std::string directory = home.string();
  const bool started = ::CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        directory.c_str(), &startup, &process);
  ::CloseHandle(file);
  EXPECT_TRUE(started) << command;
  if (started) {
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 90'000), WAIT_OBJECT_0) << command;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  std::string output = readBytes(caught);
  fs::remove(caught);
  for (std::size_t at; (at = output.find(directory)) != std::string::npos;) output.replace(at, directory.size(), "HOME");
  return output;
}

// A bulletin directory on a drive the machine lacks: --check names the drive.
TEST(Check, NamesADriveTheMachineLacks) {
  Board board;
  board.withBulletinsOnD();
  writeBytes(board.home() / "WIRPEL.CFG", config("Q:\\BULLS"));
  const std::string said = outputOf(board.home(), "--check");
  EXPECT_NE(said.find("The bulletin directory's drive is missing: there is no drive Q: on this machine. Write a "
                      "directory on a drive it has on line 3 of WIRPEL.CFG, or connect the drive first."),
            std::string::npos)
      << said;
}

// /? is the help, never a run; a quiet run writes not a byte where it records the
// caller or the sysop calls and nothing goes wrong, else every byte a run without
// --quiet writes.
TEST(Console, AQuietRunWritesNothingOrAllARunWrites) {
  struct QuietCase {
    const char* what;
    std::function<void(const Board&)> lay;
    std::string arguments;
    bool silent;
  };
  const QuietCase cases[] = {
      {"the caller recorded", [](const Board&) {}, "", true},
      {"the caller recorded and logged", [](const Board&) {}, "--log WIRPEL.LOG", true},
      {"the sysop calling", [](const Board& b) { writeBytes(b.home() / "DOOR.SYS", doorSys("Jane Sysop")); }, "", true},
      {"no DOOR.SYS", [](const Board& b) { fs::remove(b.home() / "DOOR.SYS"); }, "", false},
      {"the bulletin directory gone", [](const Board& b) { fs::remove_all(b.otherDrive() / "BULLS"); }, "", false},
      {"a log that is skipped", [](const Board& b) { fs::create_directories(b.home() / "LOGS"); }, "--log LOGS", false},
  };
  for (const QuietCase& c : cases) {
    std::string shown[2];
    std::string made[2];  // the bulletins each run made
    std::size_t callers[2] = {};
    for (const bool quiet : {false, true}) {
      Board board;
      board.withBulletinsOnD();
      c.lay(board);
      shown[quiet] = outputOf(board.home(), c.arguments + (quiet ? " --quiet" : ""));
      for (const char* name : {"WIRPEL.ANS", "WIRPEL.ASC"}) {
        const fs::path bulletin = board.otherDrive() / "BULLS" / name;
        if (fs::exists(bulletin)) made[quiet] += std::string(name) + " ";
      }
      callers[quiet] = recordsIn(board.home() / "WIRPEL.DAT").size();
      const std::string other = board.otherDrive().string();
      for (std::size_t at; (at = shown[quiet].find(other)) != std::string::npos;) shown[quiet].replace(at, other.size(), "D");
    }
    EXPECT_NE(shown[false], "") << c.what;
    EXPECT_EQ(shown[true], c.silent ? "" : shown[false]) << c.what;
    EXPECT_EQ(made[true], made[false]) << c.what;
    EXPECT_EQ(callers[true], callers[false]) << c.what;
  }

  Board board;
  board.withBulletinsOnD();
  EXPECT_NE(outputOf(board.home(), "/?").find("The manual: WIRPEL.DOC beside wirpel.exe"), std::string::npos);
  EXPECT_EQ(recordsIn(board.home() / "WIRPEL.DAT").size(), 3u);
  EXPECT_EQ(namesIn(board.home()), (std::vector<std::string>{"DOOR.SYS", "WIRPEL.CFG", "WIRPEL.DAT"}));
}

// --show, --check, --help and --version exit 1 with a line on standard error where
// standard output cannot take all of it: a pipe whose reader has gone, a device
// that is always full.
TEST(Show, AnOutputThatCannotTakeItIsAFailure) {
  Board board;
  board.withBulletinsOnD();
  ASSERT_EQ(runIn(board.home()), 0);
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  struct Output {
    const char* what;
    HANDLE handle;
  };
  HANDLE reader = nullptr, writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, &inherited, 0));
  ::CloseHandle(reader);  // nobody reads
  std::vector<Output> outputs{{"a pipe nobody reads", writer}};
  const HANDLE full = ::CreateFileA("Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                    OPEN_EXISTING, 0, nullptr);
  if (full != INVALID_HANDLE_VALUE) outputs.push_back({"/dev/full", full});
  for (const Output& output : outputs) {
    for (const char* form : {"--show ans", "--show asc", "--show html", "--show json", "--check", "--help", "--version"}) {
      const fs::path errors = board.home() / "errors.txt";
      const HANDLE errorFile = ::CreateFileA(errors.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                             CREATE_ALWAYS, 0, nullptr);
      STARTUPINFOA startup{};
      startup.cb = sizeof startup;
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = INVALID_HANDLE_VALUE;
      startup.hStdOutput = output.handle;
      startup.hStdError = errorFile;
      PROCESS_INFORMATION process{};
      const std::string program = programPath();
      std::string command = "\"" + program + "\" " + form;
      const std::string directory = board.home().string();
      ASSERT_TRUE(::CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   directory.c_str(), &startup, &process));
      ::CloseHandle(errorFile);
      DWORD status = 0;
      ASSERT_EQ(::WaitForSingleObject(process.hProcess, 90'000), WAIT_OBJECT_0);
      ::GetExitCodeProcess(process.hProcess, &status);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
      EXPECT_EQ(status, 1u) << output.what << ", " << form;
      const std::string said = readBytes(errors);
      EXPECT_TRUE(said.ends_with(" while writing standard output\r\n")) << output.what << ", " << form << ": " << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    ::CloseHandle(output.handle);
  }
}

}  // namespace
}  // namespace wirpel::testing
