#include "run/plan.h"

#include <algorithm>
#include <initializer_list>

#include "bulletin/bulletin_text.h"
#include "platform/operation.h"

namespace wirpel {
namespace {

// Refuses a file the run would replace because it is another of the run's files.
void refuseAsSame(Platform& platform, Replacement& file, const Bytes& other) {
  if (!file.sameFileAs.empty() || file.target.inPlace) return;
  file.sameFileAs = other;
  if (!file.target.refusal)
    file.target.refusal =
        Failure(failure::kAccessError, verb(Op::Replace) + platform.pathFrom(platform.currentDirectory(), file.target.path));
}

}  // namespace

std::optional<Failure> Plan::bulletinProblem() const {
  if (bulletinDirFailure) return bulletinDirFailure;
  if (ansi.target.refusal) return ansi.target.refusal;
  return plain.target.refusal;
}

bool isSysopCall(const Settings& settings, const Bytes& callerName) {
  return !recordsSysop(settings) && callerName == settings.sysopName;
}

namespace {

// Which of the run's files are one file, their identities asked of them all held
// open at once (with the lock files the run holds): the list's, the
// configuration's, the drop file's, then each bulletin's. The log gives way to
// them all when it is written.
void refuseAliases(Platform& platform, Plan& plan, const Reading& reading) {
  enum { kList, kConfig, kDoor, kAnsi, kPlain, kLocks };
  std::vector<Bytes> paths{plan.list.target.exists ? plan.list.target.file : Bytes(), reading.configPath,
                           reading.doorPath};
  const bool bulletins = !plan.bulletinDirFailure;
  paths.push_back(bulletins && plan.ansi.target.exists ? plan.ansi.target.file : Bytes());
  paths.push_back(bulletins && plan.plain.target.exists ? plan.plain.target.file : Bytes());
  paths.insert(paths.end(), plan.lockFiles.begin(), plan.lockFiles.end());  // a lock held is not opened again
  const std::vector<FileId> ids = platform.identifyTogether(paths);
  static const Bytes kNames[] = {kListFileName, kConfigFileName, kDoorFileName, kAnsiBulletinName,
                                 kPlainBulletinName};
  // The file at `at` is another one of the run's, not `except`: its name, or empty.
  auto otherFile = [&](std::size_t at, std::initializer_list<std::size_t> except) -> Bytes {
    if (!ids[at].known) return {};
    for (std::size_t other = 0; other < ids.size(); ++other) {
      if (other == at || std::find(except.begin(), except.end(), other) != except.end()) continue;
      if (ids[other] == ids[at]) return other >= kLocks ? Bytes(kLockFileName) : kNames[other];
    }
    return {};
  };
  // The list may be a bulletin's file: the bulletin gives way.
  if (const Bytes same = otherFile(kList, {kAnsi, kPlain}); !same.empty())
    refuseAsSame(platform, plan.list, same);
  if (!bulletins) return;
  if (const Bytes same = otherFile(kAnsi, {}); !same.empty()) refuseAsSame(platform, plan.ansi, same);
  if (const Bytes same = otherFile(kPlain, {}); !same.empty()) refuseAsSame(platform, plan.plain, same);
}

}  // namespace

Plan makePlan(Platform& platform, const HomeDirectory& dirs, const Reading& reading, ReplaceTarget list) {
  Plan plan;
  plan.list.target = std::move(list);
  // A first run makes the list and nothing else.
  plan.course = reading.list ? Plan::Course::UpdateList : Plan::Course::CreateList;
  const Bytes& bulletinDir = reading.config.settings.bulletinDir;
  plan.bulletinDir = dirs.pathOf(bulletinDir);
  plan.lockFiles = {kLockFileName, dirs.fileIn(bulletinDir, kLockFileName)};
  if (const std::size_t slash = plan.list.target.file.find_last_of("/\\"); slash != Bytes::npos)
    plan.lockFiles.push_back(plan.list.target.file.substr(0, slash + 1) + kLockFileName);
  try {
    platform.findDirectory(plan.bulletinDir);
  } catch (const Failure& failure) {
    plan.bulletinDirFailure = failure;
  }
  if (!plan.bulletinDirFailure) {
    plan.ansi.target = platform.examine(dirs.fileIn(bulletinDir, kAnsiBulletinName));
    plan.plain.target = platform.examine(dirs.fileIn(bulletinDir, kPlainBulletinName));
  }
  refuseAliases(platform, plan, reading);
  return plan;
}

std::vector<Bytes> runFilesOf(const Plan& plan, const Reading& reading) {
  std::vector<Bytes> files{plan.list.target.file, reading.configPath, reading.doorPath};
  if (!plan.bulletinDirFailure && !plan.ansi.target.file.empty()) {
    files.push_back(plan.ansi.target.file);
    files.push_back(plan.plain.target.file);
  }
  files.insert(files.end(), plan.lockFiles.begin(), plan.lockFiles.end());
  return files;
}

}  // namespace wirpel
