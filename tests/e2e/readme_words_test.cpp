// What the README and the manual say, held to the program and to how they render:
// the message table to what a run shows on a terminal, the columns' examples to the
// bulletin's column rule, the manual's tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <regex>

#include "bulletin/bulletin_text.h"
#include "e2e/disk.h"
#include "e2e/program.h"
#include "e2e/readme.h"
#include "support/board.h"

namespace wirpel::testing {
namespace {

const fs::path kSource = WIRPEL_SOURCE;

// The lines of the README from the one that begins with `first` to the next heading.
std::vector<std::string> sectionFrom(const std::string& first) {
  std::vector<std::string> found;
  for (const std::string& line : textLines(readBytes(kSource / "README.md"))) {
    if (found.empty() && !line.starts_with(first)) continue;
    if (!found.empty() && line.starts_with("#")) break;
    found.push_back(line);
  }
  EXPECT_FALSE(found.empty()) << "no " << first << " in the README";
  return found;
}

// The cells of a table row, without their outer blanks.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> found;
  std::string text = row.substr(row.find('|') + 1);
  for (std::size_t bar; (bar = text.find('|')) != std::string::npos; text.erase(0, bar + 1)) {
    std::string cell = text.substr(0, bar);
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    found.push_back(cell);
  }
  return found;
}

// What a command writes on standard output.
std::string outputOf(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

// An 80x25 screen as a terminal draws what is written to it: the cursor moves and
// the clear it is sent, colours left out, a line past column 80 going on on the
// next row, the screen scrolling past row 25.
class Screen {
 public:
  static constexpr int kRows = 25, kColumns = 80;
  // A line as it stands: its text, the row it begins on and the row it ends on.
  struct Line {
    int first, last;
    std::string text;
  };

  void draw(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      const char byte = bytes[at];
      if (byte == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
        std::size_t end = at + 2;
        while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
        if (end == bytes.size()) break;
        sequence(bytes.substr(at + 2, end - at - 2), bytes[end]);
        at = end;
      } else if (byte == '\r') {
        column_ = 0;
      } else if (byte == '\n') {
        down();
      } else if (static_cast<unsigned char>(byte) >= 0x20) {
        if (column_ == kColumns) {  // the line goes on on the next row
          column_ = 0;
          down();
          wrapped_[row_] = true;
        }
        cells_[row_][column_++] = byte;
      }
    }
  }
  // The lines shown, each row a line goes on in joined to the one it began on.
  std::vector<Line> lines() const {
    std::vector<Line> shown;
    for (int row = 0; row < kRows; ++row) {
      std::string text = cells_[row];
      text.erase(text.find_last_not_of(' ') + 1);
      if (wrapped_[row] && !shown.empty() && shown.back().last == row) {
        shown.back().text += cells_[row];
        shown.back().text.erase(shown.back().text.find_last_not_of(' ') + 1);
        shown.back().last = row + 1;
      } else if (!text.empty()) {
        shown.push_back({row + 1, row + 1, text});
      }
    }
    return shown;
  }

 private:
  void sequence(const std::string& parameters, char command) {
    if (command == 'J') {
      cells_.assign(kRows, std::string(kColumns, ' '));
      wrapped_.assign(kRows, false);
    } else if (command == 'H') {
      int row = 1, column = 1;
      std::sscanf(parameters.c_str(), "%d;%d", &row, &column);
      row_ = std::clamp(row, 1, kRows) - 1;
      column_ = std::clamp(column, 1, kColumns) - 1;
    }
  }
  void down() {
    if (row_ + 1 < kRows) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.push_back(std::string(kColumns, ' '));
    wrapped_.erase(wrapped_.begin());
    wrapped_.push_back(false);
  }

  std::vector<std::string> cells_ = std::vector<std::string>(kRows, std::string(kColumns, ' '));
  std::vector<bool> wrapped_ = std::vector<bool>(kRows, false);
  int row_ = 0, column_ = 0;
};

// A board as the README's messages have it: the program directory /home/bbs/wirpel,
// a node directory /home/bbs/node1 and the bulletins in /home/bbs/bulletins, under a
// root short enough that the paths in the messages fit the rows they do there.
class ReadmeBoard {
 public:
  ReadmeBoard() {
    char pattern[] = "/tmp/wXXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(root_ / "wirpel");
    fs::create_directories(root_ / "node1");
    fs::create_directories(root_ / "bulletins");
    writeBytes(root_ / "wirpel/WIRPEL.CFG", config((root_ / "bulletins").string()));
    writeBytes(root_ / "wirpel/DOOR.SYS", doorSys());
    writeBytes(root_ / "wirpel/WIRPEL.DAT", listOf(3));
  }
  ~ReadmeBoard() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }
  // A path of the board as the README names it.
  std::string asInReadme(std::string text) const { return replaced(text, {{root_.string(), "/home/bbs"}}); }

