// One table of what the core relies on from the platform, run against the fake and
// against the real system in a temporary directory, so that the two cannot drift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/contract_world.h"
#include "platform/fake_platform.h"
#include "platform/files.h"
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
  bool makeLink(const Bytes& name, const Bytes& target) override {
    fake_.putLink("/bbs/" + name, target);
    return true;
  }
  bool makeHardLink(const Bytes& name, const Bytes& existing) override {
    fake_.putHardLink("/bbs/" + name, "/bbs/" + existing);
    return true;
  }
  bool giveTo(const Bytes& name, std::uint32_t user) override {
    fake_.setOwner("/bbs/" + name, user);
    return true;
  }
  bool makeDirectoryReadOnly(const Bytes& name) override {
    fake_.addDirectory("/bbs/" + name);
    fake_.setReadOnly("/bbs/" + name);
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
  std::vector<Bytes> variantsOf(const Bytes& name) {
    std::vector<Bytes> names;
    for (const Platform::Variant& variant : platform().caseVariants("", name)) names.push_back(variant.name);
    return names;
  }
  static int numberOf(const std::optional<Failure>& failure) { return failure ? failure->number() : 0; }
  // The failure that refusing to replace a file gives, or 0.
  int refusalOf(const Bytes& name) { return numberOf(Files(platform()).examine(name).refusal()); }
  int obstacleTo(const Bytes& name) { return numberOf(Files(platform()).probeReplacement(Files(platform()).examine(name))); }
  std::unique_ptr<World> world_;
};

TEST_P(PlatformContract, ReadingStartsAtTheFirstByte) {
  world_->put("F.TXT", "new");
  const std::unique_ptr<ReadFile> file = Files(platform()).openRead("F.TXT");
  char bytes[16];
  EXPECT_EQ(file->read(bytes, sizeof bytes), 3u);
  EXPECT_EQ(file->read(bytes, sizeof bytes), 0u);
  EXPECT_TRUE(file->identify().known);
  file->close();
  EXPECT_FALSE(file->identify().known);  // a file closed is no file
  file->close();  // closing a closed file does nothing
}

// A file that grows while it is read is read on for as long as reads come back
// full: what is written meanwhile is not cut off at the size the file had when it
// was opened. The read that comes back short at its end ends it.
TEST_P(PlatformContract, AFileThatGrowsWhileItIsReadIsReadToItsNewEnd) {
  world_->put("LIST", "0123456789");
  const std::unique_ptr<ReadFile> file = Files(platform()).openRead("LIST");
  if (!world_->append("LIST", "abcdefghij")) GTEST_SKIP() << "a file open for reading keeps what it had";
  char bytes[8];
  Bytes read;
  for (std::size_t got; (got = file->read(bytes, sizeof bytes)) > 0;) read.append(bytes, got);
  EXPECT_EQ(read, "0123456789abcdefghij");
  EXPECT_EQ(file->read(bytes, sizeof bytes), 0u);
}

TEST_P(PlatformContract, OpeningFailsWithTheNumbersSysopsKnow) {
  world_->makeDirectory("DIR");
  EXPECT_EQ(failureOf([&] { Files(platform()).openRead("MISSING.TXT"); }), failure::kFileNotFound);
  EXPECT_EQ(failureOf([&] { Files(platform()).openRead("DIR"); }), failure::kAccessError);
  EXPECT_EQ(failureOf([&] { Files(platform()).openRead("NODIR/F.TXT"); }), failure::kPathNotFound);
  EXPECT_EQ(failureOf([&] { platform().remove("MISSING.TXT"); }), failure::kFileNotFound);
  // Failures name the whole path, a relative one taken from the current directory.
  const Bytes whole = platform().fileIn(platform().fileIn(platform().currentDirectory(), "DIR"), "GONE.TXT");
  for (const Bytes& path : {platform().fileIn("DIR", "GONE.TXT"), whole}) {
    try {
      Files(platform()).openRead(path);
      ADD_FAILURE() << path << " was opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.where(), "opening " + whole);
    }
  }
  try {
    platform().remove("MISSING.TXT");
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.where(), "deleting " + platform().fileIn(platform().currentDirectory(), "MISSING.TXT"));
  }
}

TEST_P(PlatformContract, ANameInAnotherCaseIsTheSameFile) {
  world_->put("door.sys", "lower");
  EXPECT_EQ(variantsOf("DOOR.SYS"), std::vector<Bytes>{"door.sys"});
  EXPECT_EQ(readFile(platform(), "DOOR.SYS"), "lower");
  replaceFile(platform(), "Door.Sys", "replaced");
  EXPECT_EQ(world_->get("door.sys"), "replaced");
  EXPECT_EQ(world_->names(), std::vector<Bytes>{"door.sys"});
}

