// The real program on a file system that refuses the opens of a file for a moment,
// as a share does while another machine reads the file (the server breaks that
// machine's lease): the run tries again for up to 3 seconds, and a refusal that
// is no such moment fails at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "e2e/program.h"
#include "support/board.h"
#include "support/bytes.h"

namespace wirpel::testing {
namespace {

struct RefusalCase {
  const char* what;
  const char* file;  // the name whose opens are refused
  int error;
  int count;         // how many times; -1 every time
  bool recorded;
  const char* said;  // in the --log line
  bool triedAgain;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.what; }

class OpenRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OpenRefusals, AreWaitedOutOnlyWhileTheyMayPass) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime must come before the preloaded library";
#endif
  if (std::string(WIRPEL_LAUNCHER) != "") GTEST_SKIP() << "the program runs through an emulator";
  const RefusalCase& c = GetParam();
  TempTree tree;
  const fs::path home = tree.root();
  writeBytes(home / "WIRPEL.CFG", config("bulls"));
  writeBytes(home / "DOOR.SYS", doorSys());
  writeBytes(home / "WIRPEL.DAT", listOf(3));
  fs::create_directories(home / "bulls");
  const fs::path log = home / "runs.log", opens = home / "opens";
  RunOptions options;
  options.environment = {std::string("LD_PRELOAD=") + WIRPEL_OPEN_REFUSALS,
                         "WIRPEL_REFUSE=" + std::string(c.file) + " " + std::to_string(c.error) + " " +
                             std::to_string(c.count),
                         "WIRPEL_REFUSALS=" + opens.string()};
  options.arguments = {"--log", log.string()};
  runProgram(home, options);
  const std::string line = readBytes(log);
  EXPECT_NE(line.find(c.said), std::string::npos) << line;
  EXPECT_EQ(recordsIn(home / "WIRPEL.DAT").size(), c.recorded ? 4u : 3u);
  const std::string tries = readBytes(opens);
  const auto attempts = static_cast<int>(std::count(tries.begin(), tries.end(), '\n'));
  // Tried again every 20 ms for 3 seconds, or not at all: the run opens the file
  // at a few places (identifying its files together, reading), each once then.
  if (c.triedAgain)
    EXPECT_GT(attempts, c.count < 0 ? 50 : c.count);
  else
    EXPECT_LT(attempts, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenRefusals,
    ::testing::Values(
        RefusalCase{"the list refused with EINVAL for a moment", "WIRPEL.DAT", EINVAL, 5, true, ": recorded", true},
        RefusalCase{"the list refused with EBUSY for a moment", "WIRPEL.DAT", EBUSY, 5, true, ": recorded", true},
        RefusalCase{"the lock file refused for a moment", "WIRPEL.LCK", EINVAL, 3, true, ": recorded", true},
        RefusalCase{"a bulletin's scratch file refused for a moment", "WIRPEL.ANS.tmp", EBUSY, 3, true, ": recorded",
                    true},
        RefusalCase{"the list refused for longer than the wait", "WIRPEL.DAT", EINVAL, -1, false,
                    "not recorded: Path/File access error (error 75) while opening /", true},
        RefusalCase{"the list refused with EACCES on a local file system", "WIRPEL.DAT", EACCES, -1, false,
                    "not recorded: Path/File access error (error 75) while opening /", false}));

}  // namespace
}  // namespace wirpel::testing
