#include "run/command_line.h"

#include <gtest/gtest.h>

#include <functional>

#include "bulletin/bulletin_text.h"
#include "bulletin/web_forms.h"
#include "support/bytes.h"
#include "support/world.h"
#include "platform/files.h"

namespace wirpel::testing {
namespace {

// A board that has had two calls: its bulletins are there.
struct CalledBoard : BoardWorld {
  CalledBoard() : BoardWorld(listOf(3)) {
    run();
    platform.screen() = FakeConsole();
  }
  int command(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "wirpel");
    return runCommandLine(platform, arguments);
  }
};

// What a command line asks for: the exit status, whether the board's run took
// place (the list grew), and a line among those on standard output or error.
struct OptionCase {
  const char* what;
  std::vector<const char*> arguments;
  bool windows;
  int exitCode;
  bool ran;
  Bytes shown;  // the start of a line on standard output, or ""
  Bytes error;  // the start of a line on standard error, or ""
};
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.what; }

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, RunOnlyWhatTheyAskFor) {
  const OptionCase& c = GetParam();
  CalledBoard board;
  if (c.windows) board.platform.useWindowsConventions();
  const Bytes list = board.list();
  EXPECT_EQ(board.command(c.arguments), c.exitCode);
  EXPECT_EQ(board.list() != list, c.ran);
  auto has = [](const std::vector<std::string>& lines, const Bytes& start) {
    return start.empty() || std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
             return line.starts_with(start);
           });
  };
  EXPECT_TRUE(has(board.platform.screen().lines(), c.shown)) << ::testing::PrintToString(board.platform.screen().lines());
  EXPECT_TRUE(has(board.platform.screen().errors(), c.error)) << ::testing::PrintToString(board.platform.screen().errors());
}

// Windows files have no POSIX mode: its help names none.
TEST(Options, TheHelpNamesAFileModeOnlyWhereFilesHaveOne) {
  for (const bool windows : {false, true}) {
    CalledBoard board;
    if (windows) board.platform.useWindowsConventions();
    EXPECT_EQ(board.command({"--help"}), 0);
    const std::vector<std::string>& lines = board.platform.screen().lines();
    const bool named = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("mode 0600") != std::string::npos;
    });
    EXPECT_EQ(named, !windows) << ::testing::PrintToString(lines);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("keep the drop file's lines 2, 4, 10, 11 and 16 in FILE,") != std::string::npos;
    }));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    ::testing::Values(
        OptionCase{"no option: the board's run", {}, false, 0, true, "", ""},
        OptionCase{"a node number", {"3"}, false, 0, true, "", ""},
        OptionCase{"help", {"-?"}, false, 0, false, "Usage: wirpel", ""},
        OptionCase{"help names the manual", {"--help"}, false, 0, false, "The manual: man wirpel", ""},
        OptionCase{"help on Linux", {"--help"}, false, 0, false,
                   "Other arguments that do not start with - (a node number) are ignored.", ""},
        OptionCase{"help on Windows", {"/?"}, true, 0, false,
                   "Other arguments that do not start with - or / (a node number) are ignored.", ""},
        OptionCase{"/? on Windows", {"/?"}, true, 0, false, "The manual: WIRPEL.DOC beside wirpel.exe", ""},
        OptionCase{"help names /? on Windows", {"--help"}, true, 0, false,
                   "  --help       show this text (also -h, -?, /?)", ""},
        OptionCase{"help names /? on Linux too", {"--help"}, false, 0, false,
                   "  --help       show this text (also -h, -?, /?)", ""},
        OptionCase{"/? on Linux: the help, never a run", {"/?"}, false, 0, false, "Usage: wirpel", ""},
        OptionCase{"/? after a node number", {"3", "/?"}, false, 0, false, "Usage: wirpel", ""},
        OptionCase{"/CHECK on Windows", {"/CHECK"}, true, 2, false, "", "wirpel: unknown option /CHECK"},
        OptionCase{"a path-like argument on Linux", {"/CHECK"}, false, 0, true, "", ""},
        OptionCase{"--show with --check", {"--show", "--check"}, false, 2, false, "",
                   "wirpel: --check cannot go with --show, the option before it"},
        OptionCase{"-h with --version", {"-h", "--version"}, false, 2, false, "",
                   "wirpel: --version cannot go with -h, the option before it"},
        OptionCase{"/? with --check on Windows", {"/?", "--check"}, true, 2, false, "",
                   "wirpel: --check cannot go with /?, the option before it"},
        OptionCase{"--quiet: the board's run", {"--quiet"}, false, 0, true, "", ""},
        OptionCase{"--show twice: the last form", {"--show", "ans", "--show=json"}, false, 0, false, "{", ""},
        OptionCase{"--show and a word that is no form", {"--show", "3"}, false, 2, false, "",
                   "wirpel: --show takes ans, asc, raw, raw-asc, html or json, not 3"},
        OptionCase{"--show and a misspelt form", {"--show", "jsno"}, false, 2, false, "",
                   "wirpel: --show takes ans, asc, raw, raw-asc, html or json, not jsno"},
        OptionCase{"--show=JSON", {"--show=JSON"}, false, 0, false, "{", ""},
        OptionCase{"--show= with no form", {"--show="}, false, 2, false, "", "wirpel: --show takes"},
        OptionCase{"--show=jsno", {"--show=jsno"}, false, 2, false, "", "wirpel: --show takes ans, asc, raw, raw-asc, html or json, not jsno"},
        OptionCase{"--show then an option: the ANSI bulletin", {"--show", "--door", "DOOR.SYS"}, false, 0, false, "", ""},
        // An option that takes a value never takes the next option as it.
        OptionCase{"--log then an option", {"--log", "--check"}, false, 2, false, "", "wirpel: --log needs a file name"},
        OptionCase{"--log at the end", {"--log"}, false, 2, false, "", "wirpel: --log needs a file name"},
        OptionCase{"--log=-x names the file -x", {"--log=-x"}, false, 0, true, "", ""},
        OptionCase{"--door then an option", {"--door", "--check"}, false, 2, false, "", "wirpel: --door needs the path"},
        OptionCase{"--door= with no path", {"--door="}, false, 2, false, "", "wirpel: --door needs the path"},
        OptionCase{"--door and a path", {"--door", "/bbs"}, false, 0, true, "", ""},
        OptionCase{"an unknown option with control bytes", {"--[2Jx"}, false, 2, false, "",
                   "wirpel: unknown option --^[[2Jx^?"}));

