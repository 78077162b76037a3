// The real program, run as the board runs it, in temporary board directories.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "bulletin/bulletin_text.h"
#include "e2e/program.h"
#include "platform/platform.h"
#include "support/board.h"
#include "support/bytes.h"

namespace wirpel::testing {
namespace {

// Builds the exact bytes a bulletin must have: header, one row a record in the order given, end
// marker line. The board name in the header is fixed here, so the result matches only boards whose
// configuration carries the same name.
Bytes bulletinFor(const std::vector<CallerRecord>& records, bool ansi) {
  Bytes bytes = ansi ? ansiHeader("Night Owl BBS") : plainHeader("Night Owl BBS");
  for (const CallerRecord& record : records) bytes += ansi ? ansiRow(record) : plainRow(record);
  return bytes + Bytes(kEndMarkerLine);
}

// A board directory ready for a run except for its drop file. It sits one level below the
// temporary root, so a test can put shared or node directories beside it without their showing up
// in a listing of `home`.
struct Board {
  Board() {
    writeBytes(home / "WIRPEL.CFG", config("bulls"));
    fs::create_directories(home / "bulls");
  }
  // Plays one whole call: overwrites the drop file, then runs the program to its end. DOOR.SYS
  // stays behind afterwards, so a later run without a new drop file sees the same caller again.
  void call(const std::string& name, const std::string& calls = "12") {
    writeBytes(home / "DOOR.SYS", doorSys(name, "SPRINGFIELD, IL", "38400", calls));
    const ProgramRun run = runProgram(home);
    EXPECT_EQ(run.exitCode, 0) << name;
  }
  // Must stay declared before `home`, whose initializer reads its root; members are initialized in
  // the order of declaration.
  TempTree tree;
  fs::path home = tree.root() / "node1";
};

TEST(Program, BuildsTheListAndBulletinsOverManyCallers) {
  Board board;
  board.call("CALLER 0");
  const std::string first = readBytes(board.home / "WIRPEL.DAT");
  EXPECT_TRUE(first.starts_with(" ")) << escaped(first);
  EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").size(), 1u);
  // The pair of iterators copies the directory's entries into a vector. With a single entry
  // expected, no sorting is needed here, unlike the listing at the end of this test.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(board.home / "bulls"), fs::directory_iterator()),
            std::vector<fs::path>{board.home / "bulls/WIRPEL.LCK"});  // no bulletin yet, only the lock

  // Refreshed ahead of each call, so after the loop it holds the list as CALLER 20 found it. The
  // bulletins are compared with this and not with `after`: they show the callers before the
  // current one.
  std::vector<CallerRecord> before;
  for (int i = 1; i <= 20; ++i) {
    before = recordsIn(board.home / "WIRPEL.DAT");
    board.call("CALLER " + std::to_string(i), i == 20 ? "1" : "12");
  }
  const std::vector<CallerRecord> after = recordsIn(board.home / "WIRPEL.DAT");
  // Has to be an ASSERT: the loop below indexes 15 elements and would read past the end of a
  // shorter list.
  ASSERT_EQ(after.size(), 15u);
  // With CALLER 0 there were 21 calls and the newest 15 remain, so index 0 is CALLER 6 and index
  // 14 is CALLER 20.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(after[i].name, "CALLER " + std::to_string(i + 6));
  EXPECT_BYTES(readBytes(board.home / "bulls/WIRPEL.ANS"), bulletinFor(before, true));
  EXPECT_BYTES(readBytes(board.home / "bulls/WIRPEL.ASC"), bulletinFor(before, false));
  Bytes rewritten;  // a rotated list holds its records and nothing else
  for (const CallerRecord& record : after) rewritten += recordBytes(record);
  EXPECT_BYTES(readBytes(board.home / "WIRPEL.DAT"), rewritten);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(board.home)) names.push_back(entry.path().filename());
  // A directory is listed in no particular order. The comparison is with the full set of names, so
  // a leftover temporary file would fail it, while the lock file is expected to stay.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DOOR.SYS", "WIRPEL.CFG", "WIRPEL.DAT", "WIRPEL.LCK", "bulls"}));
}