 private:
  fs::path root_;
};

// A board's state and the run on it, on a terminal.
struct Screenful {
  const char* what;
  std::function<void(const fs::path& root)> lay;
  const char* directory = "wirpel";       // under the root: where the board starts the program
  std::vector<std::string> arguments{};  // "ROOT" stands for the board's root
  bool noLocks = false;                  // the file system refuses every lock
};

// The README's table of messages: each line, its row, and whether it may stand two
// rows below the line before it instead.
struct TableLine {
  int row;
  std::string line;
  std::regex pattern;
  bool belowTheLineBefore;
};

std::vector<TableLine> messageTable() {
  std::vector<TableLine> table;
  for (const std::string& row : sectionFrom("## What the program says")) {
    const std::vector<std::string> cell = cells(row);
    if (cell.size() != 3 || cell[0].empty() || !std::isdigit(static_cast<unsigned char>(cell[0][0]))) continue;
    const std::size_t open = cell[1].find('`'), close = cell[1].find('`', open + 1);
    if (open == std::string::npos || close == std::string::npos) {
      ADD_FAILURE() << "no line in backticks: " << row;
      continue;
    }
    const std::string line = cell[1].substr(open + 1, close - open - 1);
    std::string pattern;
    for (std::size_t at = 0; at < line.size(); ++at) {
      if (line.compare(at, 3, "...") == 0) {
        pattern += ".*";
        at += 2;
      } else {
        if (std::strchr("\\^$.|?*+()[]{}", line[at]) != nullptr) pattern += '\\';
        pattern += line[at];
      }
    }
    table.push_back({std::stoi(cell[0]), line, std::regex(pattern),
                     cell[2].find("Two rows below the line before it") != std::string::npos});
  }
  EXPECT_FALSE(table.empty()) << "no message table in the README";
  return table;
}

// Every line a run shows on an 80x25 terminal stands in the README's table, on the
// row the table gives it, and every line of the table is one a run shows.
TEST(ReadmeMessages, AreEveryLineARunShowsOnItsRow) {
  const bool preloadable = std::string(WIRPEL_LAUNCHER).empty()
#if defined(__SANITIZE_ADDRESS__)
                           && false  // the address sanitizer's runtime must come first
#endif
      ;
  const std::vector<Screenful> screenfuls = {
      {"a caller recorded", [](const fs::path&) {}},
      {"the sysop calling", [](const fs::path& root) { writeBytes(root / "wirpel/DOOR.SYS", doorSys("Jane Sysop")); }},
      {"the board starting it in the node directory", [](const fs::path&) {}, "node1"},
      {"no drop file", [](const fs::path& root) { fs::remove(root / "wirpel/DOOR.SYS"); }},
      {"no bulletin directory", [](const fs::path& root) { fs::remove_all(root / "bulletins"); }},
      {"a log that is a directory", [](const fs::path&) {}, "wirpel", {"--log", "ROOT"}},
      {"a file system without locks", [](const fs::path&) {}, "wirpel", {}, true},
  };
  std::vector<TableLine> table = messageTable();
  std::vector<bool> shown(table.size(), false);
  for (const Screenful& screenful : screenfuls) {
    if (screenful.noLocks && !preloadable) continue;
    ReadmeBoard board;
    screenful.lay(board.root());
    std::vector<std::string> arguments;
    for (const std::string& argument : screenful.arguments) arguments.push_back(replaced(argument, {{"ROOT", board.root().string()}}));
    if (screenful.noLocks) {
      ::setenv("LD_PRELOAD", WIRPEL_OPEN_REFUSALS, 1);
      ::setenv("WIRPEL_NO_LOCKS", "1", 1);
    }
    StartedProgram run(board.root() / screenful.directory, StartedProgram::Console::Terminal, arguments);
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("WIRPEL_NO_LOCKS");
    // A run that asks for a key has shown all it shows once it does; any other, once
    // it has ended.
    const std::string prompt = "Hit any key to return to system";
    while (!run.waitFor(prompt, 1) && run.running()) {
    }
    Screen screen;
    screen.draw(run.output());
    int lineBefore = 0;  // the last row of the line before
    for (const Screen::Line& line : screen.lines()) {
      const std::string text = board.asInReadme(line.text);
      bool found = false;
      for (std::size_t i = 0; i < table.size() && !found; ++i) {
        const bool onItsRow = line.first == table[i].row || (table[i].belowTheLineBefore && line.first == lineBefore + 2);
        if (onItsRow && std::regex_match(text, table[i].pattern)) found = shown[i] = true;
      }
      EXPECT_TRUE(found) << screenful.what << ": row " << line.first << " \"" << text << "\" is not in the README's table";
      lineBefore = line.last;
    }
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!preloadable && table[i].line.starts_with("No lock on")) continue;
    EXPECT_TRUE(shown[i]) << "row " << table[i].row << " \"" << table[i].line << "\": no run showed it there";
  }
}