// Only the board's run outlives a caller who hangs up; a sysop's command (and a
// usage error) ends as any other program does.
TEST(Options, OnlyTheRunOutlivesAHangUp) {
  for (const std::vector<const char*>& arguments :
       {std::vector<const char*>{}, {"--check"}, {"--show"}, {"--show", "json"}, {"--help"}, {"--bogus"}}) {
    CalledBoard board;
    board.command(arguments);
    EXPECT_EQ(board.platform.screen().outlivesHangUp(), arguments.empty()) << ::testing::PrintToString(arguments);
    EXPECT_EQ(board.platform.screen().endsOnHangUp(), !arguments.empty()) << ::testing::PrintToString(arguments);
  }
}

// An option given more than once counts as the last one given, and --check, given
// the same command line, names each such option with the value that counts.
struct RepeatCase {
  const char* what;
  std::vector<const char*> arguments;
  Bytes recorded;                // the caller the run records
  Bytes written;                 // the file of those named the run writes, or ""
  Bytes untouched;               // one it leaves alone, or ""
  std::vector<Bytes> warnings;   // --check's lines about the command line
};

// The name of the list's last record: the third of its six lines.
Bytes lastCaller(const Bytes& list) {
  std::vector<Bytes> lines;
  for (std::size_t at = 0, end; (end = list.find("\r\n", at)) != Bytes::npos; at = end + 2)
    lines.push_back(list.substr(at, end - at));
  return lines.size() >= 6 ? lines[lines.size() - 4] : "";
}