TEST(Program, StampsCallsWithTheLocalClock) {
  // The path is that of an x86-64 Linux multiarch system; where the library lies elsewhere the
  // test is skipped, not failed.
  const char* preload = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (!fs::exists(preload)) GTEST_SKIP() << "libfaketime is not installed";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime must come before libfaketime";
#endif
  // Where the program runs through an emulator, the clock the emulator reads is set,
  // which the program then reads through it: past 2038 and 2106 on 32-bit builds too.
  const std::pair<const char*, const char*> clocks[] = {
      {"1999-12-31 21:07:30", "12-31-99\r\n21:07"},
      {"2040-07-04 12:34:00", "07-04-40\r\n12:34"},
      {"2106-02-08 00:00:00", "02-08-06\r\n00:00"},
  };
  // The stamp drops the seconds and keeps two digits of the year, so 2106 gives "06". The last two
  // dates lie past the ends of signed and unsigned 32-bit seconds since 1970, in January 2038 and
  // on 7 February 2106.
  for (const auto& [clock, stamp] : clocks) {
    // A new board for each clock, so the list holds just this one record and can be compared
    // whole.
    Board board;
    writeBytes(board.home / "DOOR.SYS", doorSys());
    // The "@" makes the faked clock start at the given time and run on from there, so the run must
    // get to its stamp before the minute changes: 30 seconds for the first clock, a full minute
    // for the others. TZ=UTC keeps the host's time zone out of the local time.
    const ProgramRun run =
        runProgram(board.home, {std::string("LD_PRELOAD=") + preload, std::string("FAKETIME=@") + clock, "TZ=UTC"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_BYTES(readBytes(board.home / "WIRPEL.DAT"),
                 " " + std::string(stamp) + "\r\nJOHN SMITH\r\nSPRINGFIELD, IL\r\n2400\r\n37\r\n")
        << clock;
  }
}

// The directory has a drop file but no WIRPEL.CFG. Even this failure ends with exit code 0, and
// since the output is a pipe the text is compared whole, which leaves no room for escape
// sequences.
TEST(Program, TellsWhatIsMissingInPlainLinesWithoutATerminal) {
  TempTree tree;
  writeBytes(tree.root() / "DOOR.SYS", doorSys());
  const ProgramRun run = runProgram(tree.root());
  EXPECT_EQ(run.exitCode, 0);
  // Both banner lines are 78 columns wide, the first as 6 + 45 + 27. The path is made canonical
  // because the message is expected to name the file with symbolic links resolved, which matters
  // where /tmp is itself a link.
  EXPECT_EQ(run.output, "Wirpel" + std::string(45, ' ') + "Public Release Version 3.00\n" +
                            "Last callers bulletins for your board.          Thanks for using this program!\n"
                            "Error opening file WIRPEL.CFG.\nPlease refer to WIRPEL.DOC for details.\n"
                            "Execution halted!\nFile not found (error 53) while opening " +
                            (fs::canonical(tree.root()) / "WIRPEL.CFG").string() + "\n");
}

TEST(Program, ShowsNoControlByteReadFromAFile) {
  Board board;
  writeBytes(board.home / "WIRPEL.DAT", listOf(2));
  writeBytes(board.home / "DOOR.SYS", doorSys());
  // The bulletin directory's name is quoted and carries ESC, BEL, CR, LF, DEL and a high byte. No
  // such directory exists, so the program has to show the name in a message.
  writeBytes(board.home / "WIRPEL.CFG",
             crlfLines({"Jane Sysop", "N", "\"gone\x1b[2J\x07\r\n\x7f\x94\"", "Night Owl BBS"}));
  const ProgramRun run = runProgram(board.home);
  EXPECT_EQ(run.exitCode, 0);
  // Control bytes appear in caret notation, the byte with bit 0x40 flipped: 0x1b becomes "^["
  // (0x5b) and 0x7f becomes "^?" (0x3f). The byte 0x94 is no control byte in CP437 and comes
  // through unchanged.
  EXPECT_NE(run.output.find("gone^[[2J^G^M^J^?\x94\n"), std::string::npos) << escaped(run.output);
  // The cast matters where char is signed: 0x94 would be negative there and fail the comparison
  // with 0x20.
  for (const char byte : run.output)
    EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << escaped(run.output);
}

// The files of a board directory with their bytes.
std::map<std::string, std::string> filesIn(const fs::path& directory) {
  // Keyed by path in a sorted map, so two snapshots compare equal whatever order the directory is
  // walked in. Empty directories and file times do not count.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    if (entry.is_regular_file()) files[entry.path().string()] = readBytes(entry.path());
  return files;
}

TEST(Program, OptionsTouchNoFileAndOtherArgumentsAreIgnored) {
  Board board;
  board.call("CALLER 1");
  board.call("CALLER 2");
  // Taken after two calls, so that the snapshot has a list and bulletins in it that an option
  // could damage.
  const auto before = filesIn(board.home);
  for (const char* option : {"--help", "--version", "--check"}) {
    const ProgramRun run = runProgram(board.home, RunOptions{{}, -1, false, {option}});
    EXPECT_EQ(run.exitCode, 0) << option << "\n" << run.output;
    EXPECT_EQ(filesIn(board.home), before) << option;
  }
  EXPECT_EQ(runProgram(board.home, RunOptions{{}, -1, false, {"--version"}}).output, "wirpel 3.00\n");
  EXPECT_NE(runProgram(board.home, RunOptions{{}, -1, false, {"--check"}}).output.find("A run would succeed."),
            std::string::npos);

  // A board that passes the node number runs as usual.
  EXPECT_EQ(runProgram(board.home, RunOptions{{}, -1, false, {"3"}}).exitCode, 0);
  // The two calls made two records; the run with "3" found CALLER 2's drop file still in place and
  // added a third.
  EXPECT_EQ(recordsIn(board.home / "WIRPEL.DAT").size(), 3u);

  // Without the bulletin directory that the configuration names, --check has to report failure
  // through its exit code.
  fs::remove_all(board.home / "bulls");
  const ProgramRun check = runProgram(board.home, RunOptions{{}, -1, false, {"--check"}});
  EXPECT_EQ(check.exitCode, 1) << check.output;
}

// An option the program does not know, or --door without a path, is a usage error:
// nothing is read or written, and a board's node number is no option.
TEST(Program, UnknownOptionsRunNothing) {
  Board board;
  board.call("CALLER 1");
  board.call("CALLER 2");
  const auto before = filesIn(board.home);
  const std::string list = readBytes(board.home / "WIRPEL.DAT");
  // The near misses count as unknown too: the wrong case ("-v" for "-V", "--CHECK"), a value on an
  // option that takes none ("--check=1") and a bare "--". "--door" comes last on its command line,
  // so it has no path.
  for (const char* option : {"-v", "--CHECK", "--check=1", "--bogus", "--", "--door"}) {
    const ProgramRun run = runProgram(board.home, RunOptions{{}, -1, false, {option}});
    EXPECT_EQ(run.exitCode, 2) << option << "\n" << run.output;
    EXPECT_NE(run.output.find("Usage: wirpel"), std::string::npos) << option << "\n" << run.output;
    EXPECT_EQ(filesIn(board.home), before) << option;
    EXPECT_EQ(readBytes(board.home / "WIRPEL.DAT"), list) << option;
  }
  for (const char* option : {"-h", "-?"})
    EXPECT_EQ(runProgram(board.home, RunOptions{{}, -1, false, {option}}).exitCode, 0) << option;
  EXPECT_EQ(runProgram(board.home, RunOptions{{}, -1, false, {"-V"}}).output, "wirpel 3.00\n");
}

// --show on the real console: UTF-8 where the locale says so, CP437 bytes where not.
TEST(Program, ShowsTheBulletinInTheLocalesCharacterSet) {
  Board board;
  board.call("CALLER 1");
  board.call("CALLER 2");
  const ProgramRun utf8 = runProgram(board.home, RunOptions{{"LC_ALL=C.UTF-8"}, -1, false, {"--show"}});
  EXPECT_EQ(utf8.exitCode, 0);
  // U+2554 and U+2550 are the double-line corner and bar, so finding them in UTF-8 shows that the
  // box characters were converted from CP437.
  EXPECT_NE(utf8.output.find("\u2554\u2550\u2550"), std::string::npos) << utf8.output;
  EXPECT_NE(utf8.output.find("CALLER 1"), std::string::npos);
  const ProgramRun bytes = runProgram(board.home, RunOptions{{"LC_ALL=C"}, -1, false, {"--show", "ans"}});
  const std::string ansi = readBytes(board.home / "bulls/WIRPEL.ANS");
  // What is shown is the file without its last three bytes; everything before them must match
  // exactly.
  EXPECT_EQ(bytes.output, ansi.substr(0, ansi.size() - 3));
  // As a board sends it down the caller's line: the CP437 bytes in any locale.
  const std::string plain = readBytes(board.home / "bulls/WIRPEL.ASC");
  for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
    const ProgramRun raw = runProgram(board.home, RunOptions{{locale}, -1, false, {"--show", "raw"}});
    EXPECT_EQ(raw.exitCode, 0) << locale;
    EXPECT_EQ(raw.output, ansi.substr(0, ansi.size() - 3)) << locale;
    // The form may be joined with "=" and is taken in capitals, although option names themselves
    // must match in case.
    EXPECT_EQ(runProgram(board.home, RunOptions{{locale}, -1, false, {"--show=RAW-ASC"}}).output,
              plain.substr(0, plain.size() - 3))
        << locale;
  }
}

// Before the first bulletin, --show raw writes nothing for the caller to see and
// the logon event goes on; --show tells the sysop why there is none.
TEST(Program, ShowsACallerNothingBeforeTheFirstBulletin) {
  // One call only: it makes the list but no bulletin, which is the state this test needs.
  Board board;
  board.call("CALLER 1");
  for (const char* form : {"raw", "raw-asc"}) {
    const ProgramRun raw = runProgram(board.home, RunOptions{{"LC_ALL=C.UTF-8"}, -1, false, {"--show", form}});
    EXPECT_EQ(raw.exitCode, 0) << form;
    EXPECT_EQ(raw.output, "") << form;
  }
  const ProgramRun shown = runProgram(board.home, RunOptions{{}, -1, false, {"--show"}});
  EXPECT_EQ(shown.exitCode, 1);
  EXPECT_EQ(shown.output, "no bulletin yet: the first call only makes the list\n");
}

// --show json as a JSON reader takes it: python3's json.tool accepts it for each
// kind of list, and a reader gets back when each caller called, the speed and the
// calls as numbers where they are digits, and the local logon as such.
TEST(Program, ShowsTheListAsJsonThatAJsonReaderTakes) {
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs python3 (CI installs it)";
  struct ListCase {
    const char* what;
    // No value means that WIRPEL.DAT is not written at all; an empty vector writes a file of zero
    // bytes. The JSON tells them apart: "updated" is null for the first and a time for the second.
    std::optional<std::vector<CallerRecord>> records;
    std::string readBack;  // a line a caller: when, speed, local, calls, city, state
  };
  // The records probe the conversions: year 26 reads as 2026 but 99 as 1999, CP437 0x94 becomes
  // "ö", speed "L" gives no speed and local true, "0012" becomes the number 12 while "1 234" stays
  // text, and the impossible date and time 00-00-00 25:61 give null.
  const std::vector<ListCase> cases = {
      {"no list", std::nullopt, "updated None\n"},
      {"an empty list", std::vector<CallerRecord>{}, "updated True\n"},
      {"odd names",
       std::vector<CallerRecord>{{"12-24-26", "04:32", "A \"Q\" \\ \x84\x01\x1b[2J\x7f", "K\x94ln, ", "2400", "37"},
                                 {"01-02-99", "23:59", "\xe1\xff\x80 \\\"", "Berlin, ", "9600", "2"}},
       "updated True\n2026-12-24T04:32:00 2400 False 37 'K\u00f6ln' ''\n"
       "1999-01-02T23:59:00 9600 False 2 'Berlin' ''\n"},
      {"speeds, calls and dates",
       std::vector<CallerRecord>{{"12-24-26", "04:32", "LOCAL SYSOP", "Here, ST", "L", "1 234"},
                                 {"06-15-94", "21:08", "FAST CALLER", "Dallas, TX", "115200", "0012"},
                                 {"00-00-00", "25:61", "NO DATE", "Nowhere, XX", "ISDN", "x"}},
       "updated True\n2026-12-24T04:32:00 None True '1 234' 'Here' 'ST'\n"
       "1994-06-15T21:08:00 115200 False 12 'Dallas' 'TX'\nNone 'ISDN' False 'x' 'Nowhere' 'XX'\n"},
  };
  // Strings go through repr() so that their quotes show the type: 37 is a number, '37' would be
  // text. An "updated" time must have 25 characters with the sign of its UTC offset at index 19,
  // as in 2026-12-24T04:32:00+01:00.
  const std::string reader =
      "import json, sys\n"
      "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "print('updated', None if d['updated'] is None else d['updated'][19] in '+-' and len(d['updated']) == 25)\n"
      "for c in d['callers']:\n"
      "    print(c['when'], repr(c['speed']) if isinstance(c['speed'], str) else c['speed'], c['local'],\n"
      "          repr(c['calls']) if isinstance(c['calls'], str) else c['calls'], repr(c['city']), repr(c['state']))\n";
  for (const ListCase& c : cases) {
    Board board;
    if (c.records) {
      Bytes list;
      for (const CallerRecord& record : *c.records) list += recordBytes(record);
      writeBytes(board.home / "WIRPEL.DAT", list);
    }
    const ProgramRun run = runProgram(board.home, RunOptions{{}, -1, false, {"--show", "json"}});
    EXPECT_EQ(run.exitCode, 0) << c.what;
    // The helper files go beside the board directory, not into it. The paths are put into shell
    // commands unquoted, which works because the temporary root and these names have no spaces or
    // special characters.
    const fs::path json = board.tree.root() / "list.json";
    const fs::path script = board.tree.root() / "read.py";
    const fs::path out = board.tree.root() / "read.txt";
    writeBytes(json, run.output);
    writeBytes(script, reader);
    // json.tool exits with a nonzero status on invalid JSON, so this checks the syntax on its own
    // before the reader script looks at the values.
    EXPECT_EQ(std::system(("python3 -m json.tool " + json.string() + " >/dev/null").c_str()), 0) << c.what << "\n"
                                                                                                  << run.output;
    EXPECT_EQ(std::system(("python3 " + script.string() + " " + json.string() + " >" + out.string()).c_str()), 0);
    EXPECT_EQ(readBytes(out), c.readBack) << c.what << "\n" << run.output;
  }
}

// Every node runs the program in one program directory with --door naming its own
// drop file or node directory: one list, no copies.
TEST(Program, NodesShareOneProgramDirectoryThroughDoor) {
  Board board;
  // With no drop file in the program directory, each record below can only have come through
  // --door.
  fs::remove(board.home / "DOOR.SYS");
  const fs::path nodes = board.tree.root() / "nodes";
  for (int node = 1; node <= 3; ++node) {
    fs::create_directories(nodes / ("node" + std::to_string(node)));
    writeBytes(nodes / ("node" + std::to_string(node)) / "door.sys", doorSys("NODE " + std::to_string(node)));
  }
  // Both accepted forms of the argument: a node directory, in which door.sys is found though its
  // name is in small letters, and the path of the drop file itself.
  const std::string one = (nodes / "node1").string(), two = (nodes / "node2" / "door.sys").string();
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--door", one}, {"--door=" + two}, {"--check", "--door", (nodes / "node3").string()},
           {"--door", (nodes / "node3").string(), "3"}}) {
    const ProgramRun run = runProgram(board.home, RunOptions{{}, -1, false, arguments});
    EXPECT_EQ(run.exitCode, 0) << run.output;
  }
  const std::vector<CallerRecord> records = recordsIn(board.home / "WIRPEL.DAT");
  // Four runs leave three records, because the one with --check writes nothing; node 3 is recorded
  // by the last run alone, where a node number follows the option.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, "NODE 1");
  EXPECT_EQ(records[1].name, "NODE 2");
  EXPECT_EQ(records[2].name, "NODE 3");

  // A drop file that is not there: the door failure message with the whole path.
  const ProgramRun missing = runProgram(board.home, RunOptions{{}, -1, false, {"--door", (nodes / "node9").string()}});
  EXPECT_NE(missing.output.find("Error opening file DOOR.SYS."), std::string::npos) << missing.output;
  EXPECT_NE(missing.output.find("while opening " + (nodes / "node9").string()), std::string::npos) << missing.output;
}

