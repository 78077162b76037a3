// The README's logon recipes, run as each board runs them: the command line read
// from the README itself, its placeholders filled in as the board fills them,
// started through the board's shell (or none, where the board starts the program
// itself) from the board's start-up directory, on the drop files those boards
// write, on the caller's terminal where the board gives the program that. Every
// caller is recorded and every run leaves its line in the log, also where the
// caller hangs up as the board starts it, and the bulletin the caller is shown
// after the run lists every caller before them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <optional>
#include <regex>

#include "e2e/program.h"
#include "e2e/readme.h"
#include "support/board.h"
#include "support/bytes.h"

namespace wirpel::testing {
namespace {

const fs::path kSource = WIRPEL_SOURCE;
const fs::path kFixtures = WIRPEL_DOOR_FIXTURES;

std::vector<std::string> recipe(const std::string& board) {
  return recipeIn(readBytes(kSource / "README.md"), board);
}

std::string shellQuoted(const std::string& word) { return "'" + replaced(word, {{"'", "'\\''"}}) + "'"; }

// The program's words where a board starts it without a shell, the emulator first
// where there is one.
std::vector<std::string> programWords() {
  const ProgramCommand command(programPath(), {});
  if (command.words.size() == 1) return {programPath()};
  return command.words;
}

// The program as a shell command starts it.
std::string programInShell() {
  std::string words;
  for (const std::string& word : programWords()) words += (words.empty() ? "" : " ") + shellQuoted(word);
  return words;
}

struct Started {
  int exitCode = -1;  // -1: ended by a signal, or killed after kRunBoundSeconds
  int signal = 0;     // the signal that ended it, or 0
  bool hungUp = false;  // a hang-up came while it ran
  std::string output;
};

// Every process `process` has started, and they theirs, with `process` itself.
std::vector<pid_t> familyOf(pid_t process) {
  std::vector<pid_t> family = {process};
  for (std::size_t at = 0; at < family.size(); ++at) {
    std::ifstream children("/proc/" + std::to_string(family[at]) + "/task/" + std::to_string(family[at]) + "/children");
    for (pid_t child; children >> child;) family.push_back(child);
  }
  return family;
}

// Whether the program now runs in `process` or a process it started (it has been exec'd).
bool programStartedBy(pid_t process) {
  std::error_code failed;
  const fs::path programs[] = {fs::canonical(programPath(), failed), fs::canonical(programPathForAnyone(), failed)};
  for (const pid_t member : familyOf(process)) {
    const std::string proc = "/proc/" + std::to_string(member);
    const fs::path running = fs::read_symlink(proc + "/exe", failed);
    if (running == programs[0] || running == programs[1]) return true;
    // Under an emulator the process is the emulator's, the program one of its arguments.
    if (std::string(WIRPEL_LAUNCHER).empty()) continue;
    std::ifstream line(proc + "/cmdline", std::ios::binary);
    for (std::string word; std::getline(line, word, '\0');)
      if (fs::path(word) == programs[0] || fs::path(word) == programs[1] || word == programPath() ||
          word == programPathForAnyone())
        return true;
  }
  return false;
}

// When the caller hangs up: not at all, as soon as the program has been started
// (exec'd, by the board or by its shell), or 5 ms after that.
enum class HangUp { Never, AtTheStart, After5ms };

// Starts `words` (the first one the file to execute) in `directory` in a session of
// its own, as a board's event: with standard input from /dev/null and its output
// into a pipe, or where `terminal` on a pseudo-terminal that is its controlling
// terminal (passing bytes as they are written), as boards that give the program the
// caller's terminal start it. Hangs up as `hangUp` says: SIGHUP to the whole
// session, as the kernel sends it when the caller's line goes, the terminal closed
// first where there is one.
// `held` is called once the hang-up is made, while the run waits for it (the list's
// lock held). As the user "nobody" where `asNobody`. Waits for the command to end.
Started start(const fs::path& directory, const std::vector<std::string>& words, bool terminal = false,
              HangUp hangUp = HangUp::Never, const std::function<void()>& held = {}, bool asNobody = false) {
  int ends[2] = {-1, -1};
  std::string callerEnd;
  if (terminal) {
    ends[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ends[0] < 0 || ::grantpt(ends[0]) != 0 || ::unlockpt(ends[0]) != 0) return {};
    callerEnd = ::ptsname(ends[0]);
  } else if (::pipe2(ends, O_CLOEXEC) != 0) {
    return {};
  }
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int output = terminal ? ::open(callerEnd.c_str(), O_RDWR) : ends[1];
    if (terminal) {
      termios modes{};
      ::tcgetattr(output, &modes);
      modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ::tcsetattr(output, TCSANOW, &modes);
    }
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::dup2(terminal ? output : ::open("/dev/null", O_RDONLY), STDIN_FILENO);
    if (asNobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (!terminal) ::close(ends[1]);
  Started run;
  int status = 0;
  bool ended = false;
  if (hangUp != HangUp::Never) {
    const auto deadline = started + std::chrono::seconds(kRunBoundSeconds);
    while (!programStartedBy(child) && std::chrono::steady_clock::now() < deadline &&
           !(ended = ::waitpid(child, &status, WNOHANG) == child))
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (hangUp == HangUp::After5ms) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ended) {
      if (terminal) {
        ::close(ends[0]);
        ends[0] = -1;
      }
      run.hungUp = ::kill(-child, SIGHUP) == 0;
    }
    if (held) held();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunBoundSeconds);
  for (; ends[0] >= 0;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd output{ends[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&output, 1, static_cast<int>(left.count())) == 0) {
      ::kill(-child, SIGKILL);
      break;
    }
    char chunk[4096];
    const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
    if (got <= 0) break;  // a terminal whose every other end has closed reads EIO
    run.output.append(chunk, static_cast<std::size_t>(got));
  }
  if (ends[0] >= 0) ::close(ends[0]);
  if (!ended) ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

// One call on a board: the drop file the board writes, and what the list then
// holds last (or nothing new, for the sysop) and the log says.
struct Call {
  const char* fixture;
  CallerRecord recorded;  // date and time left out
  const char* logged;     // the log line after its time stamp
};

// A board's recipe tried: where the board writes the drop file and what it names
// it, whether it deletes it after the program (and where the recipe keeps it for
// node 1), whether the program gets the caller's terminal, and the calls tried on it.
struct Board {
  const char* name;
  const char* dropFile;  // under the board's own directory
  bool deletesDropFile;
  std::vector<Call> calls;
  const char* keptDoor = "";  // in the program directory, or "" where none is kept
  bool terminal = false;
};
void PrintTo(const Board& board, std::ostream* out) { *out << board.name; }

// A board set up by its recipe in a directory tree of its own: the program
// directory for /home/bbs/wirpel, the bulletins for /home/bbs/bulletins, and the
// board's own directory.
struct Site {
  TempTree tree;
  fs::path program = tree.root() / "wirpel";
  fs::path bulletins = tree.root() / "bulletins";
  fs::path board = tree.root() / "board";
  Site() {
    fs::create_directories(program);
    fs::create_directories(bulletins);
    fs::create_directories(board);
    writeBytes(program / "WIRPEL.CFG", crlfLines({"Jane Sysop", "N", bulletins.string(), "Night Owl BBS"}));
  }
  // The README's paths and the board's placeholders, as this site has them.
  std::string filled(const std::string& text, const std::vector<std::pair<std::string, std::string>>& placeholders) {
    std::vector<std::pair<std::string, std::string>> values = placeholders;
    values.insert(values.begin(), {{"/home/bbs/wirpel", program.string()},
                                   {"/home/bbs/bulletins", bulletins.string()},
                                   {"/home/bbs/talisman", board.string()}});
    return replaced(text, values);
  }
};

// The command the board would start for a call, as the README gives it.
struct Event {
  fs::path directory;              // where it starts
  std::vector<std::string> words;  // what it starts
  fs::path keptDoor;               // where --keep-door writes, or empty
};

Event eventFor(const std::string& board, Site& site) {
  const fs::path drop = site.board / "drop";
  if (board == "Synchronet") {
    const std::vector<std::string> lines = recipe("Synchronet");
    // %n is the node directory, ended by a slash; "Use Shell" runs it with $SHELL -c.
    const std::string command = firstMatch(lines, " {4}Command Line +(.*)");
    const std::string startUp = firstMatch(lines, " {4}Start-up Directory +(.*)");
    const char* shell = std::getenv("SHELL");
    return {site.filled(startUp, {}),
            {shell && *shell ? shell : "/bin/sh", "-c",
             site.filled(replaced(command, {{"/usr/bin/wirpel", "\x01"}}), {{"%n", (site.board / "node1/").string()}})},
            {}};
  }
  if (board == "WWIV 5") {
    // %I is the instance's temp directory, where TEMP_DIR starts the command too.
    const std::string command = firstMatch(recipe("WWIV 5"), " {4}LOGON_CMD = (.*)");
    const fs::path temp = site.board / "e/1/temp/";
    return {temp, {"/bin/bash", "-c", site.filled(replaced(command, {{"/usr/bin/wirpel", "\x01"}}), {{"%I", temp.string()}})}, {}};
  }
  if (board == "Mystic") {
    const std::string command = firstMatch(recipe("Mystic"), " {4}(trap '' HUP; cd /home/bbs/wirpel .*)");
    return {site.board, {"/bin/sh", "-c", site.filled(replaced(command, {{"/usr/bin/wirpel", "\x01"}}), {{"%P", (site.board / "temp1/").string()}})}, {}};
  }
  if (board == "Talisman") {
    // The script the login item names, started with the node number and no shell.
    const std::vector<std::string> lines = recipe("Talisman");
    const fs::path script = site.filled(firstMatch(lines, " {4}data = \"(.*)\""), {});
    std::string text;
    for (const std::string& line : block(lines, " {4}#!/bin/sh")) text += line + "\n";
    writeBytes(script, site.filled(replaced(text, {{"/usr/bin/wirpel", programInShell()}}), {}));
    fs::permissions(script, fs::perms::owner_all);
    return {site.board, {script.string(), "1"}, {}};
  }
  if (board == "ViSiON/3") {
    // The door's commands, started without a shell in its working directory.
    std::string json;
    for (const std::string& line : block(recipe("ViSiON/3"), " {4}\\{\"code\": \"WIRPEL\".*")) json += line;
    std::smatch match;
    EXPECT_TRUE(std::regex_search(json, match, std::regex("\"commands\": \\[([^\\]]*)\\]")));
    std::vector<std::string> words = quotedStrings(match[1]);
    EXPECT_TRUE(std::regex_search(json, match, std::regex("\"working_directory\": \"([^\"]*)\"")));
    const fs::path directory = site.filled(match[1], {});
    EXPECT_EQ(words.at(0), "/usr/bin/wirpel");
    words.erase(words.begin());
    std::vector<std::string> started = programWords();
    for (const std::string& word : words) started.push_back(site.filled(word, {}));
    return {directory, started, {}};
  }
  // ENiGMA½: cmd with args, no shell, in cwd; {dropFilePath} the drop file.
  const std::vector<std::string> entry = block(recipe("ENiGMA½"), " {4}loginWirpel: \\{");
  const std::string cmd = firstMatch(entry, " *cmd: (.*)");
  const fs::path cwd = site.filled(firstMatch(entry, " *cwd: (.*)"), {});
  std::string args;
  bool inArgs = false;
  for (const std::string& line : entry) {
    if (line.find("args: [") != std::string::npos) inArgs = true;
    if (inArgs) args += line + "\n";
    if (inArgs && line.find(']') != std::string::npos) break;
  }
  // The shell's words are hjson strings: \" is a quote in them.
  std::vector<std::string> started = {cmd};
  for (const std::string& word : quotedStrings(args))
    started.push_back(site.filled(replaced(replaced(word, {{"\\\"", "\""}}), {{"/usr/bin/wirpel", "\x01"}}),
                                  {{"{dropFilePath}", (drop / "node1/DOOR.SYS").string()},
                                   {"{dropFileDir}", (drop / "node1").string()},
                                   {"{node}", "1"}}));
  return {cwd, started, {}};
}

// The program's place in a shell command, marked "\x01" above, filled in; the
// drop file kept for node 1 where the board's recipe keeps one.
void fillProgram(Event& event, const Board& board, const Site& site) {
  for (std::string& word : event.words) word = replaced(word, {{"\x01", programInShell()}});
  if (*board.keptDoor) event.keptDoor = site.program / board.keptDoor;
}

// A record as the test compares it: without its date and time.
std::string shown(const CallerRecord& record) {
  return record.name + " | " + record.fromText + " | " + record.baud + " | " + record.calls;
}

// The file a board's step after the program shows the caller, as the recipe names
// it: ENiGMA½'s art menu that the program's entry goes on to, Synchronet's text in
// info.ini. Empty where the recipe shows the bulletin otherwise or not at all.
fs::path bulletinShownAfter(const std::string& board, Site& site) {
  if (board == "ENiGMA½") {
    const std::vector<std::string> lines = recipe(board);
    const std::string next = firstMatch(block(lines, " {4}loginWirpel: \\{"), " {4}next: (.*)");
    return site.filled(firstMatch(block(lines, " {4}" + next + ": \\{"), " *art: (.*)"), {});
  }
  if (board == "Synchronet") return site.filled(firstMatch(recipe(board), " {6}\\[(.*)\\]"), {});
  return {};
}

class Recipe : public ::testing::TestWithParam<Board> {};

TEST_P(Recipe, RecordsEveryCallerAndLogsEveryRun) {
  const Board& board = GetParam();
  Site site;
  Event event = eventFor(board.name, site);
  fillProgram(event, board, site);
  fs::create_directories(event.directory);
  const fs::path drop = site.board / board.dropFile;
  const fs::path log = site.program / "wirpel.log";
  const fs::path shownAfter = bulletinShownAfter(board.name, site);
  std::vector<std::string> list;
  std::vector<std::string> before;  // the callers' names recorded so far
  for (const Call& call : board.calls) {
    writeBytes(drop, readBytes(kFixtures / call.fixture));
    const Started run = start(event.directory, event.words, board.terminal);
    const std::string what = std::string(board.name) + ", " + call.fixture + ": " + escaped(run.output);
    EXPECT_EQ(run.exitCode, 0) << what;
    if (board.deletesDropFile) fs::remove(drop);

    // What the caller sees after the run lists every caller before them (the
    // sysop's call leaves it as it was): on the terminal, where the program shows
    // it (bytes as in the bulletin, the end marker left out), else in the file the
    // board shows next. A quiet run sends the terminal nothing of its own.
    std::optional<std::string> seen;
    const std::string ansi =
        fs::exists(site.bulletins / "WIRPEL.ANS") ? readBytes(site.bulletins / "WIRPEL.ANS") : std::string();
    if (std::string(board.name) == "WWIV 5") {
      seen = run.output;
      EXPECT_BYTES(run.output, ansi.empty() ? ansi : ansi.substr(0, ansi.size() - 3)) << what;
    } else if (!shownAfter.empty()) {
      seen = fs::exists(shownAfter) ? readBytes(shownAfter) : std::string();
      EXPECT_EQ(*seen, ansi) << what;
    }
    if (board.terminal && std::string(board.name) != "WWIV 5") {
      EXPECT_EQ(run.output, "") << what;
    }
    if (seen && !call.recorded.name.empty()) {
      EXPECT_EQ(seen->empty(), before.empty()) << what << ": a bulletin from the second call on";
      for (const std::string& name : before) EXPECT_NE(seen->find(name), std::string::npos) << name << "\n" << what;
    }
    if (!call.recorded.name.empty()) {
      before.push_back(call.recorded.name);
      list.push_back(shown(call.recorded));
    }
    std::vector<std::string> records;
    if (fs::exists(site.program / "WIRPEL.DAT"))
      for (const CallerRecord& record : recordsIn(site.program / "WIRPEL.DAT")) records.push_back(shown(record));
    EXPECT_EQ(records, list) << what;

    const std::vector<std::string> logged = textLines(readBytes(log));
    ASSERT_FALSE(logged.empty()) << what;
    EXPECT_TRUE(logged.back().ends_with(call.logged)) << logged.back() << "\n" << what;

    if (event.keptDoor.empty()) continue;
    // What the board deleted is kept, only the lines read, for a dry run later.
    struct stat info {};
    ASSERT_EQ(::stat(event.keptDoor.c_str(), &info), 0) << what;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << what;
    EXPECT_BYTES(readBytes(event.keptDoor), keptDoorOf(readBytes(kFixtures / call.fixture))) << what;
    const ProgramRun check = runProgram(site.program, RunOptions{{}, -1, false, {"--check", "--door", event.keptDoor}});
    EXPECT_NE(check.output.find(call.recorded.name.empty() ? "Jane Sysop" : call.recorded.name), std::string::npos)
        << check.output;
  }
  EXPECT_EQ(textLines(readBytes(log)).size(), board.calls.size());
  EXPECT_TRUE(fs::exists(site.bulletins / "WIRPEL.ANS")) << "the second call makes the bulletins";
}

const CallerRecord kJohn{"", "", "John Smith", "Springfield, IL", "38400", "37"};
const CallerRecord kRoe{"", "", "Jane Roe", "Portland, OR", "38400", "1"};
const CallerRecord kNoOne{};

const std::vector<Board> kBoards = {
        Board{"Synchronet", "node1/DOOR.SYS", false,
              {{"synchronet-native-lf.sys", {"", "", "John Smith", "Springfield, Il", "38400", "37"},
                "node 1 John Smith: list created"},
               {"synchronet-gap31.sys", {"", "", "John Smith", "Springfield, Il", "38400", "37"},
                "node 1 John Smith: recorded"},
               {"synchronet-newuser.sys", {"", "", "Jane Roe", "Portland, Or", "38400", "1"},
                "node 1 Jane Roe: recorded"},
               {"synchronet-sysop.sys", kNoOne, "node 1 Jane Sysop: sysop, nothing changed"}}},
        Board{"WWIV 5", "e/1/temp/door.sys", true,
              {{"wwiv-linux-lf.sys", kJohn, "node 1 John Smith: list created"},
               {"wwiv-newuser.sys", kRoe, "node 1 Jane Roe: recorded"},
               {"wwiv-local-sysop.sys", kNoOne, "node 1 Jane Sysop: sysop, nothing changed"}},
              "KEPT1.SYS", true},
        Board{"ENiGMA½", "drop/node1/DOOR.SYS", true,
              {{"enigma-typical.sys", {"", "", "JOHN SMITH", "SPRINGFIELD, IL", "57600", "37"},
                "node 1 JOHN SMITH: list created"},
               {"enigma-newuser.sys", {"", "", "JANE ROE", "Anywhere, ", "57600", "1"}, "node 1 JANE ROE: recorded"},
               {"enigma-sysop.sys", kNoOne, "node 1 Jane Sysop: sysop, nothing changed"}},
              "KEPT1.SYS", true},
        Board{"Mystic", "temp1/DOOR.SYS", false,
              {{"mystic-typical.sys", kJohn, "node 1 John Smith: list created"},
               {"mystic-newuser.sys", kRoe, "node 1 Jane Roe: recorded"},
               {"mystic-local-sysop.sys", kNoOne, "node 1 Jane Sysop: sysop, nothing changed"}}},
        Board{"Talisman", "temp/1/door.sys", false,
              {{"talisman-typical.sys", kJohn, "node 1 John Smith: list created"},
               {"talisman-newuser.sys", kRoe, "node 1 Jane Roe: recorded"}},
              "", true},
        Board{"ViSiON/3", "../wirpel/DOOR.SYS", false,
              {{"vision3-typical.sys", kJohn, "node 1 John Smith: list created"},
               {"vision3-group.sys", {"", "", "John Smith", "ACiD Productions, ", "38400", "37"},
                "node 1 John Smith: recorded"}}}};

INSTANTIATE_TEST_SUITE_P(
    Readme, Recipe, ::testing::ValuesIn(kBoards), [](const ::testing::TestParamInfo<Board>& info) {
      std::string name;
      for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      return name;
    });

// A caller who hangs up as the program starts, or 5 ms later, is recorded all the
// same on every board whose recipe starts it through a shell that ignores SIGHUP,
// the board run as root or as another user: the run holds out (the list's lock
// held meanwhile, so it is still going), ends by itself and logs its line.
TEST(Recipes, AHangUpAsTheBoardStartsItCostsNoCall) {
  ASSERT_EQ(::geteuid(), 0u) << "run the tests as root: the board run as another user cannot be tried";
  std::set<std::string> tried;
  for (const Board& board : kBoards) {
    for (const auto& [hangUp, asNobody] : {std::pair{HangUp::AtTheStart, false}, std::pair{HangUp::After5ms, false},
                                           std::pair{HangUp::AtTheStart, true}, std::pair{HangUp::After5ms, true}}) {
      const std::string name = board.name;
      const std::string what = name + (hangUp == HangUp::AtTheStart ? ", at the start" : ", 5 ms in") +
                               (asNobody ? ", as nobody" : "");
      Site site;
      Event event = eventFor(name, site);
      fillProgram(event, board, site);
      const fs::path script = site.program / "run.sh";  // Talisman's
      const std::string scriptText = fs::exists(script) ? readBytes(script) : "";
      std::string command = scriptText;
      for (const std::string& word : event.words) command += word;
      if (command.find("trap '' HUP") == std::string::npos) continue;  // the recipe does not set the start
      tried.insert(name);
      fs::create_directories(event.directory);
      writeBytes(site.board / board.dropFile, readBytes(kFixtures / board.calls.front().fixture));
      const int lock = ::open((site.program / "WIRPEL.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      struct flock whole {};
      whole.l_type = F_WRLCK;
      ASSERT_EQ(::fcntl(lock, F_OFD_SETLK, &whole), 0);
      if (asNobody) {
        // The board's files its own, and the program where that user may start it.
        for (std::string& word : event.words) word = replaced(word, {{programPath(), programPathForAnyone()}});
        if (!scriptText.empty()) writeBytes(script, replaced(scriptText, {{programPath(), programPathForAnyone()}}));
        ::lchown(site.tree.root().c_str(), kNobody, kNobody);
        for (const auto& entry : fs::recursive_directory_iterator(site.tree.root()))
          ::lchown(entry.path().c_str(), kNobody, kNobody);
      }
      const Started run = start(
          event.directory, event.words, board.terminal, hangUp,
          [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::close(lock);
          },
          asNobody);
      EXPECT_TRUE(run.hungUp) << what << ": ended before the hang-up: " << escaped(run.output);
      EXPECT_EQ(run.signal, 0) << what << ": ended by the hang-up";
      EXPECT_NE(run.exitCode, 127) << what << ": not started: " << escaped(run.output);
      ASSERT_TRUE(fs::exists(site.program / "WIRPEL.DAT")) << what << ": " << escaped(run.output);
      EXPECT_EQ(recordsIn(site.program / "WIRPEL.DAT").size(), 1u) << what;
      const std::vector<std::string> logged = textLines(readBytes(site.program / "wirpel.log"));
      ASSERT_EQ(logged.size(), 1u) << what;
      EXPECT_TRUE(logged.back().ends_with(board.calls.front().logged)) << logged.back() << "\n" << what;
    }
  }
  EXPECT_EQ(tried, (std::set<std::string>{"ENiGMA½", "Mystic", "Synchronet", "Talisman", "WWIV 5"}));
}

// ENiGMA½'s menu file is hjson, where a value without quotes runs to the end of its
// line: an entry written on one line swallows what follows its first value, and the
// board does not start. Every value of the recipe's entries stands alone on its line.
TEST(Recipes, GiveEnigmaOneKeyALine) {
  const std::regex unquoted(R"re( *[A-Za-z]+: *([^{\["\s].*))re");
  int values = 0;
  for (const std::string& line : recipe("ENiGMA½")) {
    std::smatch match;
    if (!line.starts_with("    ") || !std::regex_match(line, match, unquoted)) continue;
    ++values;
    EXPECT_EQ(match[1].str().find_first_of(",}]"), std::string::npos) << line;
  }
  EXPECT_GT(values, 10);
  EXPECT_NE(firstMatch(recipe("ENiGMA½"), " {4}    next: (fullLoginSequenceLastCallers)"), "");
}

// The drop file kept is replaced as the list is: mode 0600 whatever the old one
// had, through a symbolic link to the file it names, and a run that cannot write
// it still records the caller and says so in the log.
TEST(Recipes, KeepTheDropFileAsAnyFileTheRunReplaces) {
  Site site;
  writeBytes(site.program / "DOOR.SYS", readBytes(kFixtures / "mystic-typical.sys"));
  const fs::path elsewhere = site.tree.root() / "kept" / "node1.sys";
  writeBytes(elsewhere, "old\r\n");
  fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read);
  fs::create_symlink(elsewhere, site.program / "KEPT.SYS");
  const std::vector<std::string> arguments = {"--keep-door", "KEPT.SYS", "--log", "wirpel.log"};
  EXPECT_EQ(runProgram(site.program, RunOptions{{}, -1, false, arguments}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(site.program / "KEPT.SYS"));
  EXPECT_BYTES(readBytes(elsewhere), keptDoorOf(readBytes(kFixtures / "mystic-typical.sys")));
  struct stat info {};
  ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(textLines(readBytes(site.program / "wirpel.log")).back().ends_with("John Smith: list created"));

  // A directory the run may not write: the caller is recorded all the same.
  fs::permissions(elsewhere.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(runProgram(site.program, RunOptions{{}, -1, false, arguments}).exitCode, 0);
  fs::permissions(elsewhere.parent_path(), fs::perms::owner_all);
  EXPECT_EQ(recordsIn(site.program / "WIRPEL.DAT").size(), 2u);
  const std::string last = textLines(readBytes(site.program / "wirpel.log")).back();
  // Root may write there all the same.
  EXPECT_TRUE(last.ends_with(::geteuid() == 0 ? "John Smith: recorded" : "John Smith: recorded; drop file not kept: "
                                                                          "Path/File access error (error 75) while replacing "
                                                                          "KEPT.SYS"))
      << last;
}

// The manual's source as its reader sees the words: the font macros' arguments
// joined as they are set, the escapes a command line uses turned into their
// characters; other requests and comments left out.
std::string manualWords() {
  std::string text;
  for (const std::string& line : textLines(readBytes(kSource / "docs/wirpel.1"))) {
    std::string words = line;
    if (line.starts_with(".")) {
      const std::string macro = line.substr(1, line.find(' ') - 1);
      static const std::vector<std::string> kFonts = {"B", "I", "BR", "RB", "BI", "IB", "IR", "RI"};
      if (std::find(kFonts.begin(), kFonts.end(), macro) == kFonts.end()) continue;
      words.clear();
      std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
      for (std::size_t at = 0; at < rest.size();) {
        if (rest[at] == ' ') {
          ++at;
          continue;
        }
        std::string argument;
        if (rest[at] == '"') {
          for (++at; at < rest.size(); ++at) {
            if (rest[at] == '"' && (at + 1 >= rest.size() || rest[at + 1] != '"')) break;
            if (rest[at] == '"') ++at;
            argument += rest[at];
          }
          ++at;
        } else {
          while (at < rest.size() && rest[at] != ' ') argument += rest[at++];
        }
        words += (words.empty() || macro.size() > 1 ? "" : " ") + argument;
      }
    }
    for (std::size_t at = 0; at < words.size(); ++at) {
      if (words[at] != '\\' || at + 1 >= words.size()) {
        text += words[at];
        continue;
      }
      const char escape = words[++at];
      if (escape == '-') text += '-';
      else if (escape == 'e') text += '\\';
      else if (escape == ' ') text += ' ';
      else if (escape == 'f') ++at;
      else if (escape == '(') {
        const std::string name = words.substr(at + 1, 2);
        text += name == "dq" ? "\"" : name == "12" ? "\u00bd" : "?";
        at += 2;
      } else if (escape != 'c' && escape != '&' && escape != '%') {
        text += '\\';
        text += escape;
      }
    }
    text += '\n';
  }
  return oneLine(text);
}

std::string wordList(const std::vector<std::string>& words) {
  std::string list;
  for (const std::string& word : words) list += (list.empty() ? "\"" : ", \"") + word + "\"";
  return list;
}

// What the README's recipes say to run, the manual and the Windows README.TXT say
// the same, word for word.
TEST(Recipes, AreTheSameInTheManualAndInTheWindowsReadme) {
  const std::string manual = manualWords();
  const std::string windowsReadme = oneLine(readBytes(kSource / "docs/README.TXT"));
  std::vector<std::string> onLinux = {
      firstMatch(recipe("Synchronet"), " {4}Command Line +(.*)"),
      firstMatch(recipe("WWIV 5"), " {4}LOGON_CMD = (.*)"),
      firstMatch(recipe("Mystic"), " {4}(trap '' HUP; cd /home/bbs/wirpel .*)"),
      firstMatch(recipe("Talisman"), " {4}(cd /home/bbs/wirpel .*)"),
  };
  std::string args;
  for (const std::string& line : block(recipe("ENiGMA½"), " {4}loginWirpel: \\{"))
    if (line.find("\"") != std::string::npos && line.find("desc:") == std::string::npos) args += line;
  onLinux.push_back("args: [ " + wordList(quotedStrings(args)) + " ]");
  std::string doors;
  for (const std::string& line : block(recipe("ViSiON/3"), " {4}\\{\"code\": \"WIRPEL\".*")) doors += line;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(doors, match, std::regex("\"commands\": \\[([^\\]]*)\\]")));
  onLinux.push_back("[" + wordList(quotedStrings(match[1])) + "]");
  for (const std::string& command : onLinux) EXPECT_NE(manual.find(command), std::string::npos) << command;

  const std::vector<std::string> windows = windowsCommands(readBytes(kSource / "README.md"));
  EXPECT_GE(windows.size(), 5u);
  for (const std::string& command : windows) {
    EXPECT_NE(manual.find(command), std::string::npos) << command;
    EXPECT_NE(windowsReadme.find(command), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace wirpel::testing
