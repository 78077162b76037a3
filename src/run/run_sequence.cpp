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
#include "platform/files.h"
#include "platform/operation.h"
#include "run/console_screen.h"
#include "run/plan.h"
#include "run/step_failure.h"

namespace wirpel {
namespace {

// The failure the exception being handled stands for.
Failure unhandledFailure() {
  try {
    throw;
  } catch (const Failure& failure) {
    return failure;
  } catch (const std::exception& unexpected) {
    return Failure(failure::kInternalError, unexpected.what());
  }
}

}  // namespace

void writeList(Platform& platform, const Plan& plan) {
  if (!plan.writesList()) return;
  if (plan.course == Plan::Course::RotateList) {
    try {  // where an earlier version rotated the list; mostly not there
      platform.remove(kOldRotationFileName, true);
    } catch (const Failure&) {  // one that stays is never read
    }
  }
  // A first run's list never replaces one that is there after all.
  Files(platform).replaceWith(plan.list.target, plan.listBytes, true, plan.course != Plan::Course::CreateList);
}

namespace {

// For the log: the bulletins that were not made, each "kept" where the old one
// stays, "not made" where there was none: "WIRPEL.ANS and WIRPEL.ASC kept".
Bytes bulletinsLeft(const Plan& plan, const BulletinsMade& made) {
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
  ConsoleScreen screen(platform_.console(), quiet_);
  bool stepsDone = false;
  // The log line is written still under the lock: the lines of nodes at once never mix.
  try {
    steps(screen);
    stepsDone = true;
    writeLog(screen);
  } catch (const std::bad_alloc&) {
    // Out of memory, wherever it came: the scratch files are gone with the objects
    // that made them, and what is left is served from the program's reserve. A log
    // line the run ran out on is written once more, as it was.
    if (!stepsDone) fail(screen, StepFailure{Step::Other, Failure(failure::kOutOfMemory, "running")});
    writeLog(screen);
  } catch (const std::exception&) {  // a Failure among them
    if (!stepsDone) {  // after the steps it came from the log line itself: no line then
      fail(screen, StepFailure{Step::Other, unhandledFailure()});
      writeLog(screen);
    } else {
      screen.speak();  // no log line: a quiet run shows all the same
    }
  }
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
  if (keepFailure_) screen.speak();  // not kept: a quiet run shows all the same
  node_ = reading.door.node;
  caller_ = reading.door.name;
  const Settings& settings = reading.config.settings;
  if (isSysopCall(settings, reading.door.name)) {
    result_ = "sysop, nothing changed";
    return screen.showSysopNotice();
  }

  // Nodes that share the list or the bulletins take their turns: the directories
  // are locked in the plan's order (the list's first, to find where it leads).
  ReplaceTarget listTarget = Files(platform_).lockDirectoryOf(kListFileName, kLockWaitSeconds);
  // (A directory held already, or one that is not there, is passed over.)
  for (const Bytes& directory :
       lockDirectories(platform_, dirs, listTarget, settings.bulletinDir, !settings.bulletinDir.empty()))
    Files(platform_).lockDirectory(directory, kLockWaitSeconds);
  // A file system without locks: the run goes on, and says so.
  for (const Platform::HeldLock& held : platform_.heldLocks())
    if (held.lockless) lockless_.push_back(held.lockFile);
  for (const Bytes& lockFile : lockless_)
    screen.showNote("No lock on " + lockFile + ": the file system has no locks. This run goes on unlocked.");

  findFiles(platform_, dirs, reading, std::move(listTarget), platform_.fileIn(dirs.homeDir(), kListFileName));
  if (!reading.found->listFailure) clock_ = reading.found->clock;
  const Plan plan = wirpel::plan(reading);
  if (!reading.found->listFailure) files_ = runFilesOf(reading);
  commit(screen, plan);
}

// The committer that writes: the bulletins, where the course rebuilds them, then
// the list, each from the plan's bytes.
class RunSequence::Writer final : public Committer {
 public:
  Writer(RunSequence& run, ConsoleScreen& screen) : run_(run), screen_(screen) {}
  void locks(const Plan&, bool) override {}  // taken before the list was read
  void stop(const StepFailure& failure) override { run_.fail(screen_, failure); }
  void bulletins(const Plan& plan, bool written) override {
    if (!written) return;
    // The old ones stay where they cannot be made whole, and the caller is recorded
    // all the same.
    BulletinsMade made;
    if (plan.bulletinProblem) {
      bulletinFailed(plan.bulletinProblem->failure);
    } else {
      try {
        made = writeBulletins(run_.platform_, plan.ansi.target, plan.plain.target, plan.bulletins,
                              [this](const Failure& failure) { bulletinFailed(failure); });
      } catch (const Failure& failure) {  // neither bulletin is made; running out of memory ends the run
        if (failure.number() == failure::kOutOfMemory) throw;
        bulletinFailed(failure);
      }
    }
    run_.result_ = failed_ ? "recorded; " + bulletinsLeft(plan, made) + ": " + failed_->explain() : "recorded";
  }
  void list(const Plan& plan, bool written) override {
    if (written) writeList(run_.platform_, plan);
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
  std::optional<Failure> failed_;  // the bulletins' first failure, for the log line
};

// Writes what the plan says and nothing else.
void RunSequence::commit(ConsoleScreen& screen, const Plan& plan) {
  if (plan.course != Plan::Course::ListFailure) result_ = "list created";
  Writer writer(*this, screen);
  wirpel::commit(plan, writer);
  // What a list written whole from its records left out of it.
  if (plan.writesList() && plan.listRead) {
    if (plan.listRead->cut) result_ += "; a cut record dropped";
    if (plan.listRead->overCap) result_ += "; the list past its first MiB dropped";
  }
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
// run's files: those it reads, the bulletins, the lock files it holds and the log.
// Failing changes nothing else: the log says so.
void RunSequence::keepDoorFile(const Reading& reading) {
  try {
    ReplaceTarget target = Files(platform_).lockDirectoryOf(keepDoor_, kLockWaitSeconds);
    target.mode = 0600;
    if (keptDoorClash(platform_, target, files_, log_)) throw Failure(failure::kAccessError, verb(Op::Replace) + keepDoor_);
    Files(platform_).replaceWith(target, reading.door.linesRead, false);
  } catch (const Failure& failure) {  // nothing else of the run depends on it: the log line tells
    keepFailure_ = failure;
  }
}

std::optional<Bytes> keptDoorClash(Platform& platform, const ReplaceTarget& target, const std::vector<Bytes>& runFiles,
                                   const Bytes& log) {
  if (target.inPlace()) return std::nullopt;  // a device written as it is
  // The kept file, the run's files and the log, asked of them all held open at
  // once, followed by the lock files the run holds.
  std::vector<Bytes> paths = {target.file};
  paths.insert(paths.end(), runFiles.begin(), runFiles.end());
  if (!log.empty()) paths.push_back(log);
  const std::vector<FileId> ids = Files(platform).identifyTogether(paths);
  for (std::size_t other = 1; ids[0].known && other < ids.size(); ++other)
    if (ids[other] == ids[0]) return other < paths.size() ? platform.lastPart(paths[other]) : Bytes(kLockFileName);
  // A file not made yet (a first bulletin, a new log) is the kept file where both
  // name one place.
  for (std::size_t other = 1; !ids[0].known && other < paths.size(); ++other) {
    if (!ids[other].known && !paths[other].empty() &&
        platform.wholePath(Files(platform).examine(paths[other]).file) == platform.wholePath(target.file))
      return platform.lastPart(paths[other]);
  }
  return std::nullopt;
}

// One line: the local time with its offset, the node, the caller as read and what
// the run did. A log that cannot be written changes nothing else.
void RunSequence::writeLog(ConsoleScreen& screen) {
  if (log_.empty()) return;
  try {
    Bytes result = result_;
    for (const Bytes& lockFile : lockless_) result += "; unlocked: no lock on " + lockFile;
    // The run's one reading of the clock, as the caller's record has it; where the
    // run did not read it, the clock now. One that cannot be read leaves "-": the
    // line is written all the same.
    Bytes stamp = "-";
    try {
      stamp = isoMoment(roundedToSecond(clock_ ? *clock_ : platform_.now()));
    } catch (const Failure&) {  // the stamp stays "-"
    }
    const Bytes line = stamp + " node " + (node_.empty() ? "-" : visible(node_)) + " " +
                       (caller_ ? logged(*caller_) : "-") + ": " + visible(result) +
                       (keepFailure_ ? "; drop file not kept: " + visible(keepFailure_->explain()) : "") +
                       Bytes(platform_.conventions().lineEnd);
    std::vector<Bytes> files = files_;
    if (!keepDoor_.empty() && !keepFailure_) files.push_back(keepDoor_);  // the log is never the file kept
    Files(platform_).appendToFile(log_, line, files);
  } catch (const Failure& failure) {  // the board's run goes on as if there were no log
    screen.showNote("The log is skipped: " + failure.describe());
  }
}

}  // namespace wirpel