TEST(Program, GoesOnWhenItsOutputHasNowhereToGo) {
  Board board;
  writeBytes(board.home / "DOOR.SYS", doorSys());
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);  // nobody reads what the program shows
  // The reading end is closed before the fork so that neither process holds it. A copy left open
  // would let the child's writes succeed into the pipe's buffer, and the case would not be tested.
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    if (::chdir(board.home.c_str()) != 0) ::_exit(127);
    ProgramCommand command(programPath(), {});
    ::execv(command.path.c_str(), command.argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A write to a pipe without a reader raises SIGPIPE, which by default kills the process;
  // WIFEXITED would then be false. The list checked next shows that the call was still recorded.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::exists(board.home / "WIRPEL.DAT"));
}

TEST(Program, LeavesEverythingAsItWasForTheSysop) {
  Board board;
  board.call("CALLER 1");
  board.call("CALLER 2");
  const std::string list = readBytes(board.home / "WIRPEL.DAT");
  const std::string ansi = readBytes(board.home / "bulls/WIRPEL.ANS");
  // Works only while this name is the sysop's name that config() writes. The two calls before it
  // made the list and a bulletin, so there are files to find unchanged.
  board.call("Jane Sysop");
  EXPECT_EQ(readBytes(board.home / "WIRPEL.DAT"), list);
  EXPECT_EQ(readBytes(board.home / "bulls/WIRPEL.ANS"), ansi);
}

