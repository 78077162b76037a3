// What the README and the manual say, held to the program and to how they render:
// the columns' examples to the bulletin's column rule, the manual's tags.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>

#include "bulletin/bulletin_text.h"
#include "e2e/readme.h"
#include "e2e/disk.h"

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
