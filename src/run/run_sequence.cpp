#include "run/run_sequence.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "bulletin/bulletin_text.h"
#include "bulletin/bulletins.h"
#include "list/list_update.h"
#include "platform/file.h"
#include "platform/operation.h"
#include "run/console_screen.h"
#include "run/plan.h"
#include "run/step_failure.h"

namespace wirpel {
namespace {

// Memory set aside at the start and given back the first time the run runs out,
// before the failure is thrown, so that it can still be thrown, reported and
// logged, and every scratch file removed on the way. Small enough to stay in the
// heap once given back.
constexpr std::size_t kReserveBytes = 64 * 1024;
char* reserve = nullptr;
std::new_handler systemHandler = nullptr;  // what the platform does first, once

void giveBackReserve() {
  if (const std::new_handler first = std::exchange(systemHandler, nullptr)) {
    first();
    std::set_new_handler(giveBackReserve);
    return;  // the request is tried again
  }
  delete[] std::exchange(reserve, nullptr);
  throw std::bad_alloc();
}

// The reserve for one run, and the handler that gives it back.
class MemoryReserve {
 public:
  MemoryReserve() {
    systemHandler = std::set_new_handler(giveBackReserve);
    reserve = new (std::nothrow) char[kReserveBytes];
  }
  ~MemoryReserve() {
    std::set_new_handler(systemHandler);
    systemHandler = nullptr;
    delete[] std::exchange(reserve, nullptr);
  }
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;
  bool taken() const { return reserve != nullptr; }
};

// The failure the exception being handled stands for; out of memory where it
// cannot even be copied.
Failure unhandledFailure() {
  try {
    throw;
  } catch (const Failure& failure) {
    try {
      return failure;
    } catch (const std::bad_alloc&) {  // no copy of it: told as out of memory below
    }
  } catch (const std::bad_alloc&) {  // told as out of memory below
  } catch (const std::exception& unexpected) {
    try {
      return Failure(failure::kInternalError, unexpected.what());
    } catch (const std::bad_alloc&) {  // no room for its text: told as out of memory below
    }
  }
  return Failure(failure::kOutOfMemory, "running");
}

// Which bulletins a run put in place.
struct Made {
  bool ansi = false, plain = false;
};

}  // namespace

void writeList(Platform& platform, const Plan& plan, ListPass* pass) {
  switch (plan.course) {
    case Plan::Course::CreateList:  // a list that is there after all is never replaced
      return replaceWith(platform, plan.list.target, plan.listBytes, true, false);
    case Plan::Course::RotateList: {
      pass->close();
      try {  // where an earlier version rotated the list
        platform.remove(kOldRotationFileName);
      } catch (const Failure&) {  // mostly not there; one that stays is never read
      }
      ReplacementWriter writer(platform, plan.list.target);
      writer.append(plan.listBytes);
      return writer.commit(true);
    }
    case Plan::Course::AppendList: {
      ReplacementWriter fresh(platform, plan.list.target);
      pass->appendTo(fresh, *plan.caller);
      return fresh.commit(true);
    }
    default:
      return;
  }
}

namespace {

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
  // A caller who hangs up does not cost their call: the run goes on to its end.
  platform_.console().outliveHangUp();
  ConsoleScreen screen(platform_.console());
  const MemoryReserve reserve;
  std::optional<Failure> unhandled;
  if (!reserve.taken()) {  // not even the memory to report a failure: nothing is begun
    unhandled = Failure(failure::kOutOfMemory, "starting");
  } else {
    try {
      steps(screen);
    } catch (const std::exception&) {  // a Failure among them
      unhandled = unhandledFailure();
    }
  }
  if (unhandled) {
    try {
      fail(screen, StepFailure{Step::Other, *unhandled});
    } catch (const std::bad_alloc&) {  // not even the memory to show it: the log line still says so
      result_ = "not recorded";
    }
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
  HomeDirectory dirs(platform_);
  dirs.captureHome();

  Reading reading;
  files_ = {reading.configPath, kListFileName};
  try {  // configuration failure
    reading.config = readConfigFile(platform_, kConfigFileName, platform_.fileIn(dirs.homeDir(), kConfigFileName));
  } catch (const Failure& failure) {
    return fail(screen, StepFailure{Step::Config, failure});
  }
  for (const Bytes& name : {kAnsiBulletinName, kPlainBulletinName})
    files_.push_back(dirs.fileIn(reading.config.settings.bulletinDir, name));
  try {  // door failure
    const Bytes doorPath = findDoorFile(platform_, door_);
    files_.push_back(reading.doorPath = doorPath);
    reading.door = readDoorFile(platform_, doorPath, platform_.pathFrom(dirs.homeDir(), doorPath));
  } catch (const Failure& failure) {
    return fail(screen, StepFailure{Step::Door, failure});
  }
  if (!keepDoor_.empty()) keepDoorFile(reading);
  node_ = reading.door.node;
  caller_ = reading.door.name;
  const Settings& settings = reading.config.settings;
  if (plan(reading).course == Plan::Course::Sysop) {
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

  findFiles(platform_, dirs, reading, std::move(listTarget), platform_.fileIn(dirs.homeDir(), kListFileName));
  const Plan plan = wirpel::plan(reading);
  if (!reading.found->listFailure) files_ = runFilesOf(reading);
  commit(screen, plan, reading.found->list ? &*reading.found->list : nullptr, settings.boardName);
}

// The committer that writes: the bulletins from the list's records, where the
// course rebuilds them, then the list.
class RunSequence::Writer final : public Committer {
 public:
  Writer(RunSequence& run, ConsoleScreen& screen, ListPass* pass, const Bytes& boardName)
      : run_(run), screen_(screen), pass_(pass), boardName_(boardName) {}
  void locks(const Plan&, bool) override {}  // taken before the list was read
  void stop(const StepFailure& failure) override {
    if (pass_) pass_->close();
    run_.fail(screen_, failure);
  }
  void bulletins(const Plan& plan, bool written) override {
    if (!written) return;
    // The bulletins, a row a record as the list is read; the old ones stay where
    // they cannot be made whole, and the caller is recorded all the same.
    Made made;
    if (plan.bulletinProblem) {
      bulletinFailed(plan.bulletinProblem->failure);
    } else {
      try {
        Bulletins bulletins(run_.platform_, plan.ansi.target, plan.plain.target, boardName_,
                            [this](const Failure& failure) { bulletinFailed(failure); });
        while (const std::optional<CallerRecord> record = pass_->next()) bulletins.add(*record);
        bulletins.finish();
        made = Made{bulletins.ansiMade(), bulletins.plainMade()};
      } catch (const Failure& failure) {  // neither bulletin is made; running out of memory ends the run
        if (failure.number() == failure::kOutOfMemory) throw;
        bulletinFailed(failure);
      }
    }
    run_.result_ = failed_ ? "recorded; " + bulletinsLeft(plan, made) + ": " + failed_->explain() : "recorded";
    pass_->finish();
  }
  void list(const Plan& plan, bool written) override {
    if (written) writeList(run_.platform_, plan, pass_);
  }

 private:
  // A bulletin's failure, where it happens, shown as the table shows the step's.
  // The first is the one shown and logged: the other bulletin goes on all the same.
  void bulletinFailed(const Failure& failure) {
    if (failed_) return;
    failed_ = failure;
    run_.fail(screen_, StepFailure{Step::Bulletins, failure});
  }

  RunSequence& run_;
  ConsoleScreen& screen_;
  ListPass* pass_;
  const Bytes& boardName_;
  std::optional<Failure> failed_;  // the bulletins' first failure, for the log line
};

// Writes what the plan says and nothing else.
void RunSequence::commit(ConsoleScreen& screen, const Plan& plan, ListPass* pass, const Bytes& boardName) {
  if (plan.course != Plan::Course::ListFailure) result_ = "list created";
  Writer writer(*this, screen, pass, boardName);
  wirpel::commit(plan, writer);
}

void RunSequence::fail(ConsoleScreen& screen, const StepFailure& failed) {
  const StepShown& shown = shownFor(failed.step);
  if (!shown.recorded) notRecorded(failed.failure);  // the bulletins' line names the ones kept
  (screen.*shown.show)(failed.failure);
}

namespace {

// The caller's name in UTF-8, as the log is: a name the board wrote in UTF-8 as it
// is, one in CP437 turned.
Bytes logged(const Bytes& name) { return cp437FromUtf8(name) != name ? visible(name) : readable(name, true); }

}  // namespace

// The drop file's lines read, written to the file --keep-door names as any file
// the run replaces is, mode 0600 whatever the old one had, under the lock of its
// directory (nodes keeping theirs in one file take turns). It is never one of the
// files the run reads. Failing changes nothing else: the log says so.
void RunSequence::keepDoorFile(const Reading& reading) {
  try {
    ReplaceTarget target = platform_.lockDirectoryOf(keepDoor_, kLockWaitSeconds);
    target.mode = 0600;
    // The kept file and the ones the run reads, asked of them all held open at once.
    const std::vector<FileId> ids =
        platform_.identifyTogether({target.file, reading.doorPath, reading.configPath, kListFileName});
    if (ids[0].known && !target.inPlace() && std::find(ids.begin() + 1, ids.begin() + 4, ids[0]) != ids.begin() + 4)
      throw Failure(failure::kAccessError, verb(Op::Replace) + keepDoor_);
    replaceWith(platform_, target, reading.door.linesRead, false);
  } catch (const Failure& failure) {  // nothing else of the run depends on it: the log line tells
    if (failure.number() == failure::kOutOfMemory) throw;
    keepFailure_ = failure;
  }
}

// One line: the local time with its offset, the node, the caller as read and what
// the run did. A log that cannot be written changes nothing else.
void RunSequence::writeLog(ConsoleScreen& screen, bool retry) {
  if (log_.empty()) return;
  try {
    Bytes result = result_;
    for (const Bytes& lockFile : lockless_) result += "; unlocked: no lock on " + lockFile;
    char stamp[48] = "-";  // where the clock cannot be read, the line says why all the same
    try {
      const LocalTime t = platform_.now();
      const int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                    t.minute, t.second, t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    } catch (const Failure&) {  // the stamp stays "-": the line is written all the same
    }
    const Bytes line = Bytes(stamp) + " node " + (node_.empty() ? "-" : visible(node_)) + " " +
                       (caller_ ? logged(*caller_) : "-") + ": " + visible(result) +
                       (keepFailure_ ? "; drop file not kept: " + visible(keepFailure_->explain()) : "") +
                       Bytes(platform_.conventions().lineEnd);
    platform_.appendToFile(log_, line, files_);
  } catch (const std::bad_alloc&) {
    if (!retry) return;  // the reserve is given back by now: once more
    writeLog(screen, false);
  } catch (const Failure& failure) {  // the board's run goes on as if there were no log
    screen.showNote("The log is skipped: " + failure.describe());
  } catch (const std::exception&) {  // anything else: no line, and the run is done all the same
  }
}

}  // namespace wirpel
