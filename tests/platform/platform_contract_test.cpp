// One table of what the core relies on from the platform, run against the fake and
// against the real system in a temporary directory, so that the two cannot drift.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/fake_platform.h"
#include "platform/file.h"
#include "platform/posix_platform.h"
#include "support/bytes.h"
#include "support/files.h"

namespace wirpel::testing {
namespace {

// A directory to work in, on one of the two platforms.
class World {
 public:
  virtual ~World() = default;
  virtual Platform& platform() = 0;
  virtual void put(const Bytes& name, const Bytes& bytes) = 0;
  virtual std::optional<Bytes> get(const Bytes& name) = 0;
  virtual void makeDirectory(const Bytes& name) = 0;
  // A FIFO, and a name for a character device: "/dev/zero" reads without end,
  // "/dev/null" swallows what is written.
  virtual void makeFifo(const Bytes& name) = 0;
  virtual void makeDevice(const Bytes& name, const char* device) = 0;
  virtual void makeReadOnly(const Bytes& name) = 0;
  virtual std::vector<Bytes> names() = 0;
};

class FakeWorld : public World {
 public:
  Platform& platform() override { return fake_; }
  void put(const Bytes& name, const Bytes& bytes) override { fake_.putFile("/bbs/" + name, bytes); }
  std::optional<Bytes> get(const Bytes& name) override { return fake_.file("/bbs/" + name); }
  void makeDirectory(const Bytes& name) override { fake_.addDirectory("/bbs/" + name); }
  void makeFifo(const Bytes& name) override { fake_.putFifo("/bbs/" + name); }
  void makeDevice(const Bytes& name, const char*) override { fake_.putDevice("/bbs/" + name); }
  void makeReadOnly(const Bytes& name) override { fake_.setReadOnly("/bbs/" + name); }
  std::vector<Bytes> names() override {
    return fake_.filesIn("/bbs");
  }

 private:
  FakePlatform fake_{"/bbs"};
};

class RealWorld : public World {
 public:
  RealWorld() {
    char pattern[] = "/tmp/wirpel-contract-XXXXXX";
    directory_ = ::mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  ~RealWorld() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }
  Platform& platform() override { return posix_; }
  void put(const Bytes& name, const Bytes& bytes) override {
    std::ofstream(directory_ / name, std::ios::binary) << bytes;
  }
  std::optional<Bytes> get(const Bytes& name) override {
    std::ifstream in(directory_ / name, std::ios::binary);
    if (!in || std::filesystem::is_directory(directory_ / name)) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  void makeDirectory(const Bytes& name) override { std::filesystem::create_directory(directory_ / name); }
  void makeFifo(const Bytes& name) override { ::mkfifo((directory_ / name).c_str(), 0666); }
  void makeDevice(const Bytes& name, const char* device) override {
    std::filesystem::create_symlink(device, directory_ / name);
  }
  void makeReadOnly(const Bytes& name) override { ::chmod((directory_ / name).c_str(), 0444); }
  std::vector<Bytes> names() override {
    std::vector<Bytes> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
      if (!entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
  PosixPlatform posix_;
};

struct WorldMaker {
  const char* name;
  std::function<std::unique_ptr<World>()> make;
};
void PrintTo(const WorldMaker& maker, std::ostream* out) { *out << maker.name; }

// While it lives, a process running as root acts as an ordinary user ("nobody")
// would, so that permissions count; the directory is opened to that user first.
class AsAnotherUser {
 public:
  explicit AsAnotherUser(bool realSystem) {
    if (!realSystem || ::geteuid() != 0) return;
    ::chmod(".", 0777);
    active_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
  }
  ~AsAnotherUser() {
    if (!active_) return;
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
  }
  AsAnotherUser(const AsAnotherUser&) = delete;
  AsAnotherUser& operator=(const AsAnotherUser&) = delete;

 private:
  bool active_ = false;
};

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

TEST_P(PlatformContract, BareNamesFindTheirCaseVariants) {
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
  platform().changeDirectory(home + "/SUB");
  EXPECT_EQ(platform().currentDirectory(), home + "/SUB");
  writeNewFile(platform(), "IN.SUB", "x");
  platform().changeDirectory(home);
  EXPECT_EQ(world_->get("SUB/IN.SUB"), "x");
}

// Only regular files are read, and nothing waits: a FIFO nobody writes to, or a
// device that never ends, in a file's place is refused as a directory is.
TEST_P(PlatformContract, NothingButARegularFileIsReadAndNoOpenWaits) {
  world_->makeFifo("FIFO");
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
  world_->makeFifo("C.tmp");
  replaceFile(platform(), "C", "fresh");
  EXPECT_EQ(world_->get("C"), "fresh");
  EXPECT_EQ(world_->names(), (std::vector<Bytes>{"B", "C"}));
}

TEST_P(PlatformContract, AFileTheRunCouldNotWriteIsNotReplaced) {
  world_->put("FROZEN", "kept");
  world_->makeReadOnly("FROZEN");
  world_->makeDirectory("DIR");
  AsAnotherUser unprivileged(GetParam().name != std::string("Fake"));  // root may write anything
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

INSTANTIATE_TEST_SUITE_P(Platforms, PlatformContract,
                         ::testing::Values(WorldMaker{"Fake", [] { return std::make_unique<FakeWorld>(); }},
                                           WorldMaker{"Posix", [] { return std::make_unique<RealWorld>(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wirpel::testing
