#pragma once
// The README read as a sysop reads it: a board's recipe, its code blocks, and the
// command lines in them.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace wirpel::testing {

inline std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The recipe for `board` in the README `readme`: from the line that begins with its name in bold
// to the next board's, or the next heading.
inline std::vector<std::string> recipeIn(const std::string& readme, const std::string& board) {
  std::vector<std::string> found;
  bool in = false;
  for (const std::string& line : textLines(readme)) {
    if (line.starts_with("**") || line.starts_with("#")) in = line.starts_with("**" + board + "**");
    if (in) found.push_back(line);
  }
  EXPECT_FALSE(found.empty()) << "no recipe for " << board << " in the README";
  return found;
}

// The first group of the first line of `lines` that `pattern` matches whole.
inline std::string firstMatch(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex expression(pattern);
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, expression)) return match[1];
  }
  ADD_FAILURE() << "no line of the recipe matches " << pattern;
  return "";
}

// The lines of the code block of `lines` that begins with a line matching `first`,
// up to the end of the block (a line indented less than that first line).
inline std::vector<std::string> block(const std::vector<std::string>& lines, const std::string& first) {
  const std::regex expression(first);
  std::vector<std::string> found;
  std::size_t indent = 0;
  for (const std::string& line : lines) {
    if (found.empty()) {
      if (!std::regex_match(line, expression)) continue;
      indent = line.find_first_not_of(' ');
    } else if (line.size() < indent || line.find_first_not_of(' ') < indent) {
      break;
    }
    found.push_back(line.substr(indent));
  }
  EXPECT_FALSE(found.empty()) << "no code block begins with " << first;
  return found;
}

// The strings in double quotes of `text`, in order, as they are written (a
// backslash escapes the character after it, a quote too, and stays).
inline std::vector<std::string> quotedStrings(const std::string& text) {
  std::vector<std::string> words;
  const std::regex word(R"re("((?:[^"\\]|\\.)*)")re");
  for (auto at = std::sregex_iterator(text.begin(), text.end(), word); at != std::sregex_iterator(); ++at)
    words.push_back((*at)[1]);
  return words;
}

inline std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [from, to] : values)
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
  return text;
}

// Text with every run of blanks and line ends made one blank.
inline std::string oneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (!blank) line += c;
    else if (!line.empty() && line.back() != ' ') line += ' ';
  }
  return line;
}

// The command lines of the README's recipes for Windows: the spans in backticks
// and the lines of code blocks that start the program or its batch file.
inline std::vector<std::string> windowsCommands(const std::string& readme) {
  std::vector<std::string> commands;
  for (const char* board : {"Synchronet", "WWIV 5", "Mystic", "Renegade"}) {
    std::string text;
    for (const std::string& line : recipeIn(readme, board)) {
      if (line.starts_with("    ") && line.find("wirpel.exe --door") != std::string::npos) commands.push_back(oneLine(line).substr(1));
      text += line + "\n";
    }
    const std::regex span("`([^`]*)`");
    for (auto at = std::sregex_iterator(text.begin(), text.end(), span); at != std::sregex_iterator(); ++at) {
      const std::string command = oneLine((*at)[1]);
      if (command.find("wirpel.exe --door") != std::string::npos || command.find("logon.bat %I") != std::string::npos)
        commands.push_back(command);
    }
  }
  return commands;
}

}  // namespace wirpel::testing