TEST_P(PlatformContract, BareNamesFindTheirCaseVariants) {
  if (!world_->namesHaveCase()) GTEST_SKIP() << "names differing in case are one file here";
  world_->put("door.sys", "lower");
  world_->put("Door.Sys", "mixed");
  EXPECT_EQ(variantsOf("DOOR.SYS"), (std::vector<Bytes>{"Door.Sys", "door.sys"}));
  platform().remove("Door.Sys");
  EXPECT_EQ(readFile(platform(), "DOOR.SYS"), "lower");
  world_->makeDirectory("SUB");
  world_->put("SUB/wirpel.ans", "x");
  replaceFile(platform(), platform().fileIn("SUB", "WIRPEL.ANS"), "in its directory too");
  EXPECT_EQ(world_->get("SUB/wirpel.ans"), "in its directory too");
  replaceFile(platform(), "WIRPEL.ASC", "new");
  EXPECT_EQ(world_->names(), (std::vector<Bytes>{"WIRPEL.ASC", "door.sys"}));
}

TEST_P(PlatformContract, AReplacementTakesEffectOnlyWhenCommitted) {
  world_->put("LIST", "old");
  {
    const std::unique_ptr<ReplacementFile> given = Files(platform()).createReplacement(Files(platform()).examine("LIST"));
    given->write("half");
  }  // given up
  EXPECT_EQ(world_->get("LIST"), "old");
  EXPECT_EQ(world_->names(), std::vector<Bytes>{"LIST"});
  replaceFile(platform(), "LIST", "new", true);
  EXPECT_EQ(world_->get("LIST"), "new");
  replaceFile(platform(), "FRESH", "made");
  EXPECT_EQ(world_->names(), (std::vector<Bytes>{"FRESH", "LIST"}));

  // A new file only: one that is there already is kept.
  const ReplaceTarget list = Files(platform()).examine("LIST");
  EXPECT_EQ(failureOf([&] { Files(platform()).replaceWith(list, "other", true, false); }), failure::kAccessError);
  EXPECT_EQ(world_->get("LIST"), "new");
  Files(platform()).replaceWith(Files(platform()).examine("NEW"), "first", true, false);
  EXPECT_EQ(world_->get("NEW"), "first");
  EXPECT_EQ(world_->names(), (std::vector<Bytes>{"FRESH", "LIST", "NEW"}));
}

TEST_P(PlatformContract, ADirectoryIsFoundOrPathNotFound) {
  world_->put("FILE", "x");
  world_->makeDirectory("SUB");
  const Bytes home = platform().currentDirectory();
  for (const Bytes& path : {Bytes(""), Bytes("MISSING"), Bytes("FILE"), Bytes("FILE/X")})
    EXPECT_EQ(failureOf([&] { platform().findDirectory(path); }), failure::kPathNotFound) << path;
  const Bytes sub = platform().pathFrom(home, "SUB");
  platform().findDirectory(sub);
  replaceFile(platform(), platform().fileIn(sub, "IN.SUB"), "x");
  EXPECT_EQ(world_->get("SUB/IN.SUB"), "x");
  EXPECT_EQ(platform().currentDirectory(), home);  // never left
}

// Only regular files are read, and nothing waits: a FIFO nobody writes to, or a
// device that never ends, in a file's place is refused as a directory is.
TEST_P(PlatformContract, NothingButARegularFileIsReadAndNoOpenWaits) {
  if (!world_->makeFifo("FIFO")) GTEST_SKIP() << "no FIFOs here";
  world_->makeDevice("ZERO", "/dev/zero");
  world_->makeDevice("NULL", "/dev/null");
  for (const Bytes name : {"FIFO", "ZERO", "NULL"})
    EXPECT_EQ(failureOf([&] { Files(platform()).openRead(name); }), failure::kAccessError) << name;
  EXPECT_EQ(refusalOf("FIFO"), failure::kAccessError);
  EXPECT_EQ(failureOf([&] { replaceFile(platform(), "FIFO", "x"); }), failure::kAccessError);

  // A character device may be written to, and is written in place.
  EXPECT_TRUE(Files(platform()).examine("NULL").inPlace());
  replaceFile(platform(), "NULL", "gone", true);
  EXPECT_EQ(obstacleTo("NULL"), 0);
  EXPECT_EQ(world_->names(), (std::vector<Bytes>{"FIFO", "NULL", "ZERO"}));
}

// The scratch file is made anew beside its file: whatever an earlier run left at
// its name goes, and no link there is followed.
TEST_P(PlatformContract, AScratchFileIsMadeAnewAndFollowsNoLink) {
  world_->put("B", "old");
  world_->put("B.tmp", "left by a run that died");
  replaceFile(platform(), "B", "new");
  EXPECT_EQ(world_->get("B"), "new");
  EXPECT_EQ(world_->names(), std::vector<Bytes>{"B"});

  if (world_->makeFifo("C.tmp")) {
    replaceFile(platform(), "C", "fresh");
    EXPECT_EQ(world_->get("C"), "fresh");
  }
  world_->put("VICTIM", "not the run's");
  if (world_->makeLink("D.tmp", "VICTIM")) {
    replaceFile(platform(), "D", "fresh");
    EXPECT_EQ(world_->get("D"), "fresh");
    EXPECT_EQ(world_->get("VICTIM"), "not the run's");
  }
  world_->makeDirectory("E.tmp");
  EXPECT_EQ(obstacleTo("E"), failure::kAccessError);
  EXPECT_EQ(failureOf([&] { replaceFile(platform(), "E", "x"); }), failure::kAccessError);
  EXPECT_FALSE(world_->get("E"));
}

