#include "run/plan.h"

#include <algorithm>
#include <initializer_list>

#include "bulletin/bulletin_text.h"
#include "platform/operation.h"
#include "platform/files.h"

namespace wirpel {
namespace {

enum { kList, kConfig, kDoor, kAnsi, kPlain, kLocks };

}  // namespace

std::vector<Bytes> lockDirectories(Platform& platform, const HomeDirectory& dirs, const ReplaceTarget& list,
                                   const Bytes& bulletinDir, bool bulletinDirFound) {
  std::vector<Bytes> lockDirs{dirs.homeDir()};
  auto lockAlso = [&](const Bytes& directory) {
    const auto same = [&](const Bytes& other) { return platform.wholePath(other) == platform.wholePath(directory); };
    if (std::none_of(lockDirs.begin(), lockDirs.end(), same)) lockDirs.push_back(directory);
  };
  // Where the list is a link into another directory, the run locks that one too.
  if (platform.lastPart(list.file) != list.file) lockAlso(platform.wholePath(platform.directoryPart(list.file)));
  if (bulletinDirFound) lockAlso(dirs.pathOf(bulletinDir));
  return lockDirs;
}

void findFiles(Platform& platform, const HomeDirectory& dirs, Reading& reading, ReplaceTarget list,
               const Bytes& listName, bool locked) {
  Found& found = reading.found.emplace();
  found.listFile.target = std::move(list);
  found.listFile.shown = dirs.pathOf(found.listFile.target.path);
  try {
    found.list.emplace(readList(platform, kListFileName, listName));
  } catch (const Failure& failure) {
    // No list is a first run; a list that is there but cannot be opened is never
    // replaced by a new one. Running out of memory ends the run.
    if (failure.number() == failure::kOutOfMemory) throw;
    if (failure.number() != failure::kFileNotFound) found.listFailure = failure;
  }
  // The one reading of the clock, before anything is written: a clock that cannot
  // be read stops the run with nothing changed. A list that cannot be opened stops
  // it first, and no clock is needed.
  if (!found.listFailure) found.clock = platform.now();
  const Bytes& bulletinDir = reading.config.settings.bulletinDir;
  found.bulletinDir = dirs.pathOf(bulletinDir);
  const Bytes& listFile = found.listFile.target.file;
  found.lockFiles = {kLockFileName, dirs.fileIn(bulletinDir, kLockFileName)};
  if (platform.lastPart(listFile) != listFile)
    found.lockFiles.push_back(platform.fileIn(platform.directoryPart(listFile), kLockFileName));
  try {
    platform.findDirectory(found.bulletinDir);
  } catch (const Failure& failure) {
    found.bulletinDirFailure = failure;  // the plan keeps the bulletins for it
  }
  found.lockDirs = lockDirectories(platform, dirs, found.listFile.target, bulletinDir, !found.bulletinDirFailure);
  if (!found.bulletinDirFailure) {
    for (auto [file, name] : {std::pair{&found.ansi, &kAnsiBulletinName}, std::pair{&found.plain, &kPlainBulletinName}}) {
      file->target = Files(platform).examine(dirs.fileIn(bulletinDir, *name));
      file->shown = file->target.path;
    }
  }
  // Which of the run's files are one file, their identities asked of them all held
  // open at once (with the lock files the run holds). The log gives way to them all
  // when it is written.
  std::vector<Bytes> paths{found.listFile.target.exists ? found.listFile.target.file : Bytes(), reading.configPath,
                           reading.doorPath};
  const bool bulletins = !found.bulletinDirFailure;
  paths.push_back(bulletins && found.ansi.target.exists ? found.ansi.target.file : Bytes());
  paths.push_back(bulletins && found.plain.target.exists ? found.plain.target.file : Bytes());
  // A lock held is not opened again; without the locks, a look at each lock file
  // tells it as holding it does (none there yet is none of the others).
  for (const Bytes& lockFile : found.lockFiles)
    paths.push_back(locked || platform.statusOf(lockFile).kind != Platform::Status::Kind::Missing ? lockFile : Bytes());
  found.ids = Files(platform).identifyTogether(paths);
}

std::optional<StepFailure> callerFailureOf(const DoorFile& door) {
  // A drop file not read at all holds no lines: its failure stopped the run before
  // (--check goes on).
  if (door.caller || door.lines == 0) return std::nullopt;
  return StepFailure{Step::Caller, Failure(failure::kInputPastEnd, verb(Op::Read) + door.shown)};
}

// The names compared as both are turned into CP437 (the settings' as they are
// read), so that a sysop's name kept in either encoding matches a board writing either.
bool isSysopCall(const Settings& settings, const Bytes& callerName) {
  return !recordsSysop(settings) && cp437FromUtf8(callerName) == settings.sysopName;
}

namespace {

// Refuses a file the run would replace because it is another of the run's files.
void refuseAsSame(Replacement& file, const Bytes& other) {
  if (!file.sameFileAs.empty() || file.target.inPlace()) return;
  file.sameFileAs = other;
  if (file.target.refusal()) return;  // refused for what it is already
  file.target.standing = ReplaceTarget::Standing::RunFile;
  file.target.shown = file.shown;
}

// Refuses each file the run would replace that is another one of its files.
void refuseAliases(Plan& plan, const Found& found) {
  const std::vector<FileId>& ids = found.ids;
  static const Bytes kNames[] = {kListFileName, kConfigFileName, kDoorFileName, kAnsiBulletinName,
                                 kPlainBulletinName};
  // The file at `at` is another one of the run's, not `except`: its name, or empty.
  auto otherFile = [&](std::size_t at, std::initializer_list<std::size_t> except) -> Bytes {
    if (at >= ids.size() || !ids[at].known) return {};
    for (std::size_t other = 0; other < ids.size(); ++other) {
      if (other == at || std::find(except.begin(), except.end(), other) != except.end()) continue;
      if (ids[other] == ids[at]) return other >= kLocks ? Bytes(kLockFileName) : kNames[other];
    }
    return {};
  };
  // The list may be a bulletin's file: the bulletin gives way.
  if (const Bytes same = otherFile(kList, {kAnsi, kPlain}); !same.empty()) refuseAsSame(plan.list, same);
  if (found.bulletinDirFailure) return;
  if (const Bytes same = otherFile(kAnsi, {}); !same.empty()) refuseAsSame(plan.ansi, same);
  if (const Bytes same = otherFile(kPlain, {}); !same.empty()) refuseAsSame(plan.plain, same);
}

// The course and the files of a run that looks at its files.
Plan planFiles(const Reading& reading, const Found& found) {
  Plan plan;
  using Course = Plan::Course;
  plan.lockDirs = found.lockDirs;
  plan.newList = !found.list && !found.listFailure;
  plan.list = found.listFile;
  plan.ansi = found.ansi;
  plan.plain = found.plain;
  plan.bulletinDir = found.bulletinDir;
  plan.bulletinDirFailure = found.bulletinDirFailure;
  refuseAliases(plan, found);
  // A first run makes the list and nothing else.
  plan.rebuildsBulletins = found.list.has_value();
  plan.listRead = found.list;
  std::optional<Failure> bulletinProblem = found.bulletinDirFailure;
  if (!bulletinProblem) bulletinProblem = plan.ansi.target.refusal();
  if (!bulletinProblem) bulletinProblem = plan.plain.target.refusal();
  if (bulletinProblem) plan.bulletinProblem = StepFailure{Step::Bulletins, std::move(*bulletinProblem)};
  if (found.listFailure) {  // a list that is there is never replaced by a new one
    plan.course = Course::ListFailure;
    plan.failure = StepFailure{Step::List, *found.listFailure};
    return plan;
  }
  if (plan.rebuildsBulletins && !plan.bulletinProblem)
    plan.bulletins = bulletinTexts(found.list->records, reading.config.settings.boardName);
  if (reading.door.caller) plan.caller = newCallerRecord(*reading.door.caller, found.clock);
  if (!plan.caller) {
    plan.course = Course::DoorFailure;
    plan.failure = callerFailureOf(reading.door);
  } else if (!found.list) {
    plan.course = Course::CreateList;
    plan.listBytes = firstListBytes(*plan.caller);
  } else if (found.list->full()) {
    plan.course = Course::RotateList;
    plan.listBytes = changedListBytes(*found.list, *plan.caller);
  } else if (found.list->readFailure) {
    plan.course = Course::RefuseList;  // a list that could not be read whole is not appended to
    plan.failure = StepFailure{Step::List, *found.list->readFailure};
  } else {
    plan.course = Course::AppendList;
    plan.listBytes = changedListBytes(*found.list, *plan.caller);
  }
  return plan;
}

}  // namespace

Plan plan(const Reading& reading) {
  Plan plan = planFiles(reading, *reading.found);
  // The sysop's call changes nothing, whatever else there is (--check has looked at
  // the files all the same, and they are planned).
  if (isSysopCall(reading.config.settings, reading.door.name)) plan.course = Plan::Course::Sysop;
  return plan;
}

void commit(const Plan& plan, Committer& committer) {
  using Course = Plan::Course;
  committer.locks(plan, plan.course != Course::Sysop);
  if (plan.course == Course::ListFailure) committer.stop(*plan.failure);
  committer.bulletins(plan, plan.bulletinsLeft() == Plan::Leaves::Nothing);
  if ((plan.course == Course::DoorFailure || plan.course == Course::RefuseList) && plan.failure)
    committer.stop(*plan.failure);
  committer.list(plan, plan.writesList());
}

std::vector<Bytes> runFilesOf(const Reading& reading) {
  const Found& found = *reading.found;
  std::vector<Bytes> files{found.listFile.target.file, reading.configPath, reading.doorPath};
  if (!found.bulletinDirFailure && !found.ansi.target.file.empty()) {
    files.push_back(found.ansi.target.file);
    files.push_back(found.plain.target.file);
  }
  files.insert(files.end(), found.lockFiles.begin(), found.lockFiles.end());
  return files;
}

}  // namespace wirpel