// The Windows README.TXT and the manual (as Linux and as Windows have it) give the
// same lines on the same rows as the README, a path the README shows as "...", and
// the banner's blanks as " ... ".
TEST(ReadmeMessages, AreTheSameInTheWindowsReadmeAndTheManual) {
  const std::string manual = "groff -man -Tascii -P-c -P-b -P-u -rLL=300n '" + (kSource / "docs/wirpel.1").string() + "'";
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"README.TXT", oneLine(readBytes(kSource / "docs/README.TXT"))},
      {"the manual", oneLine(outputOf(manual))},
      {"the Windows manual", oneLine(outputOf(manual + " -rwindows=1"))}};
  for (const TableLine& line : messageTable()) {
    std::string text = line.line;
    if (const std::size_t path = text.find(" /"); path != std::string::npos) text = text.substr(0, path) + " ...";
    text = "Row " + std::to_string(line.row) + ": " + std::regex_replace(text, std::regex(" {3,}"), " ... ");
    for (const auto& [name, words] : texts) EXPECT_NE(words.find(text), std::string::npos) << name << " lacks " << text;
  }
}

// Each example of "The columns" laid on a row whose other values fit: the value
// named last moves what the table says, by as much, and nothing else moves.
TEST(ReadmeColumns, AreTheBulletinsColumnRule) {
  const std::regex value("(?:the (name|place|speed|calls) `([^`]*)`|an? empty (name|place|speed)|empty (calls))");
  const std::regex distance("(\\d+) columns?(?: (right|left))?");
  int examples = 0;
  for (const std::string& line : sectionFrom("- The columns:")) {
    const std::vector<std::string> row = cells(line);
    if (row.size() != 3 || row[0].starts_with("The row") || row[0].starts_with("---")) continue;
    ++examples;
    CallerRecord record{"06-15-94", "21:08", "JOHN SMITH", "SPRINGFIELD, IL", "2400", "37"};
    std::string last;
    for (auto at = std::sregex_iterator(row[0].begin(), row[0].end(), value); at != std::sregex_iterator(); ++at) {
      const std::smatch& match = *at;
      last = match[1].matched ? match[1].str() : match[3].matched ? match[3].str() : match[4].str();
      Bytes& field = last == "name" ? record.name : last == "place" ? record.fromText : last == "speed" ? record.baud : record.calls;
      field = match[1].matched ? match[2].str() : "";
    }
    ASSERT_FALSE(last.empty()) << line;
    std::smatch how;
    ASSERT_TRUE(std::regex_match(row[2], how, distance)) << line;
    const int by = std::stoi(how[1]) * (how[2] == "left" ? -1 : 1);
    const std::map<std::string, std::string> moving = {{"the rest of the row", "name"}, {"the speed and the calls", "place"},
                                                       {"the calls", "speed"}, {"the end of the calls", "calls"},
                                                       {"nothing", last}};
    ASSERT_EQ(moving.count(row[1]), 1u) << line;
    EXPECT_EQ(moving.at(row[1]), last) << line;
    const ColumnMoves moves = columnMoves(record);
    EXPECT_EQ(moves.name, last == "name" ? by : 0) << line;
    EXPECT_EQ(moves.place, last == "place" ? by : 0) << line;
    EXPECT_EQ(moves.speed, last == "speed" ? by : 0) << line;
    EXPECT_EQ(moves.calls, last == "calls" ? by : 0) << line;
  }
  EXPECT_GT(examples, 0) << "no examples under \"The columns\"";
}

// Each tag of the manual's WARNINGS (a .TP or .TQ paragraph's first line) stands on
// a line of its own where the manual is rendered, its text after it.
TEST(ManualWarnings, EachTagStandsOnItsOwnLine) {
  std::vector<std::string> tags;
  bool inWarnings = false, tagNext = false;
  for (const std::string& line : textLines(readBytes(kSource / "docs/wirpel.1"))) {
    if (line.starts_with(".SH ")) inWarnings = line == ".SH WARNINGS";
    if (!inWarnings) continue;
    if (tagNext) {
      ASSERT_TRUE(line.starts_with(".B ")) << line;
      tags.push_back(replaced(line.substr(3), {{"\\-", "-"}, {"\\fB", ""}, {"\\fR", ""}, {"\\fP", ""}}));
    }
    tagNext = line == ".TP" || line == ".TQ";
  }
  ASSERT_FALSE(tags.empty());
  const std::string rendered =
      outputOf("groff -man -Tascii -P-c -P-b -P-u '" + (kSource / "docs/wirpel.1").string() + "' 2>&1");
  const std::vector<std::string> lines = textLines(rendered);
  for (const std::string& tag : tags)
    EXPECT_NE(std::find(lines.begin(), lines.end(), "       " + tag), lines.end()) << tag;
}

}  // namespace
}  // namespace wirpel::testing