TEST_P(PlatformContract, AFileTheRunCouldNotWriteIsNotReplaced) {
  world_->put("FROZEN", "kept");
  world_->makeReadOnly("FROZEN");
  world_->makeDirectory("DIR");
  const bool lockedDirectory = world_->makeDirectoryReadOnly("LOCKED");
  world_->actAsOrdinaryUser();  // root may write anything
  EXPECT_EQ(refusalOf("FROZEN"), failure::kAccessError);
  EXPECT_EQ(Files(platform()).examine("FROZEN").standing, ReplaceTarget::Standing::ReadOnly);
  EXPECT_EQ(refusalOf("DIR"), failure::kAccessError);
  for (const Bytes name : {"FROZEN", "DIR"}) {
    EXPECT_EQ(obstacleTo(name), failure::kAccessError) << name;
    EXPECT_EQ(failureOf([&] { replaceFile(platform(), name, "x"); }), failure::kAccessError) << name;
  }
  EXPECT_EQ(obstacleTo("NEW"), 0);
  if (lockedDirectory) {
    const Bytes inside = platform().fileIn("LOCKED", "B");
    EXPECT_EQ(refusalOf(inside), 0);
    EXPECT_EQ(obstacleTo(inside), failure::kAccessError);
    EXPECT_EQ(failureOf([&] { replaceFile(platform(), inside, "x"); }), failure::kAccessError);
  }
  EXPECT_EQ(world_->get("FROZEN"), "kept");
  EXPECT_EQ(world_->names(), std::vector<Bytes>{"FROZEN"});
}

// What the run saw of a file that is gone is never taken for another file that has
// its number since (file systems reuse numbers; a network client caches what it was
// told of a name): where two identities are equal, the files are asked again.
TEST_P(PlatformContract, AFileGoneIsNeverTakenForOneThatTookItsNumber) {
  bool reused = false;
  for (int attempt = 0; attempt < 50 && !reused; ++attempt) {
    world_->put("BULLETIN", "old");
    const FileId gone = Files(platform()).examine("BULLETIN").id;
    if (!world_->removeFile("BULLETIN")) GTEST_SKIP() << "no file can be removed behind the run's back";
    world_->put("LIST", "list");     // may take the bulletin's number
    world_->put("BULLETIN", "new");  // a new file under the bulletin's name
    const std::unique_ptr<ReadFile> list = Files(platform()).openRead("LIST");
    if (list->identify() == gone) {
      reused = true;
      const std::vector<FileId> ids = Files(platform()).identifyTogether({"LIST", "BULLETIN"});
      EXPECT_EQ(ids[0], list->identify());
      EXPECT_TRUE(ids[1].known);
      EXPECT_NE(ids[1], ids[0]) << "the bulletin taken for the list";
    }
    list->close();
    world_->removeFile("LIST");
  }
  if (!reused) GTEST_SKIP() << "no number was reused here";
}

// The primitives identifyTogether is written over: a file asked through any of its
// names (a link, another case) is the one file; a file held open, a lock file held
// and an identity seen, where a platform keeps them, are that file's; what was seen
// is forgotten when the run removes a file.
TEST_P(PlatformContract, AFileIsIdentifiedHeldAndSeenAsItself) {
  world_->put("F", "x");
  world_->put("G", "y");
  auto identifyAfresh = [&](const Bytes& path) { return platform().identify(path, Platform::Asking::Afresh); };
  std::unique_ptr<ReadFile> file = Files(platform()).openRead("F");
  const FileId f = file->identify();
  EXPECT_EQ(identifyAfresh("F").id, f);
  EXPECT_FALSE(identifyAfresh("GONE").id.known);
  if (world_->makeLink("LINK", "F")) {
    EXPECT_EQ(identifyAfresh("LINK").id, f);
  }
  if (world_->namesHaveCase()) {
    EXPECT_EQ(identifyAfresh("f").id, f);
  }
  if (const Platform::Identified held = platform().identify("F", Platform::Asking::Seen); held.held) {
    EXPECT_EQ(held.id, f);
  }
  EXPECT_FALSE(platform().identify("G", Platform::Asking::Seen).held);
  const FileId g = Files(platform()).examine("G").id;
  if (const Platform::Identified seen = platform().identify("G", Platform::Asking::Seen); seen.id.known) {
    EXPECT_EQ(seen.id, g);
  }
  file->close();

  EXPECT_TRUE(platform().heldLocks().empty());
  Files(platform()).lockDirectory(platform().currentDirectory(), 0);
  std::vector<FileId> locks;
  for (const Platform::HeldLock& held : platform().heldLocks()) locks.push_back(held.id);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(identifyAfresh(kLockFileName).id, locks[0]);  // never opened anew
  if (const Platform::Identified held = platform().identify(kLockFileName, Platform::Asking::Seen); held.held) {
    EXPECT_EQ(held.id, locks[0]);
  }
  platform().unlockAll();
  EXPECT_TRUE(platform().heldLocks().empty());

  platform().remove("G");
  EXPECT_FALSE(platform().identify("G", Platform::Asking::Seen).id.known);
  EXPECT_FALSE(platform().identify("F", Platform::Asking::Seen).id.known);
}

