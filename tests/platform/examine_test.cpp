// What replacing a file would meet is decided once over the primitives: each thing
// at a file's place, and each chain of links with its owners, gives one standing and
// one refusal, on every platform alike (the fake's world lays them out).
#include <gtest/gtest.h>

#include <functional>

#include "platform/fake_platform.h"
#include "platform/files.h"

namespace wirpel::testing {
namespace {

using Standing = ReplaceTarget::Standing;
// The fake accepts owner 0 as readily as the run's user, so these two ids must differ from each
// other and from 0 for the ownership rows to mean something.
constexpr std::uint32_t kRun = 1000;    // the board's user
constexpr std::uint32_t kOther = 1001;  // someone else

// Each row lays out its own world, asks about /bbs/B and checks the standing, the file that would
// be written, its scratch name and the refusal. The probe must then agree with the refusal.
TEST(Examine, EachThingAtAFilesPlaceGivesItsStandingAndRefusal) {
  struct Case {
    const char* what;
    // Lays out what differs from an empty world. Names without setOwner belong to the run's user,
    // so a row names just the owners that matter.
    std::function<void(FakePlatform&)> lay;
    Standing standing;
    // Speaks of the file at the end of the links, not of the link: it is false for a link to
    // nothing, though /bbs/B itself is there.
    bool exists;
    Bytes file;  // where the new file goes
  };
  // Ownership decides the case rows. /bbs/b owned by 1001 in a directory of user 1000 is foreign,
  // so the file is made as /bbs/B; once /bbs belongs to 1001 too, the owner matches the
  // directory's and /bbs/b is taken. The relative chain goes from /bbs/B to /srv/L, whose target
  // "B" is read from /srv and gives /srv/B.
  const Case cases[] = {
      {"nothing", [](FakePlatform&) {}, Standing::Missing, false, "/bbs/B"},
      {"a file", [](FakePlatform& p) { p.putFile("/bbs/B", "x"); }, Standing::Regular, true, "/bbs/B"},
      {"a file in another case", [](FakePlatform& p) { p.putFile("/bbs/b", "x"); }, Standing::Regular, true, "/bbs/b"},
      {"another user's file in another case: made under the exact name",
       [](FakePlatform& p) { p.putFile("/bbs/b", "x"); p.setOwner("/bbs/b", kOther); }, Standing::Missing, false,
       "/bbs/B"},
      {"the directory owner's file in another case",
       [](FakePlatform& p) { p.putFile("/bbs/b", "x"); p.setOwner("/bbs/b", kOther); p.setOwner("/bbs", kOther); },
       Standing::Regular, true, "/bbs/b"},
      {"a device", [](FakePlatform& p) { p.putDevice("/bbs/B"); }, Standing::InPlace, true, "/bbs/B"},
      {"a directory", [](FakePlatform& p) { p.addDirectory("/bbs/B"); }, Standing::NotRegular, true, "/bbs/B"},
      {"a FIFO", [](FakePlatform& p) { p.putFifo("/bbs/B"); }, Standing::NotRegular, true, "/bbs/B"},
      {"a read-only file", [](FakePlatform& p) { p.putFile("/bbs/B", "x"); p.setReadOnly("/bbs/B"); },
       Standing::ReadOnly, true, "/bbs/B"},
      {"an immutable file", [](FakePlatform& p) { p.putFile("/bbs/B", "x"); p.setFixed("/bbs/B"); },
       Standing::FixedByFlag, true, "/bbs/B"},
      {"the run's link to its file",
       [](FakePlatform& p) { p.putFile("/srv/B", "x"); p.putLink("/bbs/B", "/srv/B"); }, Standing::Regular, true,
       "/srv/B"},
      {"root's link to the run's file",
       [](FakePlatform& p) { p.putFile("/srv/B", "x"); p.putLink("/bbs/B", "/srv/B"); p.setOwner("/bbs/B", 0); },
       Standing::Regular, true, "/srv/B"},
      {"the run's links in a chain, relative",
       [](FakePlatform& p) { p.putFile("/srv/B", "x"); p.putLink("/srv/L", "B"); p.putLink("/bbs/B", "/srv/L"); },
       Standing::Regular, true, "/srv/B"},
      {"the run's link to nothing yet",
       [](FakePlatform& p) { p.addDirectory("/srv"); p.putLink("/bbs/B", "/srv/B"); }, Standing::Missing,
       false, "/srv/B"},
      {"another user's link",
       [](FakePlatform& p) { p.putFile("/srv/B", "x"); p.putLink("/bbs/B", "/srv/B"); p.setOwner("/bbs/B", kOther); },
       Standing::ForeignLink, true, "/srv/B"},
      {"another user's link to nothing",
       [](FakePlatform& p) { p.putLink("/bbs/B", "/srv/B"); p.setOwner("/bbs/B", kOther); }, Standing::ForeignLink,
       false, "/srv/B"},
      {"the run's link to another user's file",
       [](FakePlatform& p) { p.putFile("/srv/B", "x"); p.putLink("/bbs/B", "/srv/B"); p.setOwner("/srv/B", kOther); },
       Standing::ForeignLink, true, "/srv/B"},
      {"another user's link on the way",
       [](FakePlatform& p) {
         // The first link and the file belong to the run; only the link between them does not. One
         // foreign owner in the middle is enough for ForeignLink.
         p.putFile("/srv/B", "x");
         p.putLink("/srv/L", "B");
         p.setOwner("/srv/L", kOther);
         p.putLink("/bbs/B", "/srv/L");
       },
       Standing::ForeignLink, true, "/srv/B"},
      {"another user's file, no link", [](FakePlatform& p) { p.putFile("/bbs/B", "x"); p.setOwner("/bbs/B", kOther); },
       Standing::Regular, true, "/bbs/B"},
  };
  for (const Case& c : cases) {
    // A fresh world for each row, so that no file, owner or flag of an earlier row changes the
    // answer.
    FakePlatform platform;
    platform.setRunUser(kRun);
    c.lay(platform);
    const ReplaceTarget target = Files(platform).examine("/bbs/B");
    EXPECT_EQ(target.standing, c.standing) << c.what;
    EXPECT_EQ(target.exists, c.exists) << c.what;
    EXPECT_EQ(target.file, c.file) << c.what;
    // The scratch file lies beside the file at the end of the links: for /bbs/B leading to /srv/B
    // it is /srv/B.tmp, so the rename stays within one directory.
    EXPECT_EQ(target.scratch, c.file + ".tmp") << c.what;
    const std::optional<Failure> refusal = target.refusal();
    // Missing, Regular and InPlace may be written; the table's other standings must refuse.
    const bool refused = c.standing != Standing::Missing && c.standing != Standing::Regular &&
                         c.standing != Standing::InPlace;
    ASSERT_EQ(refusal.has_value(), refused) << c.what;
    if (refusal) {
      EXPECT_EQ(refusal->number(), failure::kAccessError) << c.what;
      EXPECT_EQ(refusal->where(), "replacing /bbs/B") << c.what;  // the path asked, not where a link leads
    }
    // The probe asks before any data is written, so it must refuse just the rows the target itself
    // refuses.
    EXPECT_EQ(Files(platform).probeReplacement(target).has_value(), refused) << c.what;
  }
}

// A lock file the run holds is never opened again to ask for its marks.
TEST(Examine, ALockFileTheRunHoldsIsNotAskedForItsMarks) {
  // The Files objects here are temporaries: the lock is remembered by the platform, so the next
  // Files still finds it held.
  FakePlatform platform;
  Files(platform).lockDirectory("/bbs", 0);
  // Set after locking, as taking the lock is what makes the lock file.
  platform.setFixed("/bbs/WIRPEL.LCK");
  // The flag is already set, yet the answer is Regular while the lock is held; the same question
  // after unlockAll() sees the flag.
  EXPECT_EQ(Files(platform).examine("/bbs/WIRPEL.LCK").standing, Standing::Regular);
  platform.unlockAll();
  EXPECT_EQ(Files(platform).examine("/bbs/WIRPEL.LCK").standing, Standing::FixedByFlag);
}

}  // namespace
}  // namespace wirpel::testing
