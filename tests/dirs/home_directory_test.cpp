/*
 * Checks that HomeDirectory gives the full path of a bulletin file from the captured home and the
 * bulletin directory, and leaves the current directory alone.
 */
#include "dirs/home_directory.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"

namespace wirpel::testing {
namespace {

struct PathCase {
  const char* what;
  Bytes home;
  Bytes bulletinDir;
  // The path is joined as text: "../bulls" keeps its dots behind "/bbs/node1", and the slash
  // ending "/srv/bulls/" is not doubled. An absolute directory ignores home.
  Bytes bulletinFile;  // the path WIRPEL.ANS is opened by
};
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.what; }

class BulletinPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(BulletinPaths, AreTakenFromTheHomeDirectory) {
  const PathCase& c = GetParam();
  FakePlatform platform(c.home);
  HomeDirectory dirs(platform);
  dirs.captureHome();
  EXPECT_EQ(dirs.homeDir(), c.home);
  EXPECT_EQ(dirs.fileIn(c.bulletinDir, "WIRPEL.ANS"), c.bulletinFile) << c.what;
  // Asking for a path must not move the run.
  EXPECT_EQ(platform.currentDirectory(), c.home);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BulletinPaths,
    ::testing::Values(PathCase{"same directory", "/bbs", "/bbs", "/bbs/WIRPEL.ANS"},
                      PathCase{"under home", "/bbs", "/bbs/bulls", "/bbs/bulls/WIRPEL.ANS"},
                      PathCase{"elsewhere", "/bbs", "/srv/bulls/", "/srv/bulls/WIRPEL.ANS"},
                      PathCase{"relative to home", "/bbs", "bulls", "/bbs/bulls/WIRPEL.ANS"},
                      PathCase{"relative with dots", "/bbs/node1", "../bulls", "/bbs/node1/../bulls/WIRPEL.ANS"}));

}  // namespace
}  // namespace wirpel::testing
