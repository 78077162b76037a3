// What replacing a file takes and whether the run may, and the locks it is looked
// at under, the same on every system: only the primitives of platform.h are used here.
#include <algorithm>

#include "platform/operation.h"
#include "platform/platform.h"

namespace wirpel {

std::optional<Failure> ReplaceTarget::refusal() const {
  using enum Standing;
  switch (standing) {
    case Missing:
    case Regular:
    case InPlace: return std::nullopt;
    case Unwritable: return Failure(deniedWith, verb(Op::Replace) + shown, shown, deniedBy);
    case ReadOnly: return Failure(failure::kAccessError, verb(Op::Replace) + shown, shown, deniedBy);
    case NotRegular:
    case ForeignLink:
    case FixedByFlag:
    case RunFile: break;
  }
  return Failure(failure::kAccessError, verb(Op::Replace) + shown);
}

ReplaceTarget Platform::examine(const Bytes& path) {
  using Kind = Status::Kind;
  using enum ReplaceTarget::Standing;
  ReplaceTarget target;
  target.path = path;
  target.shown = wholePath(path);
  target.file = path;
  Status at = statusOf(path);
  if (at.kind == Kind::Missing) {
    // Another user's variant is left as it is: the new file is made under the exact name.
    const Bytes directory = directoryPart(path);
    const std::vector<Variant> variants = caseVariants(directory, lastPart(path));
    const auto usable = std::find_if(variants.begin(), variants.end(), [](const Variant& v) { return !v.foreign; });
    if (usable != variants.end()) {
      target.file = fileIn(directory, usable->name);
      at = statusOf(target.file);
    }
  }
  // Through symbolic links to the file they lead to, where each belongs to the run's
  // user or to root: the owner and the target of one look at the link, never of two.
  const std::uint32_t runAs = runUser();
  auto ours = [&](std::uint32_t owner) { return owner == runAs || owner == 0; };
  const bool throughLink = at.kind == Kind::Link;
  bool trusted = true;
  for (int hops = 0; at.kind == Kind::Link && hops < 32; ++hops) {
    trusted = trusted && ours(at.owner);
    if (!at.leadsTo) break;
    target.file = *at.leadsTo;
    at = statusOf(target.file);
  }
  target.scratch = target.file + ".tmp";
  target.exists = at.kind != Kind::Missing && at.kind != Kind::Link;
  // A link another user could have made or aimed is not followed. One of the run's
  // own to no file yet (a list shared through a link before its first run) leads to
  // where the new file is renamed in, made beside it without following any link.
  if (throughLink && (!trusted || (at.kind != Kind::Missing && !ours(at.owner)))) {
    target.standing = ForeignLink;
    return target;
  }
  if (!target.exists) return target;
  target.id = at.id;
  target.mode = at.mode & 07777;
  target.user = at.owner;
  target.group = at.group;
  if (at.kind == Kind::Device) {
    target.standing = InPlace;
  } else if (at.kind != Kind::Regular) {
    target.standing = NotRegular;
    return target;
  } else if ((at.mode & 0222) == 0) {  // read-only for root too
    target.standing = ReadOnly;
    return target;
  }
  // An owner may write what it has not made read-only; the system answers for
  // everyone else but root.
  if (runAs != 0 && !(at.owner == runAs && (at.mode & 0200) != 0)) {
    if (const std::optional<Failure> denied = probeWrite(target.file, Op::Replace, target.shown)) {
      target.standing = denied->number() == failure::kAccessError ? ReadOnly : Unwritable;
      target.deniedWith = denied->number();
      target.deniedBy = denied->system();
      return target;
    }
  }
  if (target.inPlace()) return target;
  target.standing = Regular;
  // An immutable or append-only file cannot be replaced, by root neither. A lock
  // file the run holds is never opened a second time (closing that may let its
  // lock go).
  const std::vector<FileId> locks = heldLocks();
  if (std::find(locks.begin(), locks.end(), at.id) != locks.end()) return target;
  if (at.fixed ? *at.fixed : fixedByFlag(target.file)) target.standing = FixedByFlag;
  return target;
}

ReplaceTarget Platform::lockDirectoryOf(const Bytes& path, int waitSeconds) {
  const Bytes named = directoryPart(path);
  lockDirectory(named, waitSeconds);
  ReplaceTarget target = examine(path);
  if (const Bytes linked = directoryPart(target.file); linked != named) {
    lockDirectory(linked, waitSeconds);
    target = examine(path);  // as it is under both locks
  }
  return target;
}

std::optional<Failure> Platform::probeReplacement(const ReplaceTarget& target) {
  if (std::optional<Failure> refused = target.refusal()) return refused;
  if (target.inPlace()) return std::nullopt;  // written as it is
  const Bytes name = wholePath(target.path);
  if (std::optional<Failure> refused = probeDirectoryOf(target.scratch, Op::Replace, name)) return refused;
  if (kindOf(target.scratch) == PathKind::Directory) return Failure(failure::kAccessError, verb(Op::Replace) + name);
  return std::nullopt;
}

}  // namespace wirpel
