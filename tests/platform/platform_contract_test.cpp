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
  virtual std::vector<Bytes> names() = 0;
};

class FakeWorld : public World {
 public:
  Platform& platform() override { return fake_; }
  void put(const Bytes& name, const Bytes& bytes) override { fake_.putFile("/bbs/" + name, bytes); }
  std::optional<Bytes> get(const Bytes& name) override { return fake_.file("/bbs/" + name); }
  void makeDirectory(const Bytes& name) override { fake_.addDirectory("/bbs/" + name); }
  std::vector<Bytes> names() override {
    std::vector<Bytes> names = fake_.filesIn("/bbs");
    std::sort(names.begin(), names.end());
    return names;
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

INSTANTIATE_TEST_SUITE_P(Platforms, PlatformContract,
                         ::testing::Values(WorldMaker{"Fake", [] { return std::make_unique<FakeWorld>(); }},
                                           WorldMaker{"Posix", [] { return std::make_unique<RealWorld>(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wirpel::testing
