#include "run/plan.h"

#include "bulletin/bulletin_text.h"
#include "platform/operation.h"

namespace wirpel {
namespace {

// A bulletin, refused when it is one of the files the run reads (a symbolic or a
// hard link to it): writing it would overwrite that file.
Replacement bulletin(Platform& platform, const Bytes& path, const Reading& reading) {
  Replacement bulletin{platform.examine(path), {}};
  const FileId& id = bulletin.target.id;
  if (!id.known) return bulletin;
  if (reading.list && *reading.list == id) bulletin.sameFileAs = kListFileName;
  if (reading.config.id == id) bulletin.sameFileAs = kConfigFileName;
  if (reading.door.id == id) bulletin.sameFileAs = kDoorFileName;
  if (!bulletin.sameFileAs.empty() && !bulletin.target.inPlace)
    bulletin.target.refusal = Failure(failure::kAccessError, verb(Op::Replace) + path);
  return bulletin;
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

Plan makePlan(Platform& platform, const DirectorySwitch& dirs, const Reading& reading, ReplaceTarget list) {
  Plan plan;
  plan.list.target = std::move(list);
  // A first run makes the list and nothing else.
  plan.course = reading.list ? Plan::Course::UpdateList : Plan::Course::CreateList;
  const Bytes& bulletinDir = reading.config.settings.bulletinDir;
  plan.bulletinDir = dirs.pathOf(bulletinDir);
  try {
    platform.findDirectory(plan.bulletinDir);
  } catch (const Failure& failure) {
    plan.bulletinDirFailure = failure;
    return plan;
  }
  plan.ansi = bulletin(platform, dirs.fileIn(bulletinDir, kAnsiBulletinName), reading);
  plan.plain = bulletin(platform, dirs.fileIn(bulletinDir, kPlainBulletinName), reading);
  return plan;
}

}  // namespace wirpel