// A symbolic link is replaced through: the link stays and the file it leads to gets
// the new bytes. A file's identity is the same under every name it has.
TEST_P(PlatformContract, LinksAreOneFileUnderTwoNames) {
  world_->put("LIST", "old");
  if (!world_->makeLink("LINK", "LIST")) GTEST_SKIP() << "links are not followed here";
  ASSERT_TRUE(world_->makeHardLink("HARD", "LIST"));
  const std::unique_ptr<ReadFile> list = Files(platform()).openRead("LIST");
  EXPECT_EQ(Files(platform()).examine("LINK").id, list->identify());
  EXPECT_EQ(Files(platform()).examine("HARD").id, list->identify());
  EXPECT_NE(Files(platform()).examine("LIST").id, FileId{});
  list->close();
  replaceFile(platform(), "LINK", "new");
  EXPECT_EQ(world_->get("LIST"), "new");
  EXPECT_EQ(world_->get("LINK"), "new");
  EXPECT_EQ(world_->get("HARD"), "old");  // the old file, under its other name
  EXPECT_NE(Files(platform()).examine("HARD").id, Files(platform()).examine("LIST").id);
}

// The status of a path tells what is there, a link at its end not followed; a link
// is read as the path it leads to. A file the run makes is the run's user's.
// A file is read through a link at the end of its path only where the link belongs
// to the run's user or root and so does the file it names; else 75, naming the
// path asked. A file of another user that no link leads to is read as any other.
TEST_P(PlatformContract, AFileIsReadThroughALinkOnlyWhereTheLinkAndItsFileAreTheRunsOrRoots) {
  constexpr std::uint32_t kOther = 65534;
  struct Case {
    const char* what;
    std::optional<std::uint32_t> linkOwner;  // nothing: no link, the file itself
    std::optional<std::uint32_t> fileOwner;  // nothing: the run's
    int failure;
  };
  const Case cases[] = {
      {"the run's link to its file", std::nullopt, std::nullopt, 0},
      {"root's link to the run's file", 0, std::nullopt, 0},
      {"another user's link", kOther, std::nullopt, failure::kAccessError},
      {"the run's link to another user's file", std::nullopt, kOther, failure::kAccessError},
  };
  world_->put("F", "x");
  if (!world_->makeLink("LINK", "F") || !world_->giveTo("F", kOther)) GTEST_SKIP() << "no links or owners here";
  for (const Case& c : cases) {
    world_->giveTo("LINK", c.linkOwner.value_or(platform().runUser()));
    world_->giveTo("F", c.fileOwner.value_or(platform().runUser()));
    std::unique_ptr<ReadFile> file;
    try {
      file = Files(platform()).openRead("LINK");
      EXPECT_EQ(c.failure, 0) << c.what;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), c.failure) << c.what;
      EXPECT_EQ(failure.where(), "opening " + platform().wholePath("LINK")) << c.what;
    }
  }
  // Another user's file itself, no link: read.
  world_->giveTo("F", kOther);
  EXPECT_EQ(failureOf([&] { Files(platform()).openRead("F"); }), 0);
}

// A file in another case that belongs to another user never stands for a name:
// reading the name finds no file, and replacing it makes one under the exact name.
TEST_P(PlatformContract, AnotherUsersFileInAnotherCaseIsNeverUsed) {
  if (!world_->namesHaveCase()) GTEST_SKIP() << "names here have no case";
  world_->put("list", "theirs");
  if (!world_->giveTo("list", 65534)) GTEST_SKIP() << "no owners here";
  const std::vector<Platform::Variant> variants = platform().caseVariants("", "LIST");
  ASSERT_EQ(variants.size(), 1u);
  EXPECT_TRUE(variants.front().foreign);
  EXPECT_EQ(failureOf([&] { Files(platform()).openRead("LIST"); }), failure::kFileNotFound);
  const ReplaceTarget target = Files(platform()).examine("LIST");
  EXPECT_FALSE(target.exists);
  EXPECT_EQ(target.file, "LIST");
  Files(platform()).replaceWith(target, "ours", true);
  EXPECT_EQ(world_->get("list"), "theirs");
  EXPECT_EQ(world_->get("LIST"), "ours");
}

// The directory a replacement is looked at in is the one it is made and renamed in,
// whatever takes its name meanwhile.
TEST_P(PlatformContract, AReplacementGoesIntoTheDirectoryItWasLookedAtIn) {
  world_->makeDirectory("SUB");
  world_->makeDirectory("ELSE");
  world_->put("SUB/B", "old");
  world_->put("ELSE/B", "else");
  const ReplaceTarget target = Files(platform()).examine(platform().fileIn("SUB", "B"));
  if (!world_->exchangeDirectories("SUB", "ELSE")) GTEST_SKIP() << "directories cannot be exchanged here";
  Files(platform()).replaceWith(target, "new", true);
  EXPECT_EQ(world_->get("ELSE/B"), "new");  // the directory first looked at, under its new name
  EXPECT_EQ(world_->get("SUB/B"), "else");
}

