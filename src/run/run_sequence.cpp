#include "run/run_sequence.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "bulletin/bulletin_text.h"
#include "bulletin/bulletins.h"
#include "list/list_update.h"
#include "run/console_screen.h"
#include "run/plan.h"

namespace wirpel {
namespace {

// Memory set aside at the start, given back when the run runs out, so that the
// report of it can still be made.
constexpr std::size_t kReserveBytes = 256 * 1024;

// Opens the list for its one pass; where there is no list yet, leaves `pass` empty.
// A list that exists but cannot be opened is a failure: it is never replaced by a
// new one.
void openList(Platform& platform, std::optional<ListPass>& pass) {
  try {
    pass.emplace(FieldReader::open(platform, kListFileName));
  } catch (const Failure& failure) {
    if (failure.number() != failure::kFileNotFound) throw;
  }
}

// Both bulletins from the list's pass: the first failure, if any. Running out of
// memory ends the run.
std::optional<Failure> makeBulletins(Platform& platform, const Plan& plan, const Bytes& boardName, ListPass& pass) {
  if (const std::optional<Failure> problem = plan.bulletinProblem()) return problem;
  try {
    Bulletins bulletins(platform, plan.ansi.target, plan.plain.target, boardName);
    while (const std::optional<CallerRecord> record = pass.next()) bulletins.add(*record);
    return bulletins.finish();
  } catch (const Failure& failure) {
    if (failure.number() == failure::kOutOfMemory) throw;
    return failure;
  }
}

}  // namespace

int RunSequence::run() {
  ConsoleScreen screen(platform_.console());
  std::unique_ptr<char[]> reserve(new (std::nothrow) char[kReserveBytes]);
  std::optional<Failure> unhandled;
  try {
    steps(screen);
  } catch (const Failure& failure) {
    unhandled = failure;
  } catch (const std::bad_alloc&) {
    reserve.reset();
    unhandled = Failure(failure::kOutOfMemory, "running");
  } catch (const std::exception& unexpected) {
    unhandled = Failure(failure::kInternalError, unexpected.what());
  }
  if (unhandled) {
    notRecorded(*unhandled);
    screen.showUnhandledFailure(*unhandled);
  }
  writeLog(screen);  // still under the lock: the lines of nodes at once never mix
  // Every file is closed by now; the other nodes need not wait for a key here.
  platform_.unlockAll();
  screen.offerReturnToSystem();
  return 0;
}

// The steps of a run in their order: read the inputs once, decide, then write each
// file once. Each try block is the recovery point in force for its step; a failure
// outside them is reported as unhandled.
void RunSequence::steps(ConsoleScreen& screen) {
  screen.showBanner();
  DirectorySwitch dirs(platform_);
  dirs.captureHome();

  Reading reading;
  files_ = {reading.configPath, kListFileName};
  try {  // configuration failure
    reading.config = readConfigFile(platform_, kConfigFileName, platform_.fileIn(dirs.homeDir(), kConfigFileName));
  } catch (const Failure& failure) {
    notRecorded(failure);
    return screen.showConfigFailure(failure);
  }
  for (const Bytes& name : {kAnsiBulletinName, kPlainBulletinName})
    files_.push_back(dirs.fileIn(reading.config.settings.bulletinDir, name));
  try {  // door failure
    const Bytes doorPath = findDoorFile(platform_, door_);
    files_.push_back(reading.doorPath = doorPath);
    reading.door = readDoorFile(platform_, doorPath, platform_.pathFrom(dirs.homeDir(), doorPath));
  } catch (const Failure& failure) {
    notRecorded(failure);
    return screen.showDoorFailure(failure);
  }
  node_ = reading.door.node;
  caller_ = reading.door.name;
  const Settings& settings = reading.config.settings;
  if (isSysopCall(settings, reading.door.name)) {
    result_ = "sysop, nothing changed";
    return screen.showSysopNotice();
  }

  // Nodes that share the list or the bulletins take their turns.
  ReplaceTarget listTarget = platform_.lockDirectoryOf(kListFileName, kLockWaitSeconds);
  if (!settings.bulletinDir.empty()) platform_.lockDirectory(dirs.pathOf(settings.bulletinDir), kLockWaitSeconds);
  // A file system without locks: the run goes on, and says so.
  lockless_ = platform_.lockless();
  for (const Bytes& lockFile : lockless_)
    screen.showNote("No lock on " + lockFile + ": the file system has no locks. This run goes on unlocked.");

  std::optional<ListPass> pass;
  openList(platform_, pass);
  if (pass) reading.list = pass->identify();
  const Plan plan = makePlan(platform_, dirs, reading, std::move(listTarget));
  files_ = runFilesOf(plan, reading);
  ListUpdate list(platform_, plan.list.target, reading.door);
  if (plan.course == Plan::Course::CreateList) {
    result_ = "list created";
    if (const DoorFileFailure failure = list.create()) {
      notRecorded(*failure);
      screen.showDoorFailure(*failure);
    }
    return;
  }

  // The bulletins, a row a record as the list is read; the old ones stay where they
  // cannot be made whole, and the caller is recorded all the same.
  const std::optional<Failure> problem = makeBulletins(platform_, plan, settings.boardName, *pass);
  if (problem) screen.showUnhandledFailure(*problem);
  result_ = problem ? "recorded; bulletins kept: " + problem->describe() : "recorded";
  if (const DoorFileFailure failure = list.update(*pass)) {
    notRecorded(*failure);
    screen.showDoorFailure(*failure);
  }
}

// One line: the local time with its offset, the node, the caller as read and what
// the run did. A log that cannot be written changes nothing else.
void RunSequence::writeLog(ConsoleScreen& screen) {
  if (log_.empty()) return;
  Bytes result = result_;
  for (const Bytes& lockFile : lockless_) result += "; unlocked: no lock on " + lockFile;
  try {
    const LocalTime t = platform_.now();
    const int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    const Bytes line = Bytes(stamp) + " node " + (node_.empty() ? "-" : visible(node_)) + " " +
                       (caller_ ? visible(*caller_) : "-") + ": " + visible(result) +
                       Bytes(platform_.conventions().lineEnd);
    platform_.appendToFile(log_, line, files_);
  } catch (const Failure& failure) {  // the board's run goes on as if there were no log
    screen.showNote("The log is skipped: " + failure.describe());
  } catch (const std::exception&) {
  }
}

}  // namespace wirpel
