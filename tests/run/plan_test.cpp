#include "run/plan.h"

#include <gtest/gtest.h>

#include <functional>

#include "bulletin/bulletin_text.h"
#include "support/world.h"
#include "platform/files.h"

namespace wirpel::testing {
namespace {

using Course = Plan::Course;

struct PlanCase {
  const char* what;
  std::optional<Bytes> list;
  std::function<void(BoardWorld&)> lay;
  Course course;
  // The one walk over the plan, as the run's commit and --check's dry one meet it:
  // the files in the order a run writes them, "no ..." where this course leaves one.
  const char* walk;
  Plan::Leaves leaves;
};
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.what; }

class Planning : public ::testing::TestWithParam<PlanCase> {};

// A committer that only notes what it is told, in its order.
class Noting final : public Committer {
 public:
  void locks(const Plan& plan, bool taken) override {
    for (const Bytes& directory : plan.lockDirs) note((taken ? "lock " : "no lock ") + directory);
  }
  void stop(const StepFailure&) override { note("stop"); }
  void bulletins(const Plan&, bool written) override { note(written ? "bulletins" : "no bulletins"); }
  void list(const Plan&, bool written) override { note(written ? "list" : "no list"); }
  Bytes walk;

 private:
  void note(const Bytes& step) { walk += (walk.empty() ? "" : ", ") + step; }
};

// What a run reads, as it reads it (without the locks, which change nothing of it).
void read(BoardWorld& world, Reading& reading) {
  HomeDirectory dirs(world.platform);
  dirs.captureHome();
  reading.config = readConfigFile(world.platform);
  reading.doorPath = kDoorFileName;
  reading.door = readDoorFile(world.platform);
  findFiles(world.platform, dirs, reading, Files(world.platform).examine(kListFileName), kListFileName);
}

// The course comes from what was read alone: planning asks nothing of the system,
// and planning again gives the same plan.
TEST_P(Planning, DecidesTheCourseFromWhatWasReadAlone) {
  BoardWorld world(GetParam().list);
  GetParam().lay(world);
  Reading reading;
  read(world, reading);
  const std::size_t calls = world.platform.callLog().size();
  const Plan first = plan(reading);
  const Plan again = plan(reading);
  EXPECT_EQ(world.platform.callLog().size(), calls);
  EXPECT_EQ(first.course, GetParam().course);
  EXPECT_EQ(again.course, first.course);
  EXPECT_EQ(again.listBytes, first.listBytes);
  EXPECT_EQ(again.caller, first.caller);
  Noting noting;
  commit(first, noting);
  EXPECT_EQ(noting.walk, GetParam().walk);
  EXPECT_EQ(first.bulletinsLeft(), GetParam().leaves);
  EXPECT_EQ(world.platform.callLog().size(), calls);  // the walk itself writes nothing
  // The caller is stamped with the one reading of the clock, where there is a caller to stamp.
  if (first.writesList()) {
    EXPECT_EQ(first.caller->date, "06-15-94");
  }
}

const auto kNothing = [](BoardWorld&) {};

INSTANTIATE_TEST_SUITE_P(
    Table, Planning,
    ::testing::Values(
        PlanCase{"a first run", std::nullopt, kNothing, Course::CreateList,
                 "lock /bbs, lock /bbs/bulls, no bulletins, list",
                 Plan::Leaves::FirstRun},
        PlanCase{"five records", listOf(5), kNothing, Course::AppendList,
                 "lock /bbs, lock /bbs/bulls, bulletins, list", Plan::Leaves::Nothing},
        PlanCase{"a last record cut short", listOf(3) + "06-30-94\r\n", kNothing, Course::AppendList,
                 "lock /bbs, lock /bbs/bulls, bulletins, list", Plan::Leaves::Nothing},
        PlanCase{"15 records", listOf(15), kNothing, Course::RotateList,
                 "lock /bbs, lock /bbs/bulls, bulletins, list", Plan::Leaves::Nothing},
        PlanCase{"20 records", listOf(20), kNothing, Course::RotateList,
                 "lock /bbs, lock /bbs/bulls, bulletins, list", Plan::Leaves::Nothing},
        PlanCase{"a list with a bad sector", listOf(5),
                 [](BoardWorld& w) { w.platform.failEvery(Call::Read, "WIRPEL.DAT", failure::kDeviceIoError); },
                 Course::RefuseList, "lock /bbs, lock /bbs/bulls, bulletins, stop, no list", Plan::Leaves::Nothing},
        PlanCase{"a list that cannot be opened", listOf(5),
                 [](BoardWorld& w) { w.platform.failEvery(Call::OpenRead, "WIRPEL.DAT", failure::kAccessError); },
                 Course::ListFailure, "lock /bbs, lock /bbs/bulls, stop, no bulletins, no list", Plan::Leaves::Stopped},
        PlanCase{"a drop file that ends before the caller", listOf(5),
                 [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("JOHN SMITH", "X, Y", "2400", "37", 10)); },
                 Course::DoorFailure, "lock /bbs, lock /bbs/bulls, bulletins, stop, no list", Plan::Leaves::Nothing},
        PlanCase{"the bulletins in the program directory", listOf(5),
                 [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", config("/bbs")); }, Course::AppendList,
                 "lock /bbs, bulletins, list", Plan::Leaves::Nothing},
        PlanCase{"no bulletin directory", listOf(5),
                 [](BoardWorld& w) { w.platform.putFile("/bbs/WIRPEL.CFG", config("/nowhere")); }, Course::AppendList,
                 "lock /bbs, bulletins, list", Plan::Leaves::Nothing},
        PlanCase{"the sysop calling", listOf(5),
                 [](BoardWorld& w) { w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop")); }, Course::Sysop,
                 "no lock /bbs, no lock /bbs/bulls, no bulletins, no list", Plan::Leaves::Sysop},
        PlanCase{"the sysop calling, the list unreadable", listOf(5),
                 [](BoardWorld& w) {
                   w.platform.putFile("/bbs/DOOR.SYS", doorSys("Jane Sysop"));
                   w.platform.failEvery(Call::OpenRead, "WIRPEL.DAT", failure::kAccessError);
                 },
                 Course::Sysop, "no lock /bbs, no lock /bbs/bulls, no bulletins, no list", Plan::Leaves::Sysop}));

// Every byte a run writes is in the plan before anything is written: a rotation's
// new list, and the bulletins with a row for every record, those after the 15th too.
TEST(Planning, EveryByteARunWritesIsInThePlan) {
  BoardWorld world(listOf(20));
  Reading reading;
  read(world, reading);
  const Plan planned = plan(reading);
  ASSERT_EQ(planned.course, Course::RotateList);
  EXPECT_EQ(planned.listBytes, listOf(14, 2) + recordBytes(*planned.caller));
  ASSERT_TRUE(planned.listRead);
  EXPECT_EQ(planned.listRead->records.size(), 20u);
  EXPECT_EQ(planned.bulletins.ansi, bulletinTexts(planned.listRead->records, reading.config.settings.boardName).ansi);
  EXPECT_NE(planned.bulletins.plain.find(plainRow(sampleRecord(20))), Bytes::npos);
}

}  // namespace
}  // namespace wirpel::testing