TEST(Options, GivenTwiceTheLastCounts) {
  const RepeatCase cases[] = {
      {"--door twice", {"--door", "/bbs/A.SYS", "--door", "/bbs/B.SYS"}, "CALLER B", "", "",
       {"warning: --door is given 2 times: a run takes the last one, \"/bbs/B.SYS\""}},
      {"--door three times, with =", {"--door=/bbs/B.SYS", "--door", "/bbs/B.SYS", "--door=/bbs/A.SYS"}, "CALLER A", "", "",
       {"warning: --door is given 3 times: a run takes the last one, \"/bbs/A.SYS\""}},
      {"--log twice", {"--log", "/bbs/a.log", "--log=/bbs/b.log"}, "JOHN SMITH", "/bbs/b.log", "/bbs/a.log",
       {"warning: --log is given 2 times: a run takes the last one, \"/bbs/b.log\""}},
      {"--keep-door twice", {"--keep-door", "/bbs/A.KEPT", "--keep-door", "/bbs/B.KEPT"}, "JOHN SMITH", "/bbs/B.KEPT",
       "/bbs/A.KEPT", {"warning: --keep-door is given 2 times: a run takes the last one, \"/bbs/B.KEPT\""}},
      {"two options twice, told in the order first given",
       {"--log", "/bbs/a.log", "--door", "/bbs/A.SYS", "--log", "/bbs/b.log", "--door", "/bbs/B.\x1b"}, "CALLER B",
       "/bbs/b.log", "/bbs/a.log",
       {"warning: --log is given 2 times: a run takes the last one, \"/bbs/b.log\"",
        "warning: --door is given 2 times: a run takes the last one, \"/bbs/B.^[\""}},
      {"each once", {"--door", "/bbs/A.SYS", "--log", "/bbs/a.log"}, "CALLER A", "/bbs/a.log", "", {}},
      {"--quiet twice", {"--quiet", "--quiet"}, "JOHN SMITH", "", "", {}},
  };
  for (const RepeatCase& c : cases) {
    CalledBoard board;
    board.platform.putFile("/bbs/A.SYS", doorSys("CALLER A"));
    board.platform.putFile("/bbs/B.SYS", doorSys("CALLER B"));
    board.platform.putFile("/bbs/B.\x1b", doorSys("CALLER B"));
    std::vector<const char*> check = c.arguments;
    check.push_back("--check");
    EXPECT_EQ(board.command(check), 0) << c.what;
    std::vector<Bytes> warnings;
    for (const std::string& line : board.platform.screen().lines())
      if (line.starts_with("warning: --")) warnings.push_back(line);
    EXPECT_EQ(warnings, c.warnings) << c.what;

    EXPECT_EQ(board.command(c.arguments), 0) << c.what;
    EXPECT_EQ(lastCaller(board.list()), c.recorded) << c.what;
    EXPECT_TRUE(c.written.empty() || board.platform.file(c.written)) << c.what;
    EXPECT_TRUE(c.untouched.empty() || !board.platform.file(c.untouched)) << c.what;
  }
}

// Of --show given twice, the last form counts: one without a form is the ANSI
// bulletin.
TEST(Show, TheLastFormGivenCounts) {
  CalledBoard board;
  EXPECT_EQ(board.command({"--show", "json", "--show"}), 0);
  EXPECT_EQ(board.platform.screen().written(), board.ansi().substr(0, board.ansi().size() - kEndMarkerLine.size()));
}

// A quiet run writes not a byte where it records the caller or the sysop calls and
// nothing goes wrong or is skipped; else it shows all a run without --quiet shows,
// in the same order, the banner and the key wait included.
struct QuietCase {
  const char* what;
  std::function<void(BoardWorld&)> lay;
  std::vector<const char*> arguments;
  bool silent;
};
void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.what; }

class Quiet : public ::testing::TestWithParam<QuietCase> {};

