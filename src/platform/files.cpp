// The program's own rules over the seam, the same on every system: only the
// primitives of platform.h are used here.
#include "platform/files.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/operation.h"

namespace wirpel {

std::unique_ptr<ReadFile> Files::openRead(const Bytes& path) {
  std::unique_ptr<ReadFile> file;
  patiently([&] { file = system_.openReadOnce(path); }, kOpenPause);
  return file;
}

std::unique_ptr<ReplacementFile> Files::createReplacement(const ReplaceTarget& target) {
  std::unique_ptr<ReplacementFile> file;
  try {
    patiently([&] { file = system_.makeScratch(target); }, kOpenPause);
  } catch (const Refusal& taken) {
    // Left by an earlier run: removed (never followed), then made again, once.
    try {
      system_.remove(target.scratch);
    } catch (const Failure&) {
      throw Failure(taken);
    }
    try {
      patiently([&] { file = system_.makeScratch(target); }, kOpenPause);
    } catch (const Refusal& again) {
      throw Failure(again);
    }
  }
  return file;
}

void ReplacementFile::commit(bool durable, bool replaceExisting) {
  try {
    if (!finish(durable)) return;  // a device, written in place
    patiently([&] { renameIn(durable, replaceExisting); }, kRenamePause);
    if (durable) syncDirectory();  // the rename itself reaches the disk
  } catch (const Failure&) {
    discard();
    throw;
  }
}

void Files::replaceWith(const ReplaceTarget& target, std::string_view bytes, bool durable, bool replaceExisting) {
  const std::unique_ptr<ReplacementFile> file = createReplacement(target);
  file->write(bytes);
  file->commit(durable, replaceExisting);
}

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

ReplaceTarget Files::examine(const Bytes& path) {
  using Kind = Platform::Status::Kind;
  using enum ReplaceTarget::Standing;
  ReplaceTarget target;
  target.path = path;
  target.shown = system_.wholePath(path);
  target.file = path;
  Platform::Status at = system_.statusOf(path);
  if (at.kind == Kind::Missing) {
    // Another user's variant is left as it is: the new file is made under the exact name.
    const Bytes directory = system_.directoryPart(path);
    const std::vector<Platform::Variant> variants = system_.caseVariants(directory, system_.lastPart(path));
    const auto usable = std::find_if(variants.begin(), variants.end(), [](const Platform::Variant& v) { return !v.foreign; });
    if (usable != variants.end()) {
      target.file = system_.fileIn(directory, usable->name);
      at = system_.statusOf(target.file);
    }
  }
  // Through symbolic links to the file they lead to, where each belongs to the run's
  // user or to root: the owner and the target of one look at the link, never of two.
  const std::uint32_t runAs = system_.runUser();
  auto ours = [&](std::uint32_t owner) { return owner == runAs || owner == 0; };
  const bool throughLink = at.kind == Kind::Link;
  bool trusted = true;
  for (int hops = 0; at.kind == Kind::Link && hops < 32; ++hops) {
    trusted = trusted && ours(at.owner);
    if (!at.leadsTo) break;
    target.file = *at.leadsTo;
    at = system_.statusOf(target.file);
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
    if (const std::optional<Failure> denied = system_.writeAccess(target.file, false, Op::Replace, target.shown)) {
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
  const std::vector<Platform::HeldLock> locks = system_.heldLocks();
  if (std::any_of(locks.begin(), locks.end(), [&](const Platform::HeldLock& lock) { return lock.id == at.id; }))
    return target;
  if (at.fixed ? *at.fixed : system_.fixedByFlag(target.file)) target.standing = FixedByFlag;
  return target;
}

ReplaceTarget Files::lockDirectoryOf(const Bytes& path, int waitSeconds) {
  const Bytes named = system_.directoryPart(path);
  lockDirectory(named, waitSeconds);
  ReplaceTarget target = examine(path);
  if (const Bytes linked = system_.directoryPart(target.file); linked != named) {
    lockDirectory(linked, waitSeconds);
    target = examine(path);  // as it is under both locks
  }
  return target;
}

std::optional<Failure> Files::probeReplacement(const ReplaceTarget& target) {
  if (std::optional<Failure> refused = target.refusal()) return refused;
  if (target.inPlace()) return std::nullopt;  // written as it is
  const Bytes name = system_.wholePath(target.path);
  if (std::optional<Failure> refused = system_.writeAccess(target.scratch, true, Op::Replace, name)) return refused;
  if (system_.statusOf(target.scratch).kind == Platform::Status::Kind::Directory)
    return Failure(failure::kAccessError, verb(Op::Replace) + name);
  return std::nullopt;
}

namespace {

// What a run that meets this try at a lock does, where it stops trying.
Files::LockState stateOf(Platform::LockTry tried) {
  switch (tried) {
    case Platform::LockTry::Taken:
    case Platform::LockTry::Moved:   // a run opens the new one
    case Platform::LockTry::Reader:  // a run replaces it
      return Files::LockState::Free;
    case Platform::LockTry::Held: return Files::LockState::Held;
    case Platform::LockTry::NoLocks: return Files::LockState::Unavailable;
    case Platform::LockTry::Unusable: break;
  }
  return Files::LockState::Unusable;
}

}  // namespace

void Files::lockDirectory(const Bytes& path, int waitSeconds) { meetLock(path, waitSeconds, true); }

Files::LockState Files::probeLock(const Bytes& path) { return meetLock(path, 0, false); }

// The run's lock and a look at it walk the same way: a look makes no lock file,
// tries once, replaces nothing and keeps nothing.
Files::LockState Files::meetLock(const Bytes& path, int waitSeconds, bool take) {
  using State = Platform::LockOpening::State;
  Platform::LockOpening opening = system_.openLockFile(path, take);
  const Failure unusable(failure::kPermissionDenied, verb(Op::Lock) + opening.lockFile);
  switch (opening.state) {
    case State::Opened: break;
    case State::Failed: throw *opening.failure;
    case State::Unusable:
      if (take) throw unusable;
      return LockState::Unusable;
    case State::Missing: return LockState::NoLockFile;  // none to take here yet
    case State::NoDirectory: return LockState::Unavailable;  // nothing here to share
    case State::HeldAlready: return LockState::Free;
  }
  if (!take) return stateOf(opening.file->tryLock());  // let go again as the file closes
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  std::optional<long> holder;
  for (;;) {
    Platform::LockTry tried = opening.file->tryLock();
    // A shared lock is never a run's: the lock file is put out of its holder's reach.
    if (tried == Platform::LockTry::Reader) tried = opening.file->replace();
    switch (tried) {
      case Platform::LockTry::Taken:
        system_.holdLock(std::move(opening), false);
        return LockState::Free;
      case Platform::LockTry::NoLocks:
        system_.holdLock(std::move(opening), true);  // held open all the same
        return LockState::Unavailable;
      case Platform::LockTry::Unusable: throw unusable;
      case Platform::LockTry::Moved:  // another run put a new lock file in its place
        opening = system_.openLockFile(path, true);
        if (opening.state == State::Failed) throw *opening.failure;  // the system's want, as it says
        if (opening.state != State::Opened) throw unusable;
        break;
      case Platform::LockTry::Held:
      case Platform::LockTry::Reader: holder = opening.file->holder(); break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Failure held(failure::kPermissionDenied, verb(Op::Lock) + opening.directory);
      throw held.noted("held by another process for " + std::to_string(waitSeconds) + " s" +
                       (holder ? " (process " + std::to_string(*holder) + ")" : ""));
    }
    if (tried != Platform::LockTry::Moved) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {

// Why a log is not written to, in the words of its message.
Failure logRefused(const Bytes& whole, std::string_view why) {
  return Failure(failure::kAccessError, verb(Op::Append) + whole + " (" + Bytes(why) + ")");
}

}  // namespace

// The log is written to only where the open meets a regular file (under a system
// whose open follows no link, a link is refused) that is none of the run's files:
// `others`, those of `runFiles` followed by the lock files the run holds.
std::optional<Failure> Files::logRefusal(const Bytes& whole, Platform::Status::Kind kind, const FileId& log,
                                         const std::vector<FileId>& others, const std::vector<Bytes>& runFiles) {
  using Kind = Platform::Status::Kind;
  if (kind == Kind::Link) return logRefused(whole, "a symbolic link");
  if (kind != Kind::Regular && kind != Kind::Missing) return logRefused(whole, "not a regular file");
  for (std::size_t other = 0; log.known && other < others.size(); ++other) {
    if (others[other] != log) continue;
    return logRefused(whole, "the same file as " +
                                 (other < runFiles.size() ? system_.lastPart(runFiles[other]) : Bytes(kLockFileName)));
  }
  return std::nullopt;
}

void Files::appendToFile(const Bytes& path, std::string_view bytes, const std::vector<Bytes>& runFiles) {
  using Kind = Platform::Status::Kind;
  const Bytes whole = system_.wholePath(path);
  // Never opened where it is no file at all.
  if (std::optional<Failure> refused = logRefusal(whole, system_.statusOf(path).kind, {}, {}, runFiles)) throw *refused;
  std::unique_ptr<AppendFile> log;
  patiently([&] { log = system_.openToAppend(path); }, kOpenPause);
  if (!log) throw *logRefusal(whole, Kind::Link, {}, {}, runFiles);  // the open refuses a link
  const AppendFile::Status status = log->status();
  // Compared with each of the run's files, asked while the log is held open (so an
  // equal identity is one file), and the lock files the run holds: never with what
  // was seen of a file since closed, whose number the log may have taken. One at a
  // time: the log's comparison needs one file open more than the log.
  if (std::optional<Failure> refused =
          logRefusal(whole, status.regular ? Kind::Regular : Kind::Other, status.id, eachOf(runFiles), runFiles))
    throw *refused;
  const AppendFile::Written written = log->writeOnce(bytes);
  if (written.bytes == bytes.size()) return;
  if (written.bytes > 0) log->cutBack(written.bytes);  // it holds the whole line or none of it
  throw *written.failure;
}

std::optional<Failure> Files::probeLog(const Bytes& path, const std::vector<Bytes>& runFiles) {
  const Bytes whole = system_.wholePath(path);
  const Platform::Status::Kind kind = system_.statusOf(path).kind;
  if (std::optional<Failure> refused = logRefusal(whole, kind, {}, {}, runFiles)) return refused;
  // Made by the run where it is missing; else it must take the run's writes.
  if (std::optional<Failure> failure = system_.writeAccess(path, false, Op::Append, whole)) return failure;
  if (kind == Platform::Status::Kind::Missing) return std::nullopt;
  // Held open as the run holds it, and told apart from the run's files as it is.
  const Platform::Identified log = system_.identify(path, Platform::Asking::Afresh);
  if (log.failure) throw *log.failure;
  return logRefusal(whole, kind, log.id, eachOf(runFiles), runFiles);
}

std::vector<FileId> Files::eachOf(const std::vector<Bytes>& runFiles) {
  std::vector<FileId> ids;
  for (const Bytes& file : runFiles) {
    if (file.empty()) {
      ids.emplace_back();
      continue;
    }
    const Platform::Identified one = system_.identify(file, Platform::Asking::Afresh);  // let go at once
    if (one.failure) throw *one.failure;
    ids.push_back(one.id);
  }
  for (const Platform::HeldLock& lock : system_.heldLocks()) ids.push_back(lock.id);
  return ids;
}

// Most runs' files are all different, and what the run has seen of them already
// says so without asking again. That is sound because an existing file keeps its
// identity as long as it exists, and two files that exist at once never share one:
// so where the identities the run saw (each of a file open at that moment, or its
// status at that moment) are all different, no name stood for another's file when it
// was seen, held open or not. A name changed since is a change while the run goes,
// which an answer from files held open could not rule out either: it would come
// before the files are replaced all the same. Equal identities are not trusted: one
// may be that of a file gone whose number another has taken since (a network server
// reuses numbers while its client caches what it said of a name), so any equality
// is asked again with every file held open at once.
std::vector<FileId> Files::identifyTogether(const std::vector<Bytes>& paths) {
  std::vector<FileId> ids;
  std::vector<bool> held;  // of a file open now: an equality among those is one file
  for (const Bytes& path : paths) {
    if (path.empty()) {
      ids.emplace_back();
      held.push_back(false);
      continue;
    }
    const Platform::Identified seen = system_.identify(path, Platform::Asking::Seen);
    if (!seen.id.known) return identifyHeld(paths);  // not seen
    ids.push_back(seen.id);
    held.push_back(seen.held);
  }
  for (const Platform::HeldLock& lock : system_.heldLocks()) {
    ids.push_back(lock.id);
    held.push_back(true);
  }
  for (std::size_t one = 0; one < ids.size(); ++one) {
    for (std::size_t other = one + 1; other < ids.size(); ++other) {
      if (ids[one].known && ids[one] == ids[other] && !(held[one] && held[other])) return identifyHeld(paths);
    }
  }
  return ids;
}

std::vector<FileId> Files::identifyHeld(const std::vector<Bytes>& paths) {
  std::vector<FileId> ids;
  std::vector<std::unique_ptr<Platform::Hold>> holds;  // let go once every file is identified
  for (const Bytes& path : paths) {
    if (path.empty()) {
      ids.emplace_back();
    } else {
      Platform::Identified identified = system_.identify(path, Platform::Asking::Afresh);
      if (identified.failure) throw *identified.failure;
      ids.push_back(identified.id);
      if (identified.hold) holds.push_back(std::move(identified.hold));
    }
  }
  for (const Platform::HeldLock& lock : system_.heldLocks()) ids.push_back(lock.id);
  return ids;
}

}  // namespace wirpel
