// The README's recipes for Windows, run as each board runs them: the command line
// read from the README, its placeholders filled in, started through the command
// interpreter (COMSPEC /c) where the board uses it, else by itself, from the
// board's start-up directory, on the drop files those boards write. The program
// lies in the program directory, as the ZIP unpacks it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "e2e/disk.h"
#include "e2e/readme.h"
#include "e2e/windows_process.h"
#include "input/board_files.h"
#include "support/board.h"
#include "support/bytes.h"

namespace wirpel::testing {
namespace {

// The tests' own directory, which holds a copy of the README and the drop files.
fs::path testsDirectory() {
  char own[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, own, sizeof own);
  return fs::path(std::string(own, length)).parent_path();
}

const std::string& readme() {
  static const std::string text = readBytes(testsDirectory() / "recipes/README.md");
  return text;
}
fs::path fixture(const std::string& name) { return testsDirectory() / "recipes/doorsys" / name; }

// Starts `command` in `directory` with its console on NUL, through the command
// interpreter or as it is, and waits at most 90 seconds: its exit status, or -1.
int startIn(const fs::path& directory, const std::string& command, bool shell) {
  char comspec[MAX_PATH] = "C:\\windows\\system32\\cmd.exe";
  ::GetEnvironmentVariableA("COMSPEC", comspec, sizeof comspec);
  return runAndWait(shell ? comspec : nullptr, shell ? "cmd /c " + command : command, directory);
}

// A board set up by a recipe: the program directory for C:\BBS\WIRPEL, with
// wirpel.exe in it, its bulletins in BULLS, and the board's own directory.
struct Site {
  static fs::path freshRoot() {
    char temp[MAX_PATH + 1];
    ::GetTempPathA(sizeof temp, temp);
    return fs::path(temp) / uniqueName("wirpel-recipe-");
  }
  Site() {
    fs::create_directories(program / "BULLS");
    fs::create_directories(board);
    fs::copy_file(testsDirectory().parent_path() / "wirpel.exe", program / "wirpel.exe");
    writeBytes(program / "WIRPEL.CFG", "Jane Sysop\r\nN\r\nBULLS\r\nNight Owl BBS\r\n");
  }
  ~Site() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::string filled(const std::string& text, const std::string& placeholder, const fs::path& value) const {
    const std::string filled = replaced(text, {{"C:\\BBS\\WIRPEL", program.string()}});
    return placeholder.empty() ? filled : replaced(filled, {{placeholder, value.string()}});
  }
  fs::path root = freshRoot();
  fs::path program = root / "WIRPEL";
  fs::path board = root / "BOARD";
};

// The first span in backticks of a board's recipe that holds `text`.
std::string spanWith(const std::string& board, const std::string& text) {
  std::string recipe;
  for (const std::string& line : recipeIn(readme(), board)) recipe += line + "\n";
  const std::regex span("`([^`]*)`");
  for (auto at = std::sregex_iterator(recipe.begin(), recipe.end(), span); at != std::sregex_iterator(); ++at)
    if (oneLine((*at)[1]).find(text) != std::string::npos) return oneLine((*at)[1]);
  ADD_FAILURE() << "no span with " << text << " in the recipe for " << board;
  return "";
}

struct Call {
  const char* fixture;
  const char* recorded;  // name | place | speed | calls, or "" for the sysop
  const char* logged;    // the log line after its time stamp
};

struct WindowsBoard {
  const char* name;
  const char* dropFile;  // under the board's directory
  bool deletesDropFile;   // and the recipe keeps it as KEPT1.SYS, node 1's
  std::vector<Call> calls;
};
void PrintTo(const WindowsBoard& board, std::ostream* out) { *out << board.name; }

// The command the board starts for a call, where it starts it, and how.
struct Event {
  fs::path directory;
  std::string command;
  bool shell = false;
};

Event eventFor(const std::string& board, const Site& site) {
  if (board == "Synchronet") {  // a native program, started from its Start-up Directory
    return {site.program, site.filled(spanWith(board, "wirpel.exe --door %n"), "%n", site.board / "NODE1\\"), false};
  }
  if (board == "Mystic") {
    return {site.board, site.filled(spanWith(board, "wirpel.exe --door %P"), "%P", site.board / "TEMP1\\"), true};
  }
  if (board == "Renegade") {  // COMSPEC /c from the board's directory
    const std::string command = firstMatch(recipeIn(readme(), board), " {4}(cd /d C:\\\\BBS\\\\WIRPEL && .*)");
    return {site.board, site.filled(command, "%O", site.board / "NODE1\\"), true};
  }
  // WWIV 5: LOGON_CMD names logon.bat with the temp directory; the batch file is
  // the README's.
  const std::string logonCommand = spanWith(board, "LOGON_CMD = ").substr(std::string("LOGON_CMD = ").size());
  std::string batch;
  for (const std::string& line : block(recipeIn(readme(), board), " {4}@echo off")) batch += site.filled(line, "", {}) + "\r\n";
  writeBytes(site.program / "logon.bat", batch);
  const fs::path temp = site.board / "E\\1\\TEMP";
  return {temp, site.filled(logonCommand, "%I", temp), true};
}

std::string shown(const CallerRecord& record) {
  return record.name + " | " + record.fromText + " | " + record.baud + " | " + record.calls;
}

class WindowsRecipe : public ::testing::TestWithParam<WindowsBoard> {};

TEST_P(WindowsRecipe, RecordsEveryCallerAndLogsEveryRun) {
  const WindowsBoard& board = GetParam();
  Site site;
  const Event event = eventFor(board.name, site);
  fs::create_directories(event.directory);
  const fs::path drop = site.board / board.dropFile;
  std::vector<std::string> list;
  for (const Call& call : board.calls) {
    writeBytes(drop, readBytes(fixture(call.fixture)));
    const std::string what = std::string(board.name) + ", " + call.fixture + ": " + event.command;
    EXPECT_EQ(startIn(event.directory, event.command, event.shell), 0) << what;
    if (board.deletesDropFile) fs::remove(drop);

    if (*call.recorded) list.push_back(call.recorded);
    std::vector<std::string> records;
    if (fs::exists(site.program / "WIRPEL.DAT"))
      for (const CallerRecord& record : recordsIn(site.program / "WIRPEL.DAT")) records.push_back(shown(record));
    EXPECT_EQ(records, list) << what;
    std::vector<std::string> logged = textLines(readBytes(site.program / "WIRPEL.LOG"));
    ASSERT_FALSE(logged.empty()) << what;
    EXPECT_TRUE(logged.back().ends_with(std::string(call.logged) + "\r")) << escaped(logged.back()) << "\n" << what;
    if (board.deletesDropFile) {
      EXPECT_BYTES(readBytes(site.program / "KEPT1.SYS"), keptDoorOf(readBytes(fixture(call.fixture)))) << what;
    }
  }
  EXPECT_EQ(textLines(readBytes(site.program / "WIRPEL.LOG")).size(), board.calls.size());
  EXPECT_TRUE(fs::exists(site.program / "BULLS/WIRPEL.ANS")) << "the second call makes the bulletins";
}

INSTANTIATE_TEST_SUITE_P(
    Readme, WindowsRecipe,
    ::testing::Values(
        WindowsBoard{"Synchronet", "NODE1\\DOOR.SYS", false,
                     {{"synchronet-typical.sys", "John Smith | Springfield, Il | 38400 | 37",
                       "node 1 John Smith: list created"},
                      {"synchronet-newuser.sys", "Jane Roe | Portland, Or | 38400 | 1", "node 1 Jane Roe: recorded"},
                      {"synchronet-sysop.sys", "", "node 1 Jane Sysop: sysop, nothing changed"}}},
        WindowsBoard{"WWIV 5", "E\\1\\TEMP\\door.sys", true,
                     {{"wwiv-typical.sys", "John Smith | Springfield, IL | 38400 | 37",
                       "node 1 John Smith: list created"},
                      {"wwiv-newuser.sys", "Jane Roe | Portland, OR | 38400 | 1", "node 1 Jane Roe: recorded"},
                      {"wwiv-local-sysop.sys", "", "node 1 Jane Sysop: sysop, nothing changed"}}},
        WindowsBoard{"Mystic", "TEMP1\\DOOR.SYS", false,
                     {{"mystic-typical.sys", "John Smith | Springfield, IL | 38400 | 37",
                       "node 1 John Smith: list created"},
                      {"mystic-newuser.sys", "Jane Roe | Portland, OR | 38400 | 1", "node 1 Jane Roe: recorded"}}},
        WindowsBoard{"Renegade", "NODE1\\DOOR.SYS", false,
                     {{"renegade-modem-2400.sys", "John Smith | Springfield, IL | 2400 | 37",
                       "node 1 John Smith: list created"},
                      {"renegade-modem-2400.sys", "John Smith | Springfield, IL | 2400 | 37",
                       "node 1 John Smith: recorded"},
                      {"renegade-local-sysop.sys", "", "node 1 Jane Sysop: sysop, nothing changed"}}}),
    [](const ::testing::TestParamInfo<WindowsBoard>& info) {
      std::string name;
      for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      return name;
    });

}  // namespace
}  // namespace wirpel::testing