TEST_P(Quiet, ShowsNothingOrAllARunShows) {
  const QuietCase& c = GetParam();
  auto runOn = [&](BoardWorld& board, bool quiet) {
    c.lay(board);
    board.platform.screen().setInteractive(true);
    std::vector<const char*> arguments{"wirpel"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    if (quiet) arguments.push_back("--quiet");
    EXPECT_EQ(runCommandLine(board.platform, arguments), 0) << c.what;
  };
  BoardWorld loud(listOf(3)), quiet(listOf(3));
  runOn(loud, false);
  runOn(quiet, true);
  EXPECT_EQ(quiet.platform.snapshot(), loud.platform.snapshot()) << "the same run otherwise";
  const FakeConsole& shown = quiet.platform.screen();
  ASSERT_NE(loud.platform.screen().written(), "");
  if (c.silent) {
    EXPECT_EQ(shown.written(), "");
    EXPECT_EQ(shown.clears(), 0);
    EXPECT_EQ(shown.keyWaits(), 0);
  } else {
    EXPECT_BYTES(shown.written(), loud.platform.screen().written());
    EXPECT_EQ(shown.lines(), loud.platform.screen().lines());
    EXPECT_EQ(shown.clears(), loud.platform.screen().clears());
    EXPECT_EQ(shown.keyWaits(), loud.platform.screen().keyWaits());
    for (int row = 1; row <= FakeConsole::kRows; ++row) EXPECT_EQ(shown.row(row), loud.platform.screen().row(row)) << row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Quiet,
    ::testing::Values(
        QuietCase{"the caller recorded", [](BoardWorld&) {}, {}, true},
        QuietCase{"the caller recorded, logged and kept", [](BoardWorld&) {},
                  {"--log", "/bbs/wirpel.log", "--keep-door", "/bbs/KEPT.SYS"}, true},
        QuietCase{"a first run", [](BoardWorld& w) { w.platform.remove("/bbs/WIRPEL.DAT"); }, {}, true},
        QuietCase{"a full list rotated", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.DAT", listOf(15)); }, {},
                  true},
        QuietCase{"the sysop calling", [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop")); },
                  {"--log", "/bbs/wirpel.log"}, true},
        QuietCase{"no WIRPEL.CFG", [](BoardWorld& w) { w.platform.remove("/bbs/WIRPEL.CFG"); }, {}, false},
        QuietCase{"no DOOR.SYS", [](BoardWorld& w) { w.platform.remove("/bbs/DOOR.SYS"); }, {}, false},
        QuietCase{"a drop file that ends before the caller",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "X, Y", "2400", "37", 10)); },
                  {}, false},
        QuietCase{"no bulletin directory: the key wait too",
                  [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", config("/nowhere")); }, {}, false},
        QuietCase{"a list that cannot be opened",
                  [](BoardWorld& w) { w.platform.failEvery(Call::OpenRead, "WIRPEL.DAT", failure::kAccessError); }, {},
                  false},
        QuietCase{"a log that is skipped", [](BoardWorld& w) { w.platform.addDirectory("/bbs/logs"); },
                  {"--log", "/bbs/logs"}, false},
        QuietCase{"the sysop calling, a log that is skipped",
                  [](BoardWorld& w) {
                    w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop"));
                    w.platform.addDirectory("/bbs/logs");
                  },
                  {"--log", "/bbs/logs"}, false},
        QuietCase{"no locks", [](BoardWorld& w) { w.platform.setLockState("/bbs/bulls", Files::LockState::Unavailable); },
                  {}, false},
        QuietCase{"a kept drop file refused: the banner alone", [](BoardWorld&) {},
                  {"--keep-door", "/bbs/WIRPEL.CFG", "--log", "/bbs/wirpel.log"}, false}),
    [](const ::testing::TestParamInfo<QuietCase>& info) {
      std::string name;
      for (const char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// What --check --quiet says a quiet run would show: nothing, or all a run shows
// where the check finds something going wrong or skipped.
TEST(QuietCheck, SaysWhetherARunWouldShowAnything) {
  struct CheckCase {
    const char* what;
    std::function<void(BoardWorld&)> lay;
    std::vector<const char*> arguments;
    bool silent;
  };
  const CheckCase cases[] = {
      {"the caller recorded", [](BoardWorld&) {}, {}, true},
      {"the sysop calling", [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop")); }, {}, true},
      {"a first run without the bulletin directory",
       [](BoardWorld& w) {
         w.platform.remove("/bbs/WIRPEL.DAT");
         w.platform.putFile("/bbs/WIRPEL.CFG", config("/nowhere"));
       },
       {}, true},
      {"no bulletin directory", [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", config("/nowhere")); }, {}, false},
      {"no DOOR.SYS", [](BoardWorld& w) { w.platform.remove("/bbs/DOOR.SYS"); }, {}, false},
      {"a log that is skipped", [](BoardWorld& w) { w.platform.addDirectory("/bbs/logs"); }, {"--log", "/bbs/logs"}, false},
      {"the sysop calling, a log that is skipped",
       [](BoardWorld& w) {
         w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop"));
         w.platform.addDirectory("/bbs/logs");
       },
       {"--log", "/bbs/logs"}, false},
      {"the sysop calling where the file system has no locks",
       [](BoardWorld& w) {
         w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop"));
         w.platform.setLockState("/bbs", Files::LockState::Unavailable);
       },
       {}, true},
      {"no locks", [](BoardWorld& w) { w.platform.setLockState("/bbs", Files::LockState::Unavailable); }, {}, false},
      {"a drop file that cannot be kept", [](BoardWorld& w) { w.platform.addDirectory("/bbs/kept"); },
       {"--keep-door", "/bbs/kept"}, false},
      {"the sysop calling, a drop file that cannot be kept",
       [](BoardWorld& w) {
         w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop"));
         w.platform.addDirectory("/bbs/kept");
       },
       {"--keep-door", "/bbs/kept"}, false},
  };
  for (const CheckCase& c : cases) {
    BoardWorld board(listOf(3));
    c.lay(board);
    std::vector<const char*> arguments{"wirpel", "--check", "--quiet"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    runCommandLine(board.platform, arguments);
    const std::vector<std::string>& lines = board.platform.screen().lines();
    ASSERT_GE(lines.size(), 2u) << c.what;
    EXPECT_EQ(lines[lines.size() - 2], c.silent ? "With --quiet a run would show nothing."
                                                : "With --quiet a run would still show the banner and what goes wrong, "
                                                  "as without it.")
        << c.what;

    // The quiet run itself.
    BoardWorld run(listOf(3));
    c.lay(run);
    arguments.erase(arguments.begin() + 1);
    runCommandLine(run.platform, arguments);
    EXPECT_EQ(run.platform.screen().written().empty(), c.silent) << c.what;
  }
}

// Without --quiet --check says nothing of it.
TEST(QuietCheck, SaysNothingOfItWithoutIt) {
  CalledBoard board;
  board.command({"--check"});
  for (const std::string& line : board.platform.screen().lines()) EXPECT_EQ(line.find("--quiet"), std::string::npos) << line;
}

// A standard output that does not take everything: exit 1 with its failure.
TEST(Show, SaysSoWhenTheOutputCannotTakeIt) {
  for (const std::vector<const char*>& arguments :
       {std::vector<const char*>{"--show", "ans"}, {"--show", "asc"}, {"--show", "html"}, {"--show", "json"},
        {"--check"}, {"--help"}, {"--version"}}) {
    CalledBoard board;
    board.platform.screen().failOutput(Failure(failure::kDiskFull, "writing standard output"));
    EXPECT_EQ(board.command(arguments), 1) << ::testing::PrintToString(arguments);
    EXPECT_EQ(board.platform.screen().errors(),
              std::vector<std::string>{"Disk full (error 61) while writing standard output"})
        << ::testing::PrintToString(arguments);
  }
}

// --show writes the bulletin as a caller's terminal takes it, without its end
// marker: CP437 as it is, or as UTF-8 where the console shows UTF-8.
TEST(Show, WritesTheBulletinWithoutItsEndMarker) {
  CalledBoard board;
  const Bytes ansi = board.ansi();
  ASSERT_TRUE(ansi.ends_with(kEndMarkerLine));
  EXPECT_EQ(board.command({"--show"}), 0);
  EXPECT_EQ(board.platform.screen().written(), ansi.substr(0, ansi.size() - kEndMarkerLine.size()));

  CalledBoard plain;
  EXPECT_EQ(plain.command({"--show", "ASC"}), 0);
  EXPECT_EQ(plain.platform.screen().written(), plain.plain().substr(0, plain.plain().size() - kEndMarkerLine.size()));

  CalledBoard utf8;
  utf8.platform.screen().setUtf8(true);
  EXPECT_EQ(utf8.command({"--show", "ans"}), 0);
  const std::string& shown = utf8.platform.screen().written();
  EXPECT_NE(shown.find("\u2554\u2550"), std::string::npos) << "the frame as box drawing";
  EXPECT_NE(shown.find("\x1b["), std::string::npos) << "the colours as they are";
  EXPECT_EQ(shown.find('\xc9'), std::string::npos) << "no CP437 byte left";
}

// A page of a list that is not there yet says so where the rows would stand.
TEST(Show, APageWithNoListYetSaysNoCallerIsListed) {
  BoardWorld board;
  const char* arguments[] = {"wirpel", "--show", "html"};
  EXPECT_EQ(runCommandLine(board.platform, arguments), 0);
  EXPECT_NE(board.platform.screen().written().find("No caller is listed yet."), std::string::npos);
}

TEST(Show, SaysSoWhenThereIsNoBulletinYet) {
  BoardWorld board(listOf(1));  // one call made the list
  const auto before = board.platform.snapshot();
  const char* arguments[] = {"wirpel", "--show"};
  EXPECT_EQ(runCommandLine(board.platform, arguments), 1);
  EXPECT_EQ(board.platform.screen().errors(),
            std::vector<std::string>{"no bulletin yet: the first call only makes the list"});
  EXPECT_EQ(board.platform.snapshot(), before);

  BoardWorld none(std::nullopt);  // no call at all: no list either
  EXPECT_EQ(runCommandLine(none.platform, arguments), 1);
  EXPECT_EQ(none.platform.screen().errors(),
            std::vector<std::string>{"no bulletin yet: no call has been recorded; the first makes the list, the next "
                                     "ones the bulletins"});
}

// The list views say on standard error what stops them, and change nothing: no
// configuration file, or a list that is there but cannot be opened (a directory).
TEST(Show, TheListViewsSayWhatStopsThem) {
  for (const char* form : {"json", "html"}) {
    const char* arguments[] = {"wirpel", "--show", form};
    FakePlatform bare("/bbs");
    EXPECT_EQ(runCommandLine(bare, arguments), 1) << form;
    EXPECT_EQ(bare.screen().errors(), std::vector<std::string>{"File not found (error 53) while opening /bbs/WIRPEL.CFG"})
        << form;
    EXPECT_EQ(bare.screen().written(), "") << form;

    BoardWorld board;
    board.platform.addDirectory("/bbs/WIRPEL.DAT");
    const auto before = board.platform.snapshot();
    EXPECT_EQ(runCommandLine(board.platform, arguments), 1) << form;
    EXPECT_EQ(board.platform.screen().errors(),
              std::vector<std::string>{"Path/File access error (error 75) while opening /bbs/WIRPEL.DAT"})
        << form;
    EXPECT_EQ(board.platform.screen().written(), "") << form;
    EXPECT_EQ(board.platform.snapshot(), before) << form;
  }
}

// The ANSI bulletin as a page: the colours as classes, blink as its own class, the
// end marker gone, and a caller's markup shown as text.
TEST(Show, MakesTheAnsiBulletinOnePage) {
  BoardWorld board(listOf(1), doorSys("<b>BOLD</b> & CO"));
  board.run();
  board.platform.putFile("/bbs/DOOR.SYS", doorSys("NEXT CALLER"));
  board.run();
  board.platform.screen() = FakeConsole();
  const char* arguments[] = {"wirpel", "--show", "HTML"};
  EXPECT_EQ(runCommandLine(board.platform, arguments), 0);
  const std::string& page = board.platform.screen().written();
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << page;
  EXPECT_NE(page.find("<title>Wirpel Callers to Night Owl BBS</title>"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;BOLD&lt;/b&gt; &amp; CO"), std::string::npos) << page;
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"f9 b0\">\u2554\u2550"), std::string::npos) << "the frame, bright blue";
  EXPECT_NE(page.find("<span class=\"f10 b0 blink\">    New</span>"), std::string::npos) << page;
  EXPECT_EQ(page.find('\x01'), std::string::npos);
  EXPECT_EQ(page.find('\x0c'), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</time></p>\n</body>\n</html>\n"));

  // The form after "=" too, in any case.
  board.platform.screen() = FakeConsole();
  const char* joined[] = {"wirpel", "--show=html"};
  EXPECT_EQ(runCommandLine(board.platform, joined), 0);
  EXPECT_EQ(board.platform.screen().written(), page);
}

// The list as JSON: one object a record, oldest first, the text in UTF-8 and
// escaped, numbers where the values are digits; when it was last changed.
TEST(Show, GivesTheListAsJson) {
  const LocalTime today{2026, 12, 25, 10, 0, 0, 0, 60};
  CallerRecord odd{"12-24-26", "04:32", "A \"Q\" \\ \x84\x01", "K\x94ln, ", "0", "1"};
  EXPECT_EQ(jsonRecord(odd, today),
            "{\"date\": \"12-24-26\", \"time\": \"04:32\", \"name\": \"A \\\"Q\\\" \\\\ \u00e4\\u0001\", "
            "\"place\": \"K\u00f6ln, \", \"city\": \"K\u00f6ln\", \"state\": \"\", \"when\": \"2026-12-24T04:32:00\", "
            "\"speed\": null, \"local\": true, \"calls\": 1, \"new\": true}");
  const CallerRecord separated{"06-15-94", "21:08", "N", "P, S", "0115200", "1,234"};
  EXPECT_NE(jsonRecord(separated, today).find("\"speed\": 115200, \"local\": false, \"calls\": \"1,234\""),
            std::string::npos);

  BoardWorld board(listOf(2));
  board.platform.setWrittenAt("/bbs/WIRPEL.DAT", LocalTime{2026, 12, 24, 4, 32, 10, 0, -300});
  const char* arguments[] = {"wirpel", "--show", "json"};
  EXPECT_EQ(runCommandLine(board.platform, arguments), 0);
  const std::string& json = board.platform.screen().written();
  EXPECT_TRUE(json.starts_with("{\n  \"updated\": \"2026-12-24T04:32:10-05:00\",\n  \"callers\": [\n    {\"date\": "))
      << json;
  EXPECT_EQ(std::count(json.begin(), json.end(), '{'), 3);

  BoardWorld empty;
  EXPECT_EQ(runCommandLine(empty.platform, arguments), 0);
  EXPECT_EQ(empty.platform.screen().written(), "{\n  \"updated\": null,\n  \"callers\": []\n}");
}

// A record's date with the century nearest to the day of the run, or nothing where
// the date or the time is none.
TEST(Show, GivesEachCallTheCenturyNearestToday) {
  struct WhenCase {
    const char* date;
    const char* time;
    LocalTime today;
    std::optional<std::string> when;
  };
  const WhenCase cases[] = {
      {"12-24-26", "04:32", {2026, 12, 25}, "2026-12-24T04:32:00"},
      {"12-31-99", "23:59", {2026, 12, 25}, "1999-12-31T23:59:00"},
      {"06-15-94", "21:08", {2026, 12, 25}, "1994-06-15T21:08:00"},
      {"01-01-00", "00:00", {2099, 12, 31}, "2100-01-01T00:00:00"},
      {"02-29-00", "12:00", {2026, 1, 1}, "2000-02-29T12:00:00"},
      {"02-29-01", "12:00", {2026, 1, 1}, std::nullopt},
      {"13-01-26", "12:00", {2026, 1, 1}, std::nullopt},
      {"12-24-26", "24:00", {2026, 1, 1}, std::nullopt},
      {"1-2-26", "12:00", {2026, 1, 1}, std::nullopt},
      {"", "", {2026, 1, 1}, std::nullopt},
  };
  for (const WhenCase& c : cases)
    EXPECT_EQ(isoWhen(CallerRecord{c.date, c.time, "N", "P, S", "2400", "3"}, c.today), c.when) << c.date << " " << c.time;
}

// The page shows the list as it stands, the last caller in it, as the next call's
// bulletin will, with when the list was last changed below the bulletin.
TEST(Show, MakesThePageFromTheListAsItStands) {
  BoardWorld board(listOf(3));
  board.run();
  board.platform.setWrittenAt("/bbs/WIRPEL.DAT", LocalTime{2026, 12, 24, 4, 32, 10, 0, 60});
  board.platform.screen() = FakeConsole();
  const char* arguments[] = {"wirpel", "--show", "html"};
  EXPECT_EQ(runCommandLine(board.platform, arguments), 0);
  const std::string page = board.platform.screen().written();
  EXPECT_NE(page.find("CALLER 3"), std::string::npos);
  EXPECT_NE(page.find("JOHN SMITH"), std::string::npos) << "the last caller, not yet in the bulletin";
  EXPECT_EQ(board.ansi().find("JOHN SMITH"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</pre>\n<p class=\"updated\">last updated <time datetime=\"2026-12-24T04:32:10+01:00\">"
                             "2026-12-24T04:32:10+01:00</time></p>\n</body>\n</html>\n"))
      << page;
}

}  // namespace
}  // namespace wirpel::testing