TEST_P(PlatformContract, AStatusTellsWhatIsThereAndALinkWhereItLeads) {
  using Kind = Platform::Status::Kind;
  world_->put("F", "x");
  world_->put("RO", "x");
  world_->makeReadOnly("RO");
  world_->makeDirectory("DIR");
  std::unique_ptr<ReadFile> file = Files(platform()).openRead("F");
  const Platform::Status f = platform().statusOf("F");
  EXPECT_EQ(f.kind, Kind::Regular);
  EXPECT_EQ(f.id, file->identify());
  EXPECT_NE(f.mode & 0200, 0u);
  EXPECT_EQ(f.owner, platform().runUser());
  EXPECT_EQ(platform().statusOf("RO").mode & 0222, 0u);
  EXPECT_EQ(platform().statusOf("DIR").kind, Kind::Directory);
  EXPECT_EQ(platform().statusOf("GONE").kind, Kind::Missing);
  EXPECT_EQ(platform().statusOf("f").kind, world_->namesHaveCase() ? Kind::Missing : Kind::Regular);  // the exact name
  EXPECT_FALSE(f.leadsTo);
  if (world_->makeFifo("FIFO")) {
    EXPECT_EQ(platform().statusOf("FIFO").kind, Kind::Other);
  }
  if (world_->makeLink("LINK", "F")) {
    const Platform::Status link = platform().statusOf("LINK");
    EXPECT_EQ(link.kind, Kind::Link);
    EXPECT_EQ(link.owner, platform().runUser());
    const std::optional<Bytes> leads = link.leadsTo;
    ASSERT_TRUE(leads);
    EXPECT_EQ(platform().statusOf(*leads).id, file->identify());
    world_->makeDirectory("SUB");
    ASSERT_TRUE(world_->makeLink("SUB/UP", "../F"));  // relative: from the link's own directory
    const std::optional<Bytes> up = platform().statusOf(platform().fileIn("SUB", "UP")).leadsTo;
    ASSERT_TRUE(up);
    EXPECT_EQ(platform().statusOf(*up).id, file->identify());
  }
  if (world_->makeDevice("NULL", "/dev/null")) {
    const Platform::Status null = platform().statusOf(platform().statusOf("NULL").leadsTo.value_or("NULL"));
    EXPECT_EQ(null.kind, Kind::Device);
  }
  EXPECT_FALSE(platform().fixedByFlag("F"));
  file->close();
  // A path is its directory and its name.
  for (const Bytes& path : {Bytes("F"), platform().fileIn("DIR", "F"), platform().fileIn(platform().currentDirectory(), "F")})
    EXPECT_EQ(platform().fileIn(platform().directoryPart(path), platform().lastPart(path)), path) << path;
}

TEST_P(PlatformContract, PathsJoinInTheSystemsOwnSyntax) {
  for (const World::PathCase& c : world_->pathCases())
    EXPECT_EQ(platform().pathFrom(c.directory, c.path), c.joined) << c.directory << " + " << c.path;
}

// The time a file was last written is local time with its offset, as the clock
// gives it (the file was written a moment ago); nothing for what is no file.
TEST_P(PlatformContract, AFilesLastWriteIsLocalTime) {
  world_->put("WIRPEL.DAT", "x");
  world_->makeDirectory("SUB");
  const LocalTime now = platform().now();
  const std::optional<LocalTime> written = platform().lastWritten("wirpel.dat");
  ASSERT_TRUE(written.has_value());
  using namespace std::chrono;
  auto minutes = [](const LocalTime& t) {
    const sys_days date = year_month_day(year(t.year), month(static_cast<unsigned>(t.month)), day(static_cast<unsigned>(t.day)));
    return (date.time_since_epoch().count() * 24 + t.hour) * 60 + t.minute - t.utcOffsetMinutes;
  };
  EXPECT_LE(std::abs(minutes(now) - minutes(*written)), 2) << written->year << "-" << written->month << "-" << written->day
                                                           << " " << written->hour << ":" << written->minute;
  EXPECT_EQ(written->utcOffsetMinutes, now.utcOffsetMinutes);
  EXPECT_FALSE(platform().lastWritten("GONE.DAT").has_value());
  EXPECT_FALSE(platform().lastWritten("SUB").has_value());
}

