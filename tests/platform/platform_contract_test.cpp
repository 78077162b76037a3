// One table of what the core relies on from the platform, run against the fake and
// against the real system in a temporary directory, so that the two cannot drift.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/contract_world.h"
#include "platform/fake_platform.h"
#include "platform/file.h"
#include "support/bytes.h"
#include "support/files.h"

namespace wirpel::testing {
namespace {

class FakeWorld : public World {
 public:
  Platform& platform() override { return fake_; }
  void put(const Bytes& name, const Bytes& bytes) override { fake_.putFile("/bbs/" + name, bytes); }
  std::optional<Bytes> get(const Bytes& name) override { return fake_.file("/bbs/" + name); }
  void makeDirectory(const Bytes& name) override { fake_.addDirectory("/bbs/" + name); }
  void makeReadOnly(const Bytes& name) override { fake_.setReadOnly("/bbs/" + name); }
  std::vector<Bytes> names() override { return fake_.filesIn("/bbs"); }
  bool makeFifo(const Bytes& name) override {
    fake_.putFifo("/bbs/" + name);
    return true;
  }
  bool makeDevice(const Bytes& name, const char*) override {
    fake_.putDevice("/bbs/" + name);
    return true;
  }
  std::vector<PathCase> pathCases() const override {
    return {{"/bbs", "bulls", "/bbs/bulls"}, {"/bbs", "/srv/bulls", "/srv/bulls"}, {"/bbs", "", ""}};
  }

 private:
  FakePlatform fake_{"/bbs"};
};

struct WorldMaker {
  const char* name;
  std::function<std::unique_ptr<World>()> make;
};
void PrintTo(const WorldMaker& maker, std::ostream* out) { *out << maker.name; }

class PlatformContract : public ::testing::TestWithParam<WorldMaker> {
 protected:
  void SetUp() override { world_ = GetParam().make(); }
  Platform& platform() { return world_->platform(); }
  int failureOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const Failure& failure) {
      return failure.number();
    }
    return 0;
  }
  std::unique_ptr<World> world_;
};

TEST_P(PlatformContract, AppendCreatesAMissingFileAndCutsAtTheEndMark) {
  appendToFile(platform(), "NEW.TXT", "abc");
  EXPECT_EQ(world_->get("NEW.TXT"), "abc");

  world_->put("SUB.TXT", "line\r\n\x1a\x1a junk");
  appendToFile(platform(), "SUB.TXT", "more");
  EXPECT_BYTES(*world_->get("SUB.TXT"), "line\r\nmore");

  // Only a 0x1A within the last 128 bytes counts.
  const Bytes early = "a\x1a" + Bytes(200, 'x');
  world_->put("EARLY.TXT", early);
  appendToFile(platform(), "EARLY.TXT", "!");
  EXPECT_BYTES(*world_->get("EARLY.TXT"), early + "!");
}

TEST_P(PlatformContract, CreateEmptiesAndReadStartsAtTheFirstByte) {
  world_->put("F.TXT", "old contents");
  File::create(platform(), "F.TXT").close();
  EXPECT_EQ(world_->get("F.TXT"), "");
  writeNewFile(platform(), "F.TXT", "new");
  File file = File::openRead(platform(), "F.TXT");
  char bytes[16];
  EXPECT_EQ(file.read(bytes, sizeof bytes), 3u);
  EXPECT_EQ(file.readAt(1, bytes, sizeof bytes), 2u);
  EXPECT_EQ(file.read(bytes, sizeof bytes), 0u);
  file.close();
  file.close();  // closing a closed file does nothing
}

TEST_P(PlatformContract, OpeningFailsWithTheNumbersSysopsKnow) {
  world_->makeDirectory("DIR");
  EXPECT_EQ(failureOf([&] { File::openRead(platform(), "MISSING.TXT"); }), failure::kFileNotFound);
  EXPECT_EQ(failureOf([&] { File::openRead(platform(), "DIR"); }), failure::kAccessError);
  EXPECT_EQ(failureOf([&] { File::create(platform(), "DIR"); }), failure::kAccessError);
  EXPECT_EQ(failureOf([&] { File::openAppend(platform(), "DIR"); }), failure::kAccessError);
  EXPECT_EQ(failureOf([&] { File::openRead(platform(), "NODIR/F.TXT"); }), failure::kPathNotFound);
  EXPECT_EQ(failureOf([&] { platform().remove("MISSING.TXT"); }), failure::kFileNotFound);
}

