#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// The program's own rules over the seam of platform.h, written once for every
// system and tested against the fake: reading with patience, examining a file to
// replace and replacing it, the lock wait, appending to the log and identifying the
// run's files together. It holds nothing of its own: every fact it keeps (the
// files open, the locks held, the directories open) is the platform's.
namespace wirpel {

class Files {
 public:
  explicit Files(Platform& system) : system_(system) {}

  // Opens the file as Platform::openReadOnce does, tried again for a few seconds
  // (patiently) while the system refuses it for a moment. On failure nothing is
  // left open.
  std::unique_ptr<ReadFile> openRead(const Bytes& path);

  // Looks at what replacing the file `path` stands for would take: through symbolic
  // links to the file they lead to, whether it is there, and whether the run would
  // refuse it. A symbolic link is followed only where every link on the way belongs
  // to the run's user or to root and so does the file it ends at, if there is one
  // yet (the new file is then made beside it, never through a link); any other
  // link is refused with 75 and the link's whole path (ForeignLink). Each link's
  // owner and where it leads are read from the link itself in one look, so a link
  // swapped meanwhile is judged by its own owner. A case variant of the name that
  // is `foreign` is never used: the new file is made under the exact name beside it.
  // A file whose mode has no write bit is refused whoever runs (ReadOnly); so is one
  // the file system marks immutable or append-only (FixedByFlag). Changes nothing;
  // never fails.
  ReplaceTarget examine(const Bytes& path);

  // Makes the scratch file beside the target anew, as Platform::makeScratch does,
  // tried again for a few seconds (patiently) while the system refuses it for a
  // moment; a plain file or link an earlier run left at its name is removed first
  // (never followed), once. On failure nothing is made and nothing is left open.
  std::unique_ptr<ReplacementFile> createReplacement(const ReplaceTarget& target);
  // Makes the file of `target` anew holding exactly the bytes, whole or not at all:
  // createReplacement, write and commit.
  void replaceWith(const ReplaceTarget& target, std::string_view bytes, bool durable, bool replaceExisting = true);

  // Which files `paths` stand for now (through symbolic links; unknown where
  // nothing can be found), followed by the lock files the run holds (never opened
  // anew): two equal identities are one file, never a file gone and another that
  // has taken its number. Where the identities the run has seen of them (of files
  // open at the time, or their status) are all different, they may be the answer:
  // any two that are equal are asked again, every file held open until each one is
  // identified. Changes nothing. Fails only where the system has no means to open
  // a file to ask it (too many files open: 67): an identity not known then is never
  // taken for a file of its own.
  std::vector<FileId> identifyTogether(const std::vector<Bytes>& paths);

  // As identifyTogether, each file asked of the system and held open until all are
  // identified: what the run saw of them is not taken. Fails as identifyTogether.
  std::vector<FileId> identifyHeld(const std::vector<Bytes>& paths);

  // Takes an exclusive lock on the directory `path` is named in and, where `path`
  // is a symbolic link to a file in another directory, on that one too, as
  // `lockDirectory` does; then gives what replacing `path` takes (as `examine`),
  // looked at under those locks. Fails as `lockDirectory` does.
  ReplaceTarget lockDirectoryOf(const Bytes& path, int waitSeconds);

  // Takes an exclusive lock on the directory `path`: a lock of the whole of its
  // lock file, kLockFileName in it (made empty when missing, never through a link,
  // never removed), as other machines sharing the directory see it too. The lock
  // file is opened once and held open until unlockAll. Waits at most
  // `waitSeconds`; a lock still held by another run then is 70, whose note (for the
  // log) says "held by another process for N s", with the process's number where
  // the system tells it. A shared lock of a process that is no run is not waited
  // for: the lock file is replaced (LockFile::replace). A lock file that is
  // there but cannot be used (a directory, a link, a socket, a file the run cannot
  // open for writing and lock) is 70 too, naming its whole path. Locking a
  // directory the run already holds (under any of its names) does nothing and
  // opens nothing. Where the file system has no locks at all (the lock call itself
  // says so), the run goes on unlocked there: see `lockless`. A lock file the system
  // has no means to open (too many files open) fails as the system says (67).
  void lockDirectory(const Bytes& path, int waitSeconds);

  // Appends `bytes` to the log `path` in one write: opened without following a
  // link and without waiting, made when missing, and only where it is a regular
  // file and none of the files `runFiles` stand for, nor a lock file the run holds
  // (compared while the log is open). Anything else is refused with 75 and the log's
  // whole path, saying why. Where the bytes cannot be written whole, the file is cut
  // back to its length before: it holds the whole of `bytes` or none of it. An open
  // refused for a moment is tried again for a few seconds (patiently). On failure the
  // log is as it was, except that one made by the open stays, empty.
  void appendToFile(const Bytes& path, std::string_view bytes, const std::vector<Bytes>& runFiles);

  // What stands in the way of making the scratch file of `target` and renaming it
  // in, as far as a look can tell: a directory that the run cannot write into (75,
  // or 70 on a read-only file system), something other than a plain file at the
  // scratch name (75), after the target's own refusal. Changes nothing; never
  // fails.
  std::optional<Failure> probeReplacement(const ReplaceTarget& target);

  // What taking the lock of the directory `path` would meet now, tried without
  // waiting and without making
  // a lock file, and let go at once. Never fails, but where the system has no means
  // to look (too many files open): that failure is thrown, as the run's lock would
  // throw it.
  enum class LockState {
    Free,         // a run would take it
    Held,         // another run holds it now
    NoLockFile,   // none yet: the first run makes it
    Unavailable,  // the file system has no locks: runs go on, not kept apart
    Unusable,     // the lock file cannot be opened or locked: a run fails there
  };
  LockState probeLock(const Bytes& path);

  // What appending to the log `path` would meet now, as `appendToFile` sees it.
  // Changes nothing. Fails only where the system has no means to open a file to
  // tell the log apart from the run's (67), as the run's append then fails.
  std::optional<Failure> probeLog(const Bytes& path, const std::vector<Bytes>& runFiles);

 private:
  // Takes the lock of the directory `path` as lockDirectory does (`take`), or looks
  // at it as probeLock does: what a run meets there either way.
  LockState meetLock(const Bytes& path, int waitSeconds, bool take);
  // Why the log `whole` is not written to, as appendToFile and probeLog both decide
  // it: what the open meets (`kind`; Missing: made by the open), and the log's
  // identity with `others`, those of `runFiles` followed by the lock files the run
  // holds. Nothing where it is written to.
  std::optional<Failure> logRefusal(const Bytes& whole, Platform::Status::Kind kind, const FileId& log,
                                    const std::vector<FileId>& others, const std::vector<Bytes>& runFiles);
  // The identities of the run's files, each asked of it while the log is held open
  // (so an equal one is the log), one at a time: the log's comparison needs one file
  // open more than the log. Then the lock files the run holds. Fails as identifyHeld.
  std::vector<FileId> eachOf(const std::vector<Bytes>& runFiles);

  Platform& system_;
};

}  // namespace wirpel