TEST(Program, ReplacesASharedListThroughItsLink) {
  Board board;
  writeBytes(board.tree.root() / "shared/WIRPEL.DAT", listOf(15));
  // A relative link is resolved from the directory that holds it, so from node1 it leads to the
  // shared directory beside it.
  fs::create_symlink("../shared/WIRPEL.DAT", board.home / "WIRPEL.DAT");
  board.call("NEW CALLER");
  // Renaming a new file over the link's own name would leave a plain file here and cut this node
  // off from the shared list.
  EXPECT_TRUE(fs::is_symlink(board.home / "WIRPEL.DAT"));
  const std::vector<CallerRecord> records = recordsIn(board.tree.root() / "shared/WIRPEL.DAT");
  ASSERT_EQ(records.size(), 15u);
  // The list was full with 15 records, so the new caller pushes out the oldest and sampleRecord(2)
  // moves to the front.
  EXPECT_EQ(records.front(), sampleRecord(2));
  EXPECT_EQ(records.back().name, "NEW CALLER");
  // The list's own directory is locked too, where the other nodes' links lead.
  std::vector<fs::path> shared(fs::directory_iterator(board.tree.root() / "shared"), fs::directory_iterator());
  // Sorted because the listing order is unspecified. The exact match also shows that replacing the
  // list left no temporary file in the shared directory.
  std::sort(shared.begin(), shared.end());
  EXPECT_EQ(shared, (std::vector<fs::path>{board.tree.root() / "shared/WIRPEL.DAT", board.tree.root() / "shared/WIRPEL.LCK"}));
}

}  // namespace
}  // namespace wirpel::testing