TEST_P(PlatformContract, ANameInAnotherCaseIsTheSameFile) {
  world_->put("door.sys", "lower");
  EXPECT_EQ(platform().caseVariants("DOOR.SYS"), std::vector<Bytes>{"door.sys"});
  File file = File::openRead(platform(), "DOOR.SYS");
  char bytes[8];
  EXPECT_EQ(Bytes(bytes, file.read(bytes, sizeof bytes)), "lower");
  file.close();
  appendToFile(platform(), "Door.Sys", "+");
  EXPECT_EQ(world_->get("door.sys"), "lower+");
  EXPECT_EQ(world_->names(), std::vector<Bytes>{"door.sys"});
}

TEST_P(PlatformContract, BareNamesFindTheirCaseVariants) {
  if (!world_->namesHaveCase()) GTEST_SKIP() << "names differing in case are one file here";
  world_->put("door.sys", "lower");
  world_->put("Door.Sys", "mixed");
  EXPECT_EQ(platform().caseVariants("DOOR.SYS"), (std::vector<Bytes>{"Door.Sys", "door.sys"}));
  platform().remove("Door.Sys");
  File file = File::openRead(platform(), "DOOR.SYS");
  char bytes[8];
  EXPECT_EQ(Bytes(bytes, file.read(bytes, sizeof bytes)), "lower");
  file.close();
  world_->put("wirpel.dat", "x");
  writeNewFile(platform(), "WIRPEL.DAT", "reused");
  appendToFile(platform(), "Wirpel.Dat", "+");
  replaceFile(platform(), "WIRPEL.DAT", "replaced");
  platform().remove("DOOR.SYS");
  EXPECT_EQ(world_->names(), std::vector<Bytes>{"wirpel.dat"});
  EXPECT_EQ(world_->get("wirpel.dat"), "replaced");
  writeNewFile(platform(), "WIRPEL.ANS", "new");
  EXPECT_EQ(world_->names(), (std::vector<Bytes>{"WIRPEL.ANS", "wirpel.dat"}));
}

TEST_P(PlatformContract, AReplacementTakesEffectOnlyWhenCommitted) {
  world_->put("LIST", "old");
  {
    File given = File::createReplacement(platform(), "LIST");
    given.write("half");
  }  // given up
  EXPECT_EQ(world_->get("LIST"), "old");
  EXPECT_EQ(world_->names(), std::vector<Bytes>{"LIST"});
  replaceFile(platform(), "LIST", "new");
  EXPECT_EQ(world_->get("LIST"), "new");
  replaceFile(platform(), "FRESH", "made");
  EXPECT_EQ(world_->names(), (std::vector<Bytes>{"FRESH", "LIST"}));

  // A new file only: one that is there already is kept.
  EXPECT_EQ(failureOf([&] { writeFileIfMissing(platform(), "LIST", "other"); }), failure::kAccessError);
  EXPECT_EQ(world_->get("LIST"), "new");
  writeFileIfMissing(platform(), "NEW", "first");
  EXPECT_EQ(world_->get("NEW"), "first");
  EXPECT_EQ(world_->names(), (std::vector<Bytes>{"FRESH", "LIST", "NEW"}));
}

TEST_P(PlatformContract, ChangingDirectoryFailsWithPathNotFound) {
  world_->put("FILE", "x");
  world_->makeDirectory("SUB");
  const Bytes home = platform().currentDirectory();
  for (const Bytes& path : {Bytes(""), Bytes("MISSING"), Bytes("FILE"), Bytes("FILE/X")})
    EXPECT_EQ(failureOf([&] { platform().changeDirectory(path); }), failure::kPathNotFound) << path;
  platform().changeDirectory(platform().pathFrom(home, "SUB"));
  EXPECT_EQ(platform().currentDirectory(), platform().pathFrom(home, "SUB"));
  writeNewFile(platform(), "IN.SUB", "x");
  platform().changeDirectory(home);
  EXPECT_EQ(world_->get("SUB/IN.SUB"), "x");
}

