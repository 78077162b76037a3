// The real program against what a real system can put in its way: a file size
// limit, FIFOs and devices in a file's place, a list frozen read-only, a list of
// another owner, and a bulletin that another process is reading. Each run must end
// by itself with exit 0, say what went wrong, and leave the list whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "bulletin/bulletin_text.h"
#include "e2e/program.h"
#include "support/board.h"
#include "support/bytes.h"

namespace wirpel::testing {
namespace {

const char* const kBoardName = "Night Owl BBS";

struct RealBoard {
  RealBoard() {
    writeBytes(home / "WIRPEL.CFG", config("bulls"));
    writeBytes(home / "DOOR.SYS", doorSys());
    fs::create_directories(bulls);
  }
  // Opens the tree to the user "nobody", as a board's own user would have it.
  void openToEveryone() const {
    fs::permissions(tree.root(), fs::perms::all);
    fs::permissions(home, fs::perms::all);
    fs::permissions(bulls, fs::perms::all);
  }
  TempTree tree;
  fs::path home = tree.root() / "node1";
  fs::path bulls = home / "bulls";
  int reader = -1;  // a bulletin held open by another process
};

struct RealCase {
  const char* name;
  std::function<void(RealBoard&)> lay;
  RunOptions options;
  std::function<void(RealBoard&, const ProgramRun&)> check;
};
void PrintTo(const RealCase& c, std::ostream* out) { *out << c.name; }


const std::string kConfigMessage = "Error opening file WIRPEL.CFG.";
const std::string kDoorMessage = "Error opening file DOOR.SYS.";

// What a run leaves: the list unchanged, or the caller added as the last record.
void listUnchanged(const RealBoard& board, const std::string& list) {
  EXPECT_BYTES(readBytes(board.home / "WIRPEL.DAT"), list);
}
void callerAddedLast(const RealBoard& board, std::size_t records) {
  const std::vector<CallerRecord> after = recordsIn(board.home / "WIRPEL.DAT");
  ASSERT_EQ(after.size(), records);
  EXPECT_EQ(after.back().name, "JOHN SMITH");
}

RealCase fifoAt(const char* name, std::function<void(RealBoard&)> lay,
                std::function<void(RealBoard&, const ProgramRun&)> check) {
  return RealCase{name,
                  [name, lay](RealBoard& board) {
                    lay(board);
                    ASSERT_EQ(::mkfifo((board.home / name).c_str(), 0666), 0);
                  },
                  {},
                  check};
}

RealCase deviceAt(const char* name, const char* device, std::function<void(RealBoard&)> lay,
                  std::function<void(RealBoard&, const ProgramRun&)> check) {
  return RealCase{name,
                  [name, device, lay](RealBoard& board) {
                    lay(board);
                    fs::remove(board.home / name);
                    fs::create_symlink(device, board.home / name);
                  },
                  {},
                  check};
}

void withList(RealBoard& board, int records) { writeBytes(board.home / "WIRPEL.DAT", listOf(records)); }

const std::vector<RealCase>& realCases() {
  static const std::vector<RealCase> cases = {
      // A file size limit is a full disk: reported, and the list is not torn.
      {"FileSizeLimit", [](RealBoard& board) { withList(board, 15); }, RunOptions{{}, 600, false, {}},
       [](RealBoard& board, const ProgramRun& run) {
         // Rotated or not, the list on a full disk: the report names it whole.
         EXPECT_TRUE(holds(run.output, "Disk full (error 61) while writing " + (board.home / "WIRPEL.DAT.tmp").string()))
             << run.output;
         EXPECT_FALSE(holds(run.output, kDoorMessage)) << run.output;
         listUnchanged(board, listOf(15));
       }},

      {"FileSizeLimitShortList", [](RealBoard& board) { withList(board, 5); }, RunOptions{{}, 100, false, {}},
       [](RealBoard& board, const ProgramRun& run) {
         EXPECT_TRUE(holds(run.output, "Disk full (error 61) while writing " + (board.home / "WIRPEL.DAT.tmp").string()))
             << run.output;
         EXPECT_FALSE(holds(run.output, kDoorMessage)) << run.output;
         listUnchanged(board, listOf(5));
       }},

      // Inputs that would wait for ever, or never end.
      fifoAt("WIRPEL.CFG", [](RealBoard& board) { fs::remove(board.home / "WIRPEL.CFG"); },
             [](RealBoard&, const ProgramRun& run) { EXPECT_TRUE(holds(run.output, kConfigMessage)) << run.output; }),
      fifoAt("DOOR.SYS", [](RealBoard& board) { fs::remove(board.home / "DOOR.SYS"); },
             [](RealBoard&, const ProgramRun& run) { EXPECT_TRUE(holds(run.output, kDoorMessage)) << run.output; }),
      fifoAt("WIRPEL.DAT", [](RealBoard&) {},
             [](RealBoard& board, const ProgramRun& run) {
               EXPECT_TRUE(holds(run.output, "Path/File access error (error 75) while opening " +
                                                 (board.home / "WIRPEL.DAT").string()))
                   << run.output;
               EXPECT_TRUE(fs::is_fifo(board.home / "WIRPEL.DAT"));
             }),
      deviceAt("DOOR.SYS", "/dev/zero", [](RealBoard&) {},
               [](RealBoard&, const ProgramRun& run) { EXPECT_TRUE(holds(run.output, kDoorMessage)) << run.output; }),
      deviceAt("WIRPEL.CFG", "/dev/zero", [](RealBoard&) {},
               [](RealBoard&, const ProgramRun& run) { EXPECT_TRUE(holds(run.output, kConfigMessage)) << run.output; }),
      deviceAt("WIRPEL.DAT", "/dev/zero", [](RealBoard&) {},
               [](RealBoard& board, const ProgramRun& run) {
                 EXPECT_TRUE(holds(run.output, "(error 75) while opening " + (board.home / "WIRPEL.DAT").string()))
                     << run.output;
                 EXPECT_TRUE(fs::is_symlink(board.home / "WIRPEL.DAT"));
               }),

      // Outputs: a FIFO is refused, a leftover in a scratch file's place is made anew,
      // and a bulletin that is /dev/null is written there.
      fifoAt("bulls/WIRPEL.ANS", [](RealBoard& board) { withList(board, 3); },
             [](RealBoard& board, const ProgramRun& run) {
               EXPECT_TRUE(holds(run.output, "(error 75) while replacing " + (board.bulls / "WIRPEL.ANS").string()))
                   << run.output;
               callerAddedLast(board, 4);  // no caller is lost for a bulletin
             }),
      // An earlier version's rotation scratch file is removed, whatever it is.
      fifoAt("WIRPEL.DA1", [](RealBoard& board) { withList(board, 15); },
             [](RealBoard& board, const ProgramRun&) {
               callerAddedLast(board, 15);
               EXPECT_FALSE(fs::exists(fs::symlink_status(board.home / "WIRPEL.DA1")));
             }),
      fifoAt("WIRPEL.DAT.tmp", [](RealBoard& board) { withList(board, 15); },
             [](RealBoard& board, const ProgramRun&) {
               callerAddedLast(board, 15);
               EXPECT_FALSE(fs::exists(fs::symlink_status(board.home / "WIRPEL.DAT.tmp")));
             }),
      fifoAt("bulls/WIRPEL.ASC.tmp", [](RealBoard& board) { withList(board, 3); },
             [](RealBoard& board, const ProgramRun&) {
               Bytes plain = plainHeader(kBoardName);
               for (int i = 1; i <= 3; ++i) plain += plainRow(sampleRecord(i));
               EXPECT_BYTES(readBytes(board.bulls / "WIRPEL.ASC"), plain + Bytes(kEndMarkerLine));
               EXPECT_FALSE(fs::exists(fs::symlink_status(board.bulls / "WIRPEL.ASC.tmp")));
             }),
      deviceAt("bulls/WIRPEL.ANS", "/dev/null", [](RealBoard& board) { withList(board, 3); },
               [](RealBoard& board, const ProgramRun& run) {
                 EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;
                 EXPECT_TRUE(fs::is_symlink(board.bulls / "WIRPEL.ANS"));
                 EXPECT_TRUE(fs::exists(board.bulls / "WIRPEL.ASC"));
                 callerAddedLast(board, 4);
               }),

      // A list the sysop froze stays frozen, whether it is appended to or rotated.
      {"ReadOnlyList",
       [](RealBoard& board) {
         withList(board, 5);
         fs::permissions(board.home / "WIRPEL.DAT", fs::perms::owner_read | fs::perms::group_read |
                                                        fs::perms::others_read);
         board.openToEveryone();
       },
       RunOptions{{}, -1, true, {}},
       [](RealBoard& board, const ProgramRun& run) {
         // A list that cannot be written is no fault of the drop file.
         EXPECT_FALSE(holds(run.output, kDoorMessage)) << run.output;
         EXPECT_TRUE(holds(run.output, "\nPath/File access error (error 75) while replacing " +
                                           (board.home / "WIRPEL.DAT").string() + "\n"))
             << run.output;
         listUnchanged(board, listOf(5));
         EXPECT_EQ(fs::status(board.home / "WIRPEL.DAT").permissions() & fs::perms::all,
                   fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       }},
      {"ReadOnlyFullList",
       [](RealBoard& board) {
         withList(board, 15);
         ::chmod((board.home / "WIRPEL.DAT").c_str(), 0444);
         board.openToEveryone();
       },
       RunOptions{{}, -1, true, {}},
       [](RealBoard& board, const ProgramRun& run) {
         EXPECT_FALSE(holds(run.output, kDoorMessage)) << run.output;
         EXPECT_TRUE(holds(run.output, "while replacing " + (board.home / "WIRPEL.DAT").string())) << run.output;
         listUnchanged(board, listOf(15));
       }},

      // A run as root leaves the list with the owner it had, the directory's.
      {"ListOfAnotherOwner",
       [](RealBoard& board) {
         if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
         withList(board, 15);
         ASSERT_EQ(::chown(board.home.c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chown((board.home / "WIRPEL.DAT").c_str(), 65534, 65534), 0);
         ::chmod((board.home / "WIRPEL.DAT").c_str(), 0640);
       },
       {},
       [](RealBoard& board, const ProgramRun&) {
         callerAddedLast(board, 15);
         struct stat info {};
         ASSERT_EQ(::stat((board.home / "WIRPEL.DAT").c_str(), &info), 0);
         EXPECT_EQ(info.st_uid, 65534u);
         EXPECT_EQ(info.st_gid, 65534u);
         EXPECT_EQ(info.st_mode & 07777, 0640u);
       }},

      // The replaced files keep their modes, those the umask would not give included.
      {"ModesKept",
       [](RealBoard& board) {
         withList(board, 15);
         writeBytes(board.bulls / "WIRPEL.ANS", "old");
         ::chmod((board.home / "WIRPEL.DAT").c_str(), 0666);
         ::chmod((board.bulls / "WIRPEL.ANS").c_str(), 0600);
         ::umask(022);  // the program inherits it
       },
       {},
       [](RealBoard& board, const ProgramRun&) {
         callerAddedLast(board, 15);
         struct stat list {}, ansi {};
         ASSERT_EQ(::stat((board.home / "WIRPEL.DAT").c_str(), &list), 0);
         ASSERT_EQ(::stat((board.bulls / "WIRPEL.ANS").c_str(), &ansi), 0);
         EXPECT_EQ(list.st_mode & 07777, 0666u);
         EXPECT_EQ(ansi.st_mode & 07777, 0600u);
       }},

      // A caller on another node shown the bulletin meanwhile reads the old one whole.
      {"BulletinReadMeanwhile",
       [](RealBoard& board) {
         withList(board, 3);
         writeBytes(board.bulls / "WIRPEL.ANS", "the old bulletin");
         board.reader = ::open((board.bulls / "WIRPEL.ANS").c_str(), O_RDONLY);
         ASSERT_GE(board.reader, 0);
       },
       {},
       [](RealBoard& board, const ProgramRun&) {
         char bytes[64];
         const ssize_t got = ::read(board.reader, bytes, sizeof bytes);
         ::close(board.reader);
         EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "the old bulletin");
         Bytes ansi = ansiHeader(kBoardName);
         for (int i = 1; i <= 3; ++i) ansi += ansiRow(sampleRecord(i));
         EXPECT_BYTES(readBytes(board.bulls / "WIRPEL.ANS"), ansi + Bytes(kEndMarkerLine));
       }},
  };
  return cases;
}

class RealSystem : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealSystem, EveryRunEndsByItselfAndKeepsTheListWhole) {
  RealBoard board;
  GetParam().lay(board);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  const ProgramRun run = runProgram(board.home, GetParam().options);
  ASSERT_EQ(run.exitCode, 0) << "the run hung or died\n" << run.output;
  GetParam().check(board, run);
}

INSTANTIATE_TEST_SUITE_P(Table, RealSystem, ::testing::ValuesIn(realCases()), [](const auto& info) {
  std::string name;
  for (const char c : std::string(info.param.name))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_" + std::to_string(info.index);
});

}  // namespace
}  // namespace wirpel::testing
