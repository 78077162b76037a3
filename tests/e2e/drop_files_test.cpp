// The drop files the boards in use write, each under the name its board gives it,
// through real runs: what the list records from each, and what the bulletins then show.
#include <gtest/gtest.h>

#include <functional>

#include "bulletin/bulletin_text.h"
#include "e2e/program.h"
#include "support/board.h"
#include "support/bytes.h"

namespace wirpel::testing {
namespace {

const fs::path kFixtures = WIRPEL_DOOR_FIXTURES;

// What `--check` says of a file besides its plan.
enum class Warns { Nothing, PlaceWithoutComma, ShiftedLines };

// One row gives both the input and what is expected of it: the fixture is copied under the board's
// name, and the record and the warnings are compared with what the program makes of it.
struct BoardFile {
  std::string fixture;  // in tests/fixtures/doorsys
  std::string boardName;  // the name the board writes it under
  CallerRecord recorded;  // date and time aside
  // ShiftedLines stands for both warnings, the one on the place and the one on the calls;
  // PlaceWithoutComma for the first alone.
  Warns warns = Warns::Nothing;
};
void PrintTo(const BoardFile& file, std::ostream* out) { *out << file.fixture; }

// Date and time stay empty, so the result equals a real record only after withoutStamp has cleared
// that record's own.
CallerRecord caller(std::string name, std::string place, std::string baud, std::string calls) {
  return CallerRecord{"", "", std::move(name), std::move(place), std::move(baud), std::move(calls)};
}

// These three must stand above kBoardFiles: objects of one file are initialised from top to
// bottom, and the table copies them.
const CallerRecord kJohn = caller("John Smith", "Springfield, IL", "38400", "37");
const CallerRecord kJane = caller("Jane Sysop", "Springfield, IL", "38400", "1204");
const CallerRecord kRoe = caller("Jane Roe", "Portland, OR", "38400", "1");

// The values are spelled as the list must hold them, down to case and blanks: "Springfield, Il"
// and "Springfield, IL" are different results. In the last row the name is a city and the calls
// are a date, which is why it expects both warnings.
const std::vector<BoardFile> kBoardFiles = {
    {"enigma-typical.sys", "DOOR.SYS", caller("JOHN SMITH", "SPRINGFIELD, IL", "57600", "37")},
    {"enigma-sysop.sys", "DOOR.SYS", caller("Jane Sysop", "Springfield, IL", "57600", "1204")},
    {"enigma-newuser.sys", "DOOR.SYS", caller("JANE ROE", "Anywhere, ", "57600", "1"), Warns::PlaceWithoutComma},
    {"synchronet-typical.sys", "DOOR.SYS", caller("John Smith", "Springfield, Il", "38400", "37")},
    {"synchronet-sysop.sys", "DOOR.SYS", kJane},
    {"synchronet-newuser.sys", "DOOR.SYS", caller("Jane Roe", "Portland, Or", "38400", "1")},
    {"synchronet-gap31.sys", "DOOR.SYS", caller("John Smith", "Springfield, Il", "38400", "37")},
    {"synchronet-native-lf.sys", "DOOR.SYS", caller("John Smith", "Springfield, Il", "38400", "37")},
    {"wwiv-typical.sys", "door.sys", kJohn},
    {"wwiv-local-sysop.sys", "door.sys", kJane},
    {"wwiv-newuser.sys", "door.sys", kRoe},
    {"wwiv-nocitystate.sys", "door.sys", caller("John Smith", ", ", "38400", "37")},
    {"wwiv-linux-lf.sys", "door.sys", kJohn},
    {"mystic-typical.sys", "DOOR.SYS", kJohn},
    {"mystic-local-sysop.sys", "DOOR.SYS", kJane},
    {"mystic-newuser.sys", "DOOR.SYS", kRoe},
    {"talisman-typical.sys", "door.sys", kJohn},
    {"talisman-newuser.sys", "door.sys", kRoe},
    {"renegade-modem-2400.sys", "DOOR.SYS", caller("John Smith", "Springfield, IL", "2400", "37")},
    {"renegade-local-sysop.sys", "DOOR.SYS", caller("Jane Sysop", "Springfield, IL", "0", "1204")},
    {"vision3-typical.sys", "DOOR.SYS", kJohn},
    {"vision3-group.sys", "DOOR.SYS", caller("John Smith", "ACiD Productions, ", "38400", "37"),
     Warns::PlaceWithoutComma},
    {"icyboard-typical.sys", "DOOR.SYS", caller("SPRINGFIELD", "217-555-0137, ", "57600", "12/20/26"),
     Warns::ShiftedLines},
};

// A board whose sysop is in none of the files, with the drop file under its name.
struct FixtureBoard {
  // The default sysop matches no caller in the table, so each call is recorded; a test that passes
  // the caller's own name expects no record. Making bulls also makes home, which copy_file needs,
  // since it creates no directories.
  explicit FixtureBoard(const BoardFile& file, const std::string& sysop = "Nobody Here") {
    fs::create_directories(home / "bulls");
    writeBytes(home / "WIRPEL.CFG", config("bulls", "N", "Night Owl BBS", sysop));
    fs::copy_file(kFixtures / file.fixture, home / file.boardName);
  }
  // Declared before home, whose initialiser asks the tree for its root.
  TempTree tree;
  fs::path home = tree.root() / "node1";
};

// Works on a copy: the test still needs the stamps of the original records to build the bulletin
// rows it expects.
CallerRecord withoutStamp(CallerRecord record) {
  record.date.clear();
  record.time.clear();
  return record;
}

class BoardsOwnFiles : public ::testing::TestWithParam<BoardFile> {};

TEST_P(BoardsOwnFiles, RecordTheCallerAndShowThemInTheBulletins) {
  const BoardFile& file = GetParam();
  FixtureBoard board(file);

  // The check runs before any list exists. Had it recorded the caller itself, the count of two
  // records further down would come out as three.
  const ProgramRun check = runProgram(board.home, RunOptions{{}, -1, false, {"--check"}});
  EXPECT_EQ(check.exitCode, 0) << check.output;
  // Warnings are allowed here, problems are not: even the file with shifted lines must pass with
  // exit code 0.
  EXPECT_EQ(check.output.find("Problem:"), std::string::npos) << check.output;
  const bool placeWarning = check.output.find("has no comma") != std::string::npos;
  const bool callsWarning = check.output.find("are not a whole number") != std::string::npos;
  // A row with "12/20/26" as its calls must give both warnings, "Anywhere, " only the first, and
  // the bare ", " of wwiv-nocitystate none.
  EXPECT_EQ(placeWarning, file.warns != Warns::Nothing) << check.output;
  EXPECT_EQ(callsWarning, file.warns == Warns::ShiftedLines) << check.output;

  // Two runs are needed because the bulletins are expected to leave out the call being made: after
  // the second run the list holds two records, but the bulletins show one row, records[0].
  for (int run = 1; run <= 2; ++run) {
    const ProgramRun made = runProgram(board.home);
    EXPECT_EQ(made.exitCode, 0);
    // Without its first letter the word matches both "Error" and "error".
    EXPECT_EQ(made.output.find("rror"), std::string::npos) << made.output;
  }
  const std::vector<CallerRecord> records = recordsIn(board.home / "WIRPEL.DAT");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(withoutStamp(records[1]), file.recorded);
  EXPECT_EQ(withoutStamp(records[0]), file.recorded);
  // The second run's bulletins show the first call through the row rules.
  EXPECT_BYTES(readBytes(board.home / "bulls/WIRPEL.ANS"),
               ansiHeader("Night Owl BBS") + ansiRow(records[0]) + Bytes(kEndMarkerLine));
  EXPECT_BYTES(readBytes(board.home / "bulls/WIRPEL.ASC"),
               plainHeader("Night Owl BBS") + plainRow(records[0]) + Bytes(kEndMarkerLine));
  // A baud of "0" must be shown as a local call, not as a speed.
  if (file.recorded.baud == "0") {
    EXPECT_NE(readBytes(board.home / "bulls/WIRPEL.ASC").find("Local"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BoardsOwnFiles, ::testing::ValuesIn(kBoardFiles),
                         [](const ::testing::TestParamInfo<BoardFile>& info) {
                           // A test name may hold only letters, digits and underscores, so
                           // "enigma-typical.sys" becomes "enigma_typical". The fixtures must
                           // still differ after this, since names within a suite must be unique.
                           std::string name = info.param.fixture.substr(0, info.param.fixture.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The sysop's own files change nothing where their calls are not recorded.
TEST(BoardsOwnFiles, TheSysopsOwnFilesChangeNothing) {
  for (const BoardFile& file : kBoardFiles) {
    if (file.recorded.name != "Jane Sysop") continue;
    FixtureBoard board(file, "Jane Sysop");
    const ProgramRun run = runProgram(board.home);
    EXPECT_EQ(run.exitCode, 0) << file.fixture;
    // The list must not even be created empty, and the bulletin directory must stay as it was
    // made.
    EXPECT_FALSE(fs::exists(board.home / "WIRPEL.DAT")) << file.fixture;
    EXPECT_TRUE(fs::is_empty(board.home / "bulls")) << file.fixture;
  }
}

// What the boards' files do not show: lines left empty or blank, and a lone LF
// inside line 11 of a CR LF file, which is dropped as it is everywhere in such a file.
TEST(BoardsOwnFiles, EmptyLinesAreEmptyValues) {
  struct Case {
    std::string door;
    CallerRecord recorded;
  };
  std::string blankNode = doorSys("JOHN SMITH", "SPRINGFIELD, IL", "38400");
  // The match begins at the CR LF that ends the line before, so adding 2 lands on the "1" itself.
  // Two blanks take the place of that one byte and the line ends stay, so no later line moves up
  // or down.
  blankNode.replace(blankNode.find("\r\n1\r\n") + 2, 1, "  ");  // line 4, the node
  const std::vector<Case> cases = {
      {doorSys("JOHN SMITH", "SPRINGFIELD, IL", ""), caller("JOHN SMITH", "SPRINGFIELD, IL", "", "37")},
      {doorSys("JOHN SMITH", "SPRINGFIELD, IL", "38400", " "), caller("JOHN SMITH", "SPRINGFIELD, IL", "38400", "")},
      {doorSys("JOHN SMITH", "Springfield, "), caller("JOHN SMITH", "Springfield, ", "2400", "37")},
      {doorSys("JOHN SMITH", "SPRING\nFIELD, IL"), caller("JOHN SMITH", "SPRINGFIELD, IL", "2400", "37")},
      {blankNode, caller("JOHN SMITH", "SPRINGFIELD, IL", "38400", "37")},
  };
  for (const Case& c : cases) {
    // The fixture only serves to build the board: its DOOR.SYS is overwritten with the case's
    // bytes on the next line.
    FixtureBoard board({"enigma-typical.sys", "DOOR.SYS", {}});
    writeBytes(board.home / "DOOR.SYS", c.door);
    const ProgramRun check = runProgram(board.home, RunOptions{{}, -1, false, {"--check"}});
    EXPECT_EQ(check.exitCode, 0) << escaped(c.door) << check.output;
    for (int run = 1; run <= 2; ++run) EXPECT_EQ(runProgram(board.home).exitCode, 0);
    const std::vector<CallerRecord> records = recordsIn(board.home / "WIRPEL.DAT");
    ASSERT_EQ(records.size(), 2u) << escaped(c.door);
    EXPECT_EQ(withoutStamp(records[1]), c.recorded) << escaped(c.door);
  }
}

// The boards' own files with one line ended otherwise: a stray CR on line 20, or
// line 12 ended with CR LF, in a file of LF line ends; an LF alone ending line 30 of
// a file of CR LF line ends. Each is read by the line ends most of its lines use,
// so the caller is recorded as from the board's file, and --check says which line
// differs.
TEST(BoardsOwnFiles, OneLineEndedOtherwiseChangesNothing) {
  struct Edit {
    const char* what;
    bool lfFile;  // made to a file of LF line ends
    std::function<std::string(const std::string&)> apply;
    std::string warning;
  };
  // The byte offset of the start of line `line` (from 1) of `door`.
  const auto lineStart = [](const std::string& door, int line) {
    std::size_t at = 0;
    for (int k = 1; k < line; ++k) at = door.find('\n', at) + 1;
    return at;
  };
  const std::vector<Edit> edits = {
      {"a CR inside line 20", true,
       [&](std::string door) { return door.insert(lineStart(door, 20) + 1, "\r"); },
       "warning: the drop file mixes line ends: line 20 holds a CR, the others end with LF alone; its lines are read at "
       "each LF and every CR is dropped. Have the board end every line alike."},
      {"line 12 ended with CR LF", true,
       [&](std::string door) { return door.insert(lineStart(door, 13) - 1, "\r"); },
       "warning: the drop file mixes line ends: line 12 holds a CR, the others end with LF alone; its lines are read at "
       "each LF and every CR is dropped. Have the board end every line alike."},
      {"line 30 ended with LF alone", false,
       [&](std::string door) { return door.erase(lineStart(door, 31) - 2, 1); },
       "warning: the drop file mixes line ends: line 30 ends with LF alone, the others with CR LF; its lines are read at "
       "each CR, so that from line 30 on the values come from the wrong lines. Have the board end every line alike."},
  };
  for (const BoardFile& file : kBoardFiles) {
    const std::string door = readBytes(kFixtures / file.fixture);
    const bool lfFile = door.find('\r') == std::string::npos;
    for (const Edit& edit : edits) {
      if (edit.lfFile != lfFile) continue;
      const std::string what = file.fixture + ", " + edit.what;
      FixtureBoard board(file);
      writeBytes(board.home / file.boardName, edit.apply(door));
      const ProgramRun check = runProgram(board.home, RunOptions{{}, -1, false, {"--check"}});
      EXPECT_EQ(check.exitCode, 0) << what << "\n" << check.output;
      EXPECT_EQ(check.output.find("Problem:"), std::string::npos) << what << "\n" << check.output;
      EXPECT_NE(check.output.find(edit.warning + "\n"), std::string::npos) << what << "\n" << check.output;
      for (int run = 1; run <= 2; ++run) EXPECT_EQ(runProgram(board.home).exitCode, 0) << what;
      const std::vector<CallerRecord> records = recordsIn(board.home / "WIRPEL.DAT");
      ASSERT_EQ(records.size(), 2u) << what;
      EXPECT_EQ(withoutStamp(records[1]), file.recorded) << what;
    }
  }
}

// WIRPEL.CFG in CP437, in UTF-8, and in UTF-8 with a byte order mark, against drop
// files in each: the sysop's calls change nothing, another caller is recorded in
// CP437, and the bulletins and --check show the board's name as CP437 has it.
TEST(BoardsOwnFiles, TheConfigurationAndTheDropFileMayEachBeInEitherEncoding) {
  struct Encoding {
    const char* what;
    std::string (*text)(const std::string& utf8);  // a file written in UTF-8, in this encoding
  };
  const auto toCp437 = [](const std::string& utf8) { return std::string(cp437FromUtf8(utf8)); };
  const std::vector<Encoding> encodings = {
      {"CP437", +[](const std::string& utf8) { return std::string(cp437FromUtf8(utf8)); }},
      {"UTF-8", +[](const std::string& utf8) { return utf8; }},
      {"UTF-8 with a byte order mark", +[](const std::string& utf8) { return "\xef\xbb\xbf" + utf8; }},
  };
  const std::string sysop = "J\xc3\xbcrgen M\xc3\xbcller", board = "Eule K\xc3\xb6ln BBS";
  const std::string caller = "Zo\xc3\xab \xc3\x96zt\xc3\xbcrk", place = "K\xc3\xb6ln, NRW";
  for (const Encoding& configured : encodings) {
    for (const Encoding& written : encodings) {
      const std::string what = std::string("WIRPEL.CFG in ") + configured.what + ", DOOR.SYS in " + written.what;
      FixtureBoard home({"enigma-typical.sys", "DOOR.SYS", {}});
      writeBytes(home.home / "WIRPEL.CFG", configured.text(config("bulls", "N", board, sysop)));
      writeBytes(home.home / "DOOR.SYS", written.text(doorSys(sysop, "Springfield, IL")));
      EXPECT_EQ(runProgram(home.home).exitCode, 0) << what;
      EXPECT_FALSE(fs::exists(home.home / "WIRPEL.DAT")) << what << ": the sysop's call was recorded";

      writeBytes(home.home / "DOOR.SYS", written.text(doorSys(caller, place)));
      const ProgramRun check = runProgram(home.home, RunOptions{{"LC_ALL=C.UTF-8"}, -1, false, {"--check"}});
      EXPECT_EQ(check.exitCode, 0) << what << "\n" << check.output;
      EXPECT_NE(check.output.find("sysop \"" + sysop + "\", the sysop's calls not recorded, bulletins in \"bulls\", board \"" +
                                  board + "\"\n"),
                std::string::npos)
          << what << "\n" << check.output;
      EXPECT_NE(check.output.find("caller \"" + caller + "\" from \"" + place + "\""), std::string::npos)
          << what << "\n" << check.output;
      for (int run = 1; run <= 2; ++run) EXPECT_EQ(runProgram(home.home).exitCode, 0) << what;
      const std::vector<CallerRecord> records = recordsIn(home.home / "WIRPEL.DAT");
      ASSERT_EQ(records.size(), 2u) << what;
      EXPECT_EQ(withoutStamp(records[1]), (CallerRecord{"", "", toCp437(caller), toCp437(place), "2400", "37"})) << what;
      EXPECT_BYTES(readBytes(home.home / "bulls/WIRPEL.ANS"),
                   ansiHeader(toCp437(board)) + ansiRow(records[0]) + Bytes(kEndMarkerLine));
    }
  }
}

}  // namespace
}  // namespace wirpel::testing