// Only regular files are read, and nothing waits: a FIFO nobody writes to, or a
// device that never ends, in a file's place is refused as a directory is.
TEST_P(PlatformContract, NothingButARegularFileIsReadAndNoOpenWaits) {
  if (!world_->makeFifo("FIFO")) GTEST_SKIP() << "no FIFOs here";
  world_->makeDevice("ZERO", "/dev/zero");
  world_->makeDevice("NULL", "/dev/null");
  for (const Bytes name : {"FIFO", "ZERO", "NULL"})
    EXPECT_EQ(failureOf([&] { File::openRead(platform(), name); }), failure::kAccessError) << name;
  EXPECT_EQ(failureOf([&] { File::create(platform(), "FIFO"); }), failure::kAccessError);
  EXPECT_EQ(failureOf([&] { File::openAppend(platform(), "FIFO"); }), failure::kAccessError);
  EXPECT_EQ(failureOf([&] { File::createReplacement(platform(), "FIFO"); }), failure::kAccessError);
  EXPECT_EQ(failureOf([&] { platform().createScratch("FIFO"); }), failure::kAccessError);

  // A character device may be written to, and is written in place.
  writeNewFile(platform(), "NULL", "gone");
  appendToFile(platform(), "NULL", "gone");
  replaceFile(platform(), "NULL", "gone");
  const ScratchFile scratch = platform().createScratch("NULL");
  EXPECT_TRUE(scratch.inPlace());
  File(platform(), scratch.file).close();
  appendToFile(platform(), scratch.name, "gone");
  platform().putInPlace(scratch);
  EXPECT_EQ(world_->names(), (std::vector<Bytes>{"FIFO", "NULL", "ZERO"}));
}

TEST_P(PlatformContract, AScratchFileStaysUntilItIsPutInPlace) {
  world_->put("B", "old");
  world_->put("B.tmp", "left by a run that died");
  const ScratchFile scratch = platform().createScratch("B");
  EXPECT_FALSE(scratch.inPlace());
  File header(platform(), scratch.file);
  header.write("new");
  header.close();
  appendToFile(platform(), scratch.name, "+row");
  EXPECT_EQ(world_->get("B"), "old");
  platform().putInPlace(scratch);
  EXPECT_EQ(world_->get("B"), "new+row");
  EXPECT_EQ(world_->names(), std::vector<Bytes>{"B"});

  // Whatever is in the scratch file's place is made anew.
  world_->makeFifo("C.tmp");  // where there are FIFOs
  replaceFile(platform(), "C", "fresh");
  EXPECT_EQ(world_->get("C"), "fresh");
  EXPECT_EQ(world_->names(), (std::vector<Bytes>{"B", "C"}));
}

TEST_P(PlatformContract, AFileTheRunCouldNotWriteIsNotReplaced) {
  world_->put("FROZEN", "kept");
  world_->makeReadOnly("FROZEN");
  world_->makeDirectory("DIR");
  world_->actAsOrdinaryUser();  // root may write anything
  for (const Bytes name : {"FROZEN", "DIR"}) {
    EXPECT_EQ(failureOf([&] { File::createReplacement(platform(), name); }), failure::kAccessError) << name;
    EXPECT_EQ(failureOf([&] { platform().createScratch(name); }), failure::kAccessError) << name;
  }
  EXPECT_EQ(failureOf([&] { appendInOneStep(platform(), "FROZEN", "more"); }), failure::kAccessError);
  EXPECT_FALSE(platform().writable("FROZEN"));
  EXPECT_FALSE(platform().writable("DIR"));
  EXPECT_TRUE(platform().writable("NEW"));
  EXPECT_EQ(world_->get("FROZEN"), "kept");
  EXPECT_EQ(world_->names(), std::vector<Bytes>{"FROZEN"});
}

TEST_P(PlatformContract, PathsJoinInTheSystemsOwnSyntax) {
  for (const World::PathCase& c : world_->pathCases())
    EXPECT_EQ(platform().pathFrom(c.directory, c.path), c.joined) << c.directory << " + " << c.path;
}

