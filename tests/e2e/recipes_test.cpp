// The README's logon recipes, run as each board runs them: the command line read
// from the README itself, its placeholders filled in as the board fills them,
// started through the board's shell (or none, where the board starts the program
// itself) from the board's start-up directory, on the drop files those boards
// write. Every caller is recorded and every run leaves its line in the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
  int exitCode = -1;
  std::string output;
};

// Starts `words` (the first one the file to execute) in `directory` with standard
// input from /dev/null, as a board's event, and waits for it.
Started start(const fs::path& directory, const std::vector<std::string>& words) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[0]);
    ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  Started started;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunBoundSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd output{ends[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&output, 1, static_cast<int>(left.count())) == 0) {
      ::kill(child, SIGKILL);
      break;
    }
    char chunk[4096];
    const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
    if (got <= 0) break;
    started.output.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  started.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return started;
}

// One call on a board: the drop file the board writes, and what the list then
// holds last (or nothing new, for the sysop) and the log says.
struct Call {
  const char* fixture;
  CallerRecord recorded;  // date and time left out
  const char* logged;     // the log line after its time stamp
};

// A board's recipe tried: where the board writes the drop file and what it names
// it, whether it deletes it after the program, and the calls tried on it.
struct Board {
  const char* name;
  const char* dropFile;  // under the board's own directory
  bool deletesDropFile;
  std::vector<Call> calls;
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
    const std::string command = firstMatch(recipe("Mystic"), " {4}(cd /home/bbs/wirpel .*)");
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
  EXPECT_EQ(cmd, "/usr/bin/wirpel");
  std::vector<std::string> started = programWords();
  for (const std::string& word : quotedStrings(args))
    started.push_back(site.filled(word, {{"{dropFilePath}", (drop / "node1/DOOR.SYS").string()},
                                         {"{dropFileDir}", (drop / "node1").string()}}));
  return {cwd, started, {}};
}

// The program's place in a shell command, marked "\x01" above, filled in.
void fillProgram(Event& event) {
  for (std::string& word : event.words) word = replaced(word, {{"\x01", programInShell()}});
  for (std::size_t i = 0; i + 1 < event.words.size(); ++i)
    if (event.words[i] == "--keep-door") event.keptDoor = event.words[i + 1];
  std::smatch match;
  for (const std::string& word : event.words)
    if (std::regex_search(word, match, std::regex("--keep-door ([^ ]+)"))) event.keptDoor = match[1].str();
}

// A record as the test compares it: without its date and time.
std::string shown(const CallerRecord& record) {
  return record.name + " | " + record.fromText + " | " + record.baud + " | " + record.calls;
}

class Recipe : public ::testing::TestWithParam<Board> {};

TEST_P(Recipe, RecordsEveryCallerAndLogsEveryRun) {
  const Board& board = GetParam();
  Site site;
  Event event = eventFor(board.name, site);
  fillProgram(event);
  fs::create_directories(event.directory);
  const fs::path drop = site.board / board.dropFile;
  const fs::path log = site.program / "wirpel.log";
  std::vector<std::string> list;
  for (const Call& call : board.calls) {
    writeBytes(drop, readBytes(kFixtures / call.fixture));
    const Started run = start(event.directory, event.words);
    const std::string what = std::string(board.name) + ", " + call.fixture + ": " + escaped(run.output);
    EXPECT_EQ(run.exitCode, 0) << what;
    if (board.deletesDropFile) fs::remove(drop);

    if (!call.recorded.name.empty()) list.push_back(shown(call.recorded));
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

INSTANTIATE_TEST_SUITE_P(
    Readme, Recipe,
    ::testing::Values(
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
               {"wwiv-local-sysop.sys", kNoOne, "node 1 Jane Sysop: sysop, nothing changed"}}},
        Board{"ENiGMA½", "drop/node1/DOOR.SYS", true,
              {{"enigma-typical.sys", {"", "", "JOHN SMITH", "SPRINGFIELD, IL", "57600", "37"},
                "node 1 JOHN SMITH: list created"},
               {"enigma-newuser.sys", {"", "", "JANE ROE", "Anywhere, ", "57600", "1"}, "node 1 JANE ROE: recorded"},
               {"enigma-sysop.sys", kNoOne, "node 1 Jane Sysop: sysop, nothing changed"}}},
        Board{"Mystic", "temp1/DOOR.SYS", false,
              {{"mystic-typical.sys", kJohn, "node 1 John Smith: list created"},
               {"mystic-newuser.sys", kRoe, "node 1 Jane Roe: recorded"},
               {"mystic-local-sysop.sys", kNoOne, "node 1 Jane Sysop: sysop, nothing changed"}}},
        Board{"Talisman", "temp/1/door.sys", false,
              {{"talisman-typical.sys", kJohn, "node 1 John Smith: list created"},
               {"talisman-newuser.sys", kRoe, "node 1 Jane Roe: recorded"}}},
        Board{"ViSiON/3", "../wirpel/DOOR.SYS", false,
              {{"vision3-typical.sys", kJohn, "node 1 John Smith: list created"},
               {"vision3-group.sys", {"", "", "John Smith", "ACiD Productions, ", "38400", "37"},
                "node 1 John Smith: recorded"}}}),
    [](const ::testing::TestParamInfo<Board>& info) {
      std::string name;
      for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      return name;
    });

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
      firstMatch(recipe("Mystic"), " {4}(cd /home/bbs/wirpel .*)"),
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