// A directory's lock is taken on its lock file, made when missing and never
// removed. Another run waits for a directory this run has locked, under any of its
// names, and gives up with 70 when the wait is over; once it is let go, the other
// run takes it. A look at the lock tells each of these states apart.
TEST_P(PlatformContract, ALockAnotherRunHoldsIsWaitedForAndGivenUpAfterTheWait) {
  const std::unique_ptr<Platform> other = world_->anotherRun();
  if (!other) GTEST_SKIP() << "one run only";
  const Bytes home = platform().currentDirectory();
  EXPECT_EQ(Files(*other).probeLock(home), Files::LockState::NoLockFile);
  Files(platform()).lockDirectory(home, 0);
  Files(platform()).lockDirectoryOf("LIST", 0);  // held already: the same directory
  EXPECT_EQ(world_->get(kLockFileName), Bytes());
  EXPECT_EQ(Files(*other).probeLock(home), Files::LockState::Held);
  int refused = 0;
  const auto start = std::chrono::steady_clock::now();
  std::string where, note;
  std::thread([&] {
    try {
      Files(*other).lockDirectory(".", 1);
    } catch (const Failure& failure) {
      refused = failure.number();
      where = failure.where();
      note = failure.note();
    }
  }).join();
  EXPECT_EQ(refused, failure::kPermissionDenied);
  EXPECT_EQ(where, "locking " + home);  // the directory's whole path, not "."
  // For the log: how long, and no process number for another run's lock of an open file.
  EXPECT_EQ(note, "held by another process for 1 s");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << "it waited";
  platform().unlockAll();
  EXPECT_EQ(Files(*other).probeLock(home), Files::LockState::Free);
  std::thread([&] {
    Files(*other).lockDirectory(".", 0);
    other->unlockAll();
  }).join();
  EXPECT_EQ(world_->names(), std::vector<Bytes>{kLockFileName});  // it stays
}

// A lock file that is there but no file to lock (a directory, a link, a FIFO) is a
// failure of its directory, 70 with its whole path: nothing is made through it and
// the run does not go on unguarded. A look at it says so.
TEST_P(PlatformContract, ALockFileThatCannotBeUsedIsAFailure) {
  struct Case {
    const char* what;
    std::function<bool()> lay;
  };
  const Case cases[] = {
      {"a directory", [&] { world_->makeDirectory(kLockFileName); return true; }},
      {"a link to nothing", [&] { return world_->makeLink(kLockFileName, "MADE"); }},
      {"a link to a file", [&] { world_->put("OTHER", "other"); return world_->makeLink(kLockFileName, "OTHER"); }},
      {"a FIFO", [&] { return world_->makeFifo(kLockFileName); }},
  };
  for (const Case& c : cases) {
    world_.reset();
    SetUp();
    const Bytes home = platform().currentDirectory();
    const Bytes lockFile = platform().fileIn(home, kLockFileName);
    if (!c.lay()) continue;
    EXPECT_EQ(Files(platform()).probeLock(home), Files::LockState::Unusable) << c.what;
    try {
      Files(platform()).lockDirectory(home, 0);
      ADD_FAILURE() << c.what << ": locked";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), failure::kPermissionDenied) << c.what;
      EXPECT_EQ(failure.where(), "locking " + lockFile) << c.what;
    }
    EXPECT_FALSE(world_->get("MADE")) << c.what << ": made through the link";
    if (world_->get("OTHER")) {
      EXPECT_EQ(world_->get("OTHER"), "other") << c.what;
    }
    platform().unlockAll();
  }
}

// The log is appended to only where it is a plain file and none of the run's own:
// anything else is refused with 75 and changes nothing.
TEST_P(PlatformContract, TheLogIsAPlainFileOfItsOwn) {
  world_->put("LIST", "list");
  world_->put("LOG", "one\n");
  Files(platform()).appendToFile("LOG", "two\n", {"LIST"});
  EXPECT_EQ(world_->get("LOG"), "one\ntwo\n");
  Files(platform()).appendToFile("NEW", "first\n", {"LIST"});
  EXPECT_EQ(world_->get("NEW"), "first\n");
  EXPECT_EQ(numberOf(Files(platform()).probeLog("LOG", {"LIST"})), 0);
  EXPECT_EQ(numberOf(Files(platform()).probeLog("MISSING", {"LIST"})), 0);
  struct Case {
    const char* what;
    Bytes log;
    std::function<bool()> lay;
  };
  const Case cases[] = {
      {"the list", "LIST", [] { return true; }},
      {"a hard link to the list", "HARD", [&] { return world_->makeHardLink("HARD", "LIST"); }},
      {"a link to the list", "LINK", [&] { return world_->makeLink("LINK", "LIST"); }},
      {"a directory", "DIR", [&] { world_->makeDirectory("DIR"); return true; }},
      {"a FIFO", "FIFO", [&] { return world_->makeFifo("FIFO"); }},
  };
  for (const Case& c : cases) {
    if (!c.lay()) continue;
    EXPECT_EQ(numberOf(Files(platform()).probeLog(c.log, {"LIST"})), failure::kAccessError) << c.what;
    EXPECT_EQ(failureOf([&] { Files(platform()).appendToFile(c.log, "line\n", {"LIST"}); }), failure::kAccessError) << c.what;
    EXPECT_EQ(world_->get("LIST"), "list") << c.what;
  }
  // A link to a file of its own: the look says what the append then does (the
  // system's open refuses it, or follows it).
  world_->put("OWN", "own\n");
  if (world_->makeLink("TOOWN", "OWN")) {
    const int looked = numberOf(Files(platform()).probeLog("TOOWN", {"LIST"}));
    EXPECT_EQ(failureOf([&] { Files(platform()).appendToFile("TOOWN", "line\n", {"LIST"}); }), looked);
  }
  // Nor is it a lock file the run holds.
  Files(platform()).lockDirectory(platform().currentDirectory(), 0);
  EXPECT_EQ(failureOf([&] { Files(platform()).appendToFile(kLockFileName, "line\n", {}); }), failure::kAccessError);
  platform().unlockAll();
  EXPECT_EQ(world_->get(kLockFileName), Bytes());
}

