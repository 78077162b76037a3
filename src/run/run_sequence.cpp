#include "run/run_sequence.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <vector>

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

// Which bulletins a run put in place.
struct Made {
  bool ansi = false, plain = false;
};

// Both bulletins from the list's pass: the first failure, if any. Running out of
// memory ends the run.
std::optional<Failure> makeBulletins(Platform& platform, const Plan& plan, const Bytes& boardName, ListPass& pass,
                                     Made& made) {
  if (const std::optional<Failure> problem = plan.bulletinProblem()) return problem;
  try {
    Bulletins bulletins(platform, plan.ansi.target, plan.plain.target, boardName);
    while (const std::optional<CallerRecord> record = pass.next()) bulletins.add(*record);
    std::optional<Failure> problem = bulletins.finish();
    made = Made{bulletins.ansiMade(), bulletins.plainMade()};
    return problem;
  } catch (const Failure& failure) {
    if (failure.number() == failure::kOutOfMemory) throw;
    return failure;
  }
}

// For the log: the bulletins that were not made, each "kept" where the old one
// stays, "not made" where there was none: "WIRPEL.ANS and WIRPEL.ASC kept".
Bytes bulletinsLeft(const Plan& plan, const Made& made) {
  std::vector<std::pair<Bytes, bool>> left;  // the name, and whether an old one stays
  if (!made.ansi) left.emplace_back(kAnsiBulletinName, plan.ansi.target.exists);
  if (!made.plain) left.emplace_back(kPlainBulletinName, plan.plain.target.exists);
  auto word = [](bool kept) { return Bytes(kept ? " kept" : " not made"); };
  if (left.size() == 2 && left[0].second == left[1].second)
    return left[0].first + " and " + left[1].first + word(left[0].second);
  Bytes text;
  for (const auto& [name, kept] : left) text += (text.empty() ? "" : ", ") + name + word(kept);
  return text;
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
  writeLog();  // still under the lock: the lines of nodes at once never mix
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
  try {  // configuration failure
    reading.config = readConfigFile(platform_, kConfigFileName, platform_.fileIn(dirs.homeDir(), kConfigFileName));
  } catch (const Failure& failure) {
    notRecorded(failure);
    return screen.showConfigFailure(failure);
  }
  try {  // door failure
    const Bytes doorPath = findDoorFile(platform_, door_);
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

  std::optional<ListPass> pass;
  openList(platform_, pass);
  if (pass) reading.list = pass->identify();
  const Plan plan = makePlan(platform_, dirs, reading, std::move(listTarget));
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
  Made made;
  const std::optional<Failure> problem = makeBulletins(platform_, plan, settings.boardName, *pass, made);
  if (problem) screen.showUnhandledFailure(*problem);
  result_ = problem ? "recorded; " + bulletinsLeft(plan, made) + ": " + problem->describe() : "recorded";
  if (const DoorFileFailure failure = list.update(*pass)) {
    notRecorded(*failure);
    screen.showDoorFailure(*failure);
  }
}

namespace {

// The caller's name in UTF-8, as the log is: a name the board wrote in UTF-8 as it
// is, one in CP437 turned.
Bytes logged(const Bytes& name) { return cp437FromUtf8(name) != name ? visible(name) : readable(name, true); }

}  // namespace

// One line: the local time with its offset, the node, the caller as read and what
// the run did. A log that cannot be written changes nothing else.
void RunSequence::writeLog() {
  if (log_.empty()) return;
  try {
    const LocalTime t = platform_.now();
    const int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    const Bytes line = Bytes(stamp) + " node " + (node_.empty() ? "-" : visible(node_)) + " " +
                       (caller_ ? logged(*caller_) : "-") + ": " + visible(result_) +
                       Bytes(platform_.conventions().lineEnd);
    platform_.appendToFile(log_, line);
  } catch (const std::exception&) {  // a failure, or no memory: the board's run goes on as if there were no log
  }
}

}  // namespace wirpel
