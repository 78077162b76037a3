// Waiting for a directory's lock, looking at it, appending to the log and looking
// at what that would meet, the same on every system: only the primitives of
// platform.h are used here.
#include <chrono>
#include <string>
#include <thread>

#include "platform/operation.h"
#include "platform/platform.h"

namespace wirpel {

void Platform::lockDirectory(const Bytes& path, int waitSeconds) {
  LockOpening opening = openLockFile(path, true);
  const Failure unusable(failure::kPermissionDenied, verb(Op::Lock) + opening.lockFile);
  switch (opening.state) {
    case LockOpening::State::Opened: break;
    case LockOpening::State::Unusable: throw unusable;
    case LockOpening::State::Failed: throw *opening.failure;
    default: return;  // held already, or nothing here to share
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  std::optional<long> holder;
  for (;;) {
    LockTry tried = opening.file->tryLock();
    // A shared lock is never a run's: the lock file is put out of its holder's reach.
    if (tried == LockTry::Reader) tried = opening.file->replace();
    switch (tried) {
      case LockTry::Taken: return holdLock(std::move(opening), false);
      case LockTry::NoLocks: return holdLock(std::move(opening), true);  // held open all the same
      case LockTry::Unusable: throw unusable;
      case LockTry::Moved:  // another run put a new lock file in its place
        opening = openLockFile(path, true);
        if (opening.state != LockOpening::State::Opened) throw unusable;
        break;
      case LockTry::Held:
      case LockTry::Reader: holder = opening.file->holder(); break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Failure held(failure::kPermissionDenied, verb(Op::Lock) + opening.directory);
      throw held.noted("held by another process for " + std::to_string(waitSeconds) + " s" +
                       (holder ? " (process " + std::to_string(*holder) + ")" : ""));
    }
    if (tried != LockTry::Moved) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Platform::LockState Platform::probeLock(const Bytes& path) {
  const LockOpening opening = openLockFile(path, false);
  switch (opening.state) {
    case LockOpening::State::Opened: break;
    case LockOpening::State::NoDirectory: return LockState::Unavailable;
    case LockOpening::State::Missing: return LockState::NoLockFile;
    case LockOpening::State::Failed: throw *opening.failure;
    default: return LockState::Unusable;
  }
  switch (opening.file->tryLock()) {  // let go again as the file closes
    case LockTry::Taken:
    case LockTry::Moved:    // a run would open the new one
    case LockTry::Reader:  // a run would replace it
      return LockState::Free;
    case LockTry::Held: return LockState::Held;
    case LockTry::NoLocks: return LockState::Unavailable;
    case LockTry::Unusable: break;
  }
  return LockState::Unusable;
}

namespace {

// Why a log is not written to, in the words of its message.
Failure logRefused(const Bytes& whole, std::string_view why) {
  return Failure(failure::kAccessError, verb(Op::Append) + whole + " (" + Bytes(why) + ")");
}

}  // namespace

void Platform::appendToFile(const Bytes& path, std::string_view bytes, const std::vector<Bytes>& runFiles) {
  const Bytes whole = wholePath(path);
  // Never opened where it is no file at all; a link is refused by the open itself
  // where the system follows none (elsewhere, the file it leads to is the log).
  const PathKind kind = kindOf(path);
  if (kind == PathKind::Directory || kind == PathKind::Other) throw logRefused(whole, "not a regular file");
  std::unique_ptr<AppendFile> log;
  patiently([&] { log = openToAppend(path); }, kOpenPause);
  if (!log) throw logRefused(whole, "a symbolic link");
  const AppendFile::Status status = log->status();
  if (!status.regular) throw logRefused(whole, "not a regular file");
  // Compared with the run's files, each held open with it, and the lock files the run
  // holds: never with what was seen of a file since closed, whose number the log may
  // have taken.
  const std::vector<FileId> ids = identifyHeld(runFiles);
  for (std::size_t other = 0; status.id.known && other < ids.size(); ++other) {
    if (ids[other] != status.id) continue;
    throw logRefused(whole, "the same file as " + (other < runFiles.size() ? lastPart(runFiles[other]) : Bytes(kLockFileName)));
  }
  const AppendFile::Written written = log->writeOnce(bytes);
  if (written.bytes == bytes.size()) return;
  if (written.bytes > 0) log->cutBack(written.bytes);  // it holds the whole line or none of it
  throw *written.failure;
}

std::optional<Failure> Platform::probeLog(const Bytes& path, const std::vector<Bytes>& runFiles) {
  const Bytes whole = wholePath(path);
  auto refused = [&](std::string_view why) { return logRefused(whole, why); };
  switch (kindOf(path)) {
    case PathKind::Missing: return probeWrite(path, Op::Append, whole);  // made by the run
    case PathKind::Link: return refused("a symbolic link");
    case PathKind::File: break;
    default: return refused("not a regular file");
  }
  if (std::optional<Failure> failure = probeWrite(path, Op::Append, whole)) return failure;
  // The log held open with the run's files and the lock files the run holds.
  std::vector<Bytes> paths = runFiles;
  paths.push_back(path);
  const std::vector<FileId> ids = identifyTogether(paths);
  const std::size_t log = runFiles.size();
  for (std::size_t other = 0; ids[log].known && other < ids.size(); ++other) {
    if (other == log || ids[other] != ids[log]) continue;
    return refused("the same file as " + (other < log ? lastPart(runFiles[other]) : Bytes(kLockFileName)));
  }
  return std::nullopt;
}

}  // namespace wirpel