// A directory on the machine's own disk keeps no lock to itself, and one the run
// cannot look at is taken to reach everyone: only a mount that keeps locks on the
// machine gives a warning.
TEST_P(PlatformContract, LocksOnALocalDiskReachEveryone) {
  const Bytes home = platform().currentDirectory();
  EXPECT_EQ(platform().lockReach(home).kind, Platform::LockReach::Kind::Shared);
  EXPECT_EQ(platform().lockReach(platform().fileIn(home, "missing")).kind, Platform::LockReach::Kind::Shared);
}

// Where there are drives, a path on another drive is used as it is, and the run's
// own directory and drive stay where they are.
TEST_P(PlatformContract, AnotherDrivesFilesAreReachedByTheirPaths) {
  const std::optional<Bytes> elsewhere = world_->directoryOnAnotherDrive();
  if (!elsewhere) GTEST_SKIP() << "no drives here";
  const Bytes home = platform().currentDirectory();
  const Bytes bulls = *elsewhere + "\\BULLS";
  std::filesystem::create_directory(bulls);
  platform().findDirectory(bulls);
  replaceFile(platform(), platform().fileIn(bulls, "B.TXT"), "b");
  EXPECT_TRUE(std::filesystem::exists(bulls + "\\B.TXT"));
  EXPECT_EQ(platform().currentDirectory(), home);
  for (const Bytes& path : {*elsewhere + "\\MISSING", Bytes("Q:\\BULLS"), bulls + "\\B.TXT"})
    EXPECT_EQ(failureOf([&] { platform().findDirectory(path); }), failure::kPathNotFound) << path;
}

// Where a file another program holds open cannot be replaced, the replacement
// waits a while for it, then fails and leaves the old file whole.
TEST_P(PlatformContract, AFileHeldOpenIsReplacedOnceItIsClosed) {
  world_->put("BULL", "old");
  if (!world_->holdOpen("BULL")) GTEST_SKIP() << "an open file can be replaced here";
  EXPECT_EQ(failureOf([&] { replaceFile(platform(), "BULL", "given up"); }), failure::kAccessError);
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

// The wait for a lock and the look at it are written once over the primitives:
// what one try at the lock meets (as the fake's states make it) gives what every
// platform's run and --check see.
TEST(LockWait, EachStateOfALockGivesWhatTheRunAndTheCheckSee) {
  struct Case {
    const char* what;
    std::optional<Files::LockState> state;
    Files::LockState probed;
    Bytes failedAt;  // the place a run's lock fails at, or empty where it is taken
    bool lockless;
  };
  const Case cases[] = {
      {"free", std::nullopt, Files::LockState::Free, "", false},
      {"held by another node", Files::LockState::Held, Files::LockState::Held, "locking /bbs", false},
      {"no locks on the file system", Files::LockState::Unavailable, Files::LockState::Unavailable, "", true},
      {"a lock file that cannot be used", Files::LockState::Unusable, Files::LockState::Unusable,
       "locking /bbs/WIRPEL.LCK", false},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.putFile("/bbs/WIRPEL.LCK", "");
    if (c.state) platform.setLockState("/bbs", *c.state);
    EXPECT_EQ(Files(platform).probeLock("/bbs"), c.probed) << c.what;
    Bytes failedAt;
    try {
      Files(platform).lockDirectory("/bbs", 0);
      Files(platform).lockDirectory("/bbs", 0);  // held already: nothing to wait for
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), failure::kPermissionDenied) << c.what;
      failedAt = failure.where();
    }
    EXPECT_EQ(failedAt, c.failedAt) << c.what;
    std::vector<Bytes> lockless;
    for (const Platform::HeldLock& held : platform.heldLocks())
      if (held.lockless) lockless.push_back(held.lockFile);
    EXPECT_EQ(lockless, c.lockless ? std::vector<Bytes>{"/bbs/WIRPEL.LCK"} : std::vector<Bytes>{}) << c.what;
    platform.unlockAll();
  }
}