// Another run waits for a directory this run has locked, under any of its names,
// and fails when the wait is over; once it is unlocked, the other run takes it.
TEST_P(PlatformContract, ALockedDirectoryIsRefusedToAnotherRun) {
  const std::unique_ptr<Platform> other = world_->anotherRun();
  if (!other) GTEST_SKIP() << "one run only";
  platform().lockDirectory(platform().currentDirectory(), 0);
  platform().lockDirectoryOf("LIST", 0);  // held already: the same directory
  int refused = 0;
  std::thread([&] { refused = failureOf([&] { other->lockDirectory(".", 0); }); }).join();
  EXPECT_EQ(refused, failure::kPermissionDenied);
  platform().unlockAll();
  std::thread([&] {
    other->lockDirectory(".", 0);
    other->unlockAll();
  }).join();
}

// Where there are drives, each keeps its own current directory: a directory change
// on another drive leaves the default drive where it is, and selecting that drive
// goes to it. A drive command naming no drive there does nothing.
TEST_P(PlatformContract, EachDriveKeepsItsOwnDirectory) {
  const std::optional<Bytes> elsewhere = world_->directoryOnAnotherDrive();
  if (!elsewhere) GTEST_SKIP() << "no drives here";
  const Bytes home = platform().currentDirectory();
  const Bytes homeDrive = home.substr(0, 2);
  const Bytes bulls = *elsewhere + "\\BULLS";
  std::filesystem::create_directory(bulls);

  platform().changeDirectory(bulls);
  EXPECT_EQ(platform().currentDirectory(), home);
  platform().selectDrive(elsewhere->substr(0, 2));
  EXPECT_EQ(platform().currentDirectory(), bulls);
  writeNewFile(platform(), "B.TXT", "b");
  platform().selectDrive(homeDrive);
  EXPECT_EQ(platform().currentDirectory(), home);

  Bytes lowerHomeDrive = homeDrive;
  lowerHomeDrive[0] = static_cast<char>(lowerHomeDrive[0] | 0x20);
  for (const Bytes& command : {Bytes("\\:"), Bytes(":"), Bytes("Q:"), lowerHomeDrive}) {
    platform().selectDrive(command);
    EXPECT_EQ(platform().currentDirectory(), home) << command;
  }
  platform().changeDirectory(home.substr(2));  // no drive: the default one
  EXPECT_EQ(platform().currentDirectory(), home);

  Bytes lowerBulls = bulls;
  for (char& c : lowerBulls) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  platform().changeDirectory(lowerBulls);
  platform().selectDrive("d:");
  EXPECT_EQ(platform().currentDirectory(), lowerBulls);
  platform().selectDrive(homeDrive);
  EXPECT_EQ(platform().currentDirectory(), home);

  for (const Bytes& path : {*elsewhere + "\\MISSING", Bytes("Q:\\BULLS"), bulls + "\\B.TXT"})
    EXPECT_EQ(failureOf([&] { platform().changeDirectory(path); }), failure::kPathNotFound) << path;
  EXPECT_TRUE(std::filesystem::exists(bulls + "\\B.TXT"));
}

// Where a file another program holds open cannot be replaced, the replacement
// waits a while for it, then fails and leaves the old file whole.
TEST_P(PlatformContract, AFileHeldOpenIsReplacedOnceItIsClosed) {
  world_->put("BULL", "old");
  if (!world_->holdOpen("BULL")) GTEST_SKIP() << "an open file can be replaced here";
  EXPECT_EQ(failureOf([&] { replaceFile(platform(), "BULL", "given up"); }), failure::kAccessError);
  const ScratchFile scratch = platform().createScratch("BULL");
  File(platform(), scratch.file).close();
  appendToFile(platform(), scratch.name, "new");
  EXPECT_EQ(failureOf([&] { platform().putInPlace(scratch); }), failure::kAccessError);
  world_->releaseHeldFile();
  EXPECT_EQ(world_->get("BULL"), "old");
  EXPECT_EQ(world_->names(), std::vector<Bytes>{"BULL"});

  ASSERT_TRUE(world_->holdOpen("BULL"));
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    world_->releaseHeldFile();
  });
  replaceFile(platform(), "BULL", "new");
  closer.join();
  EXPECT_EQ(world_->get("BULL"), "new");
  EXPECT_EQ(world_->names(), std::vector<Bytes>{"BULL"});
}

INSTANTIATE_TEST_SUITE_P(Platforms, PlatformContract,
                         ::testing::Values(WorldMaker{"Fake", [] { return std::make_unique<FakeWorld>(); }},
                                           WorldMaker{kSystemName, makeSystemWorld}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wirpel::testing
