// Which files a run's paths stand for is decided once over the primitives: what the
// run saw answers only where it shows every file different; an equality is asked
// again of the files themselves, held open together.
#include <gtest/gtest.h>

#include <functional>

#include "platform/fake_platform.h"
#include "platform/files.h"

namespace wirpel::testing {
namespace {

TEST(IdentifyTogether, WhatWasSeenAnswersOnlyWhereAllDiffer) {
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> see;
    bool asked;  // the files themselves were asked
  };
  const Case cases[] = {
      {"nothing seen", [](FakePlatform&) {}, true},
      {"all seen, all different",
       [](FakePlatform& p) {
         p.setSeen("/bbs/LIST", p.identityOf("/bbs/LIST"));
         p.setSeen("/bbs/BULL", p.identityOf("/bbs/BULL"));
       },
       false},
      {"one not seen", [](FakePlatform& p) { p.setSeen("/bbs/LIST", p.identityOf("/bbs/LIST")); }, true},
      // The bulletin seen before it was removed: the list has taken its number since.
      {"a stale identity equal to another",
       [](FakePlatform& p) {
         p.setSeen("/bbs/LIST", p.identityOf("/bbs/LIST"));
         p.setSeen("/bbs/BULL", p.identityOf("/bbs/LIST"));
       },
       true},
      {"one seen equal to a lock file held",
       [](FakePlatform& p) {
         p.setSeen("/bbs/LIST", p.identityOf("/bbs/WIRPEL.LCK"));
         p.setSeen("/bbs/BULL", p.identityOf("/bbs/BULL"));
       },
       true},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.putFile("/bbs/LIST", "list");
    platform.putFile("/bbs/BULL", "bulletin");
    Files(platform).lockDirectory("/bbs", 0);
    c.see(platform);
    const std::vector<FileId> ids = Files(platform).identifyTogether({"/bbs/LIST", "", "/bbs/BULL"});
    const std::vector<FileId> truth{platform.identityOf("/bbs/LIST"), FileId{}, platform.identityOf("/bbs/BULL"),
                                    platform.identityOf("/bbs/WIRPEL.LCK")};
    EXPECT_EQ(ids, truth) << c.what;
    EXPECT_EQ(platform.identifications() > 0, c.asked) << c.what;
  }
}

}  // namespace
}  // namespace wirpel::testing