// What the system refuses for a moment (an open while a share's server breaks
// another machine's hold, a rename while another program holds the file open) is
// tried again by the code above the platforms: granted after k refusals, the call
// does what it says; refused past the wait, it fails with the refusal itself, and
// leaves the old file and no scratch file.
TEST(Patience, ARefusalOfAMomentIsTriedAgainUntilTheWaitIsOver) {
  struct Case {
    const char* what;
    Call refused;
    std::function<void(FakePlatform&)> act;
    Bytes done;       // LIST once the call has done what it says
    Bytes tryLogged;  // the call log's entry of each try
  };
  const Case cases[] = {
      {"an open", Call::OpenRead, [](FakePlatform& p) { EXPECT_EQ(readFile(p, "LIST"), "old"); }, "old",
       "openRead LIST"},
      {"the scratch file's open", Call::CreateReplacement, [](FakePlatform& p) { replaceFile(p, "LIST", "new"); },
       "new", "createReplacement LIST"},
      // A part of the commit, not a call of its own.
      {"the rename", Call::CommitReplacement, [](FakePlatform& p) { replaceFile(p, "LIST", "new"); }, "new", ""},
      {"the log's open", Call::AppendToFile, [](FakePlatform& p) { Files(p).appendToFile("LIST", "line\n", {}); },
       "oldline\n", "appendToFile LIST"},
  };
  for (const Case& c : cases) {
    for (const int refusals : {1, 3, 1000}) {
      const std::string what = std::string(c.what) + " refused " + std::to_string(refusals) + " times";
      FakePlatform platform;
      platform.putFile("/bbs/LIST", "old");
      platform.refuseForAMoment(c.refused, refusals, failure::kPermissionDenied);
      std::optional<Failure> failed;
      try {
        c.act(platform);
      } catch (const Failure& failure) {
        failed = failure;
      }
      if (refusals == 1000) {
        ASSERT_TRUE(failed) << what;
        EXPECT_EQ(failed->number(), failure::kPermissionDenied) << what;
        EXPECT_EQ(failed->where(), callName(c.refused) + " LIST") << what;
        EXPECT_EQ(platform.file("/bbs/LIST"), "old") << what;
      } else {
        EXPECT_FALSE(failed) << what << ": " << failed->describe();
        EXPECT_EQ(platform.file("/bbs/LIST"), c.done) << what;
      }
      EXPECT_EQ(platform.filesIn("/bbs"), std::vector<Bytes>{"LIST"}) << what;
      EXPECT_EQ(platform.openFiles(), 0u) << what;
      if (!c.tryLogged.empty() && refusals < 1000) {
        const auto tries = std::count(platform.callLog().begin(), platform.callLog().end(), c.tryLogged);
        EXPECT_EQ(tries, refusals + 1) << what;
      }
    }
  }
}

// A line of the log that does not fit whole is taken back: the log holds the whole
// line or none of it, and the run is told of the full disk.
TEST(LogAppend, AWriteThatFallsShortIsCutBack) {
  FakePlatform platform;
  platform.putFile("/bbs/LOG", "one\n");
  platform.limitAppends(3);
  try {
    Files(platform).appendToFile("LOG", "two two\n", {});
    ADD_FAILURE() << "appended";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), failure::kDiskFull);
    EXPECT_EQ(failure.where(), "writing /bbs/LOG");
  }
  EXPECT_EQ(platform.file("/bbs/LOG"), "one\n");
  platform.limitAppends(0);
  Files(platform).appendToFile("LOG", "two\n", {});
  EXPECT_EQ(platform.file("/bbs/LOG"), "one\ntwo\n");
}

// A scratch file is made exclusively: what an earlier run left at its name is
// removed (never followed) and the file made again, once; what cannot be removed
// fails as the name taken does.
TEST(Patience, AScratchNameTakenIsClearedOnce) {
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> lay;
    int failure;  // of the replacement, 0 where it is made
  };
  const Case cases[] = {
      {"a scratch file left", [](FakePlatform& p) { p.putFile("/bbs/LIST.tmp", "half"); }, 0},
      {"a link left", [](FakePlatform& p) { p.putLink("/bbs/LIST.tmp", "/bbs/VICTIM"); }, 0},
      {"a FIFO left", [](FakePlatform& p) { p.putFifo("/bbs/LIST.tmp"); }, 0},
      {"a directory", [](FakePlatform& p) { p.addDirectory("/bbs/LIST.tmp"); }, failure::kAccessError},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.putFile("/bbs/LIST", "old");
    platform.putFile("/bbs/VICTIM", "not the run's");
    c.lay(platform);
    int failed = 0;
    try {
      replaceFile(platform, "LIST", "new");
    } catch (const Failure& failure) {
      failed = failure.number();
      EXPECT_EQ(failure.where(), "replacing /bbs/LIST") << c.what;
    }
    EXPECT_EQ(failed, c.failure) << c.what;
    EXPECT_EQ(platform.file("/bbs/LIST"), c.failure == 0 ? "new" : "old") << c.what;
    EXPECT_EQ(platform.file("/bbs/VICTIM"), "not the run's") << c.what;
    const std::vector<std::string>& log = platform.callLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "remove LIST.tmp"), 1) << c.what;
    EXPECT_EQ(std::count(log.begin(), log.end(), "createReplacement LIST"), c.failure == 0 ? 2 : 1) << c.what;
    EXPECT_EQ(platform.openFiles(), 0u) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Platforms, PlatformContract,
                         ::testing::Values(WorldMaker{"Fake", [] { return std::make_unique<FakeWorld>(); }},
                                           WorldMaker{kSystemName, makeSystemWorld}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wirpel::testing
