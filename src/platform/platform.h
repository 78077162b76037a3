#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/operation.h"
#include "platform/patience.h"

// The seam between the program and the operating system: the calls that talk to
// the system, each a primitive, in `Platform`, which a system (POSIX, Win32) and the
// tests' in-memory fake (which can fail any call) implement. Each method's comment
// is its contract: what it leaves on success, what on failure. The program's own
// rules over these calls (trying again after a refusal of a moment, examining a
// file to replace and replacing it, the lock wait, appending to the log,
// identifying files together) are `Files` (files.h), written once above the seam.
namespace wirpel {

// Local time of day and date, as the clock gives it to the hundredth of a second.
struct LocalTime {
  int year = 0;   // four digits
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  int utcOffsetMinutes = 0;  // local time less UTC: 60 for UTC+01:00
};

// ANSI's colour numbers (red 1, blue 4) of the PC's colours 0 to 7 (blue 1, red 4),
// and the PC's of ANSI's: the one swap both ways.
inline constexpr int kAnsiColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The text console. Rows and columns count from 1; colours are the PC text-mode
// palette (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light
// grey, 8 to 15 their bright forms). Nothing here fails.
class Console {
 public:
  virtual ~Console() = default;
  // Clears the whole screen; the cursor goes to row 1, column 1.
  virtual void clear() = 0;
  virtual void moveTo(int row, int column) = 0;
  virtual void setColour(int foreground, int background) = 0;
  // Writes text at the cursor in the colour in force.
  virtual void write(std::string_view text) = 0;
  // Ends the line: the cursor goes to column 1 of the next row.
  virtual void newLine() = 0;
  // Sends everything written so far on its way, so that a message shows at once.
  virtual void flush() = 0;
  // Writes one line to standard error at once (a usage error).
  virtual void writeError(std::string_view line) = 0;
  // True when standard input and standard output are both a terminal.
  virtual bool interactive() = 0;
  // True when what is written shows as UTF-8 (the locale's character set; under
  // Windows the console's output code page 65001), rather than as CP437 bytes.
  virtual bool showsUtf8() = 0;
  // Pauses briefly, discards keys typed ahead, then waits for one key without echo,
  // at most `seconds`: a wait nobody answers ends by itself.
  virtual void waitForKey(int seconds) = 0;
  // The first failure of sending what was written to standard output (a full disk,
  // a reader or a terminal that has gone), or nothing while all of it went out.
  // What could not be sent is dropped; later writes are still tried.
  virtual std::optional<Failure> outputFailure() = 0;
  // From now on a caller who hangs up does not end the program: a hang-up (SIGHUP
  // where the system has one) and a console that has gone away are only noted,
  // what is written to it is dropped, and a key wait returns at once. A hang-up
  // that came while startProcess held it back is noted now; where the program was
  // started with SIGHUP ignored, it stays ignored. Before this, they end the
  // program as they end any other (a reader that closes the pipe ends it as it
  // ends a filter).
  virtual void outliveHangUp() = 0;
  // From now on a hang-up ends the program as it ends any other (or leaves it alone
  // where the program was started with SIGHUP ignored), and one that came while
  // startProcess held it back ends it now.
  virtual void endOnHangUp() = 0;
  // Sends everything written so far on its way and waits until it has left the
  // program's hands (a terminal's line has sent it, a pipe's or socket's reader has
  // taken it), at most a few seconds, so that nothing is cut at the program's end
  // and a stalled reader holds nobody up for long.
  virtual void drain() = 0;
};

// Which file a name stands for, the same under every name it has (a symbolic or a
// hard link): the device and inode, or the volume and file index.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool known = false;
  bool operator==(const FileId&) const = default;
};

// A regular file open for reading. The object going closes it quietly; it must go
// before the platform that opened it.
class ReadFile {
 public:
  virtual ~ReadFile() = default;
  // Reads up to `size` bytes from the file's position and moves it past them; 0 at
  // the end of the file. A failure closes the file (a read after it fails too).
  virtual std::size_t read(char* into, std::size_t size) = 0;
  // Which file it is, as it was opened. Never fails (unknown: `known` false, as for
  // a file closed).
  virtual FileId identify() const = 0;
  // Closes the file; it is closed even when the close reports a failure. Closing a
  // closed file does nothing.
  virtual void close() = 0;
};

// The new file of a replacement, open for writing beside its target until it is
// committed, or a character device written in place. The object going uncommitted
// removes the scratch file (a device is closed); it must go before the platform
// that made it.
class ReplacementFile {
 public:
  virtual ~ReplacementFile() = default;
  // Writes all the bytes after those written before. On failure (also a write that
  // falls short: a full disk), what reached the file before it stays there.
  virtual void write(std::string_view bytes) = 0;
  // Closes the file and renames it in place of its target in one step: a reader
  // sees the old file or the new one, never a part. `durable`: the new file is
  // flushed to disk before the rename, and its directory after it (syncDirectory),
  // so that the rename outlasts a power cut. With `replaceExisting` false it
  // is renamed in only where no file is yet (else 75). A rename refused for a moment
  // (under Windows, a target another program holds open) is tried again for a few
  // seconds (patiently), then fails with 75. On failure the scratch file is removed
  // and the old file is unchanged. A device written in place is closed. Either way
  // the object is done with: nothing is left for it to remove.
  void commit(bool durable, bool replaceExisting);

 protected:
  // Flushes the file to disk first where `durable`, and closes it; false for a
  // device written in place (it is closed, and nothing is left to do). On failure it
  // is closed all the same.
  virtual bool finish(bool durable) = 0;
  // One try of renaming the closed scratch file in (as commit says; `durable`
  // where the system's rename itself is told to reach the disk). A refusal of a
  // moment is thrown as a Refusal (Moment) and leaves everything as it was; after
  // any failure the scratch file is still there.
  virtual void renameIn(bool durable, bool replaceExisting) = 0;
  // After the rename, flushes the directory it was renamed in to disk, where the
  // system's rename does not do so itself. Never fails: the file is in place.
  virtual void syncDirectory() = 0;
  // Removes the closed scratch file after a failed commit. Never fails.
  virtual void discard() = 0;
};

// A file open for appending (the log). The object going closes it; it must go
// before the platform that opened it.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // What the open file's status says: whether it is a regular file, and which one.
  // Never fails (neither, where there is no status).
  struct Status {
    bool regular = false;
    FileId id;
  };
  virtual Status status() = 0;
  // Writes the bytes at the end of the file in one write. How many reached the
  // file; where that is fewer than all, `failure` says why (a write that falls
  // short: a full disk), naming the file's whole path. Never throws.
  struct Written {
    std::size_t bytes = 0;
    std::optional<Failure> failure;
  };
  virtual Written writeOnce(std::string_view bytes) = 0;
  // Cuts the last `bytes` bytes off the file (those of a write that fell short),
  // unless it has grown since (another run wrote after them): then it is left as it
  // is. Never fails; where the system refuses, the file is left as it is.
  virtual void cutBack(std::size_t bytes) = 0;
};

// What replacing the file a path stands for takes, as the system has it now.
struct ReplaceTarget {
  // What is where the new file goes, as far as replacing it goes.
  enum class Standing {
    Missing,      // no file there yet: the new one is made
    Regular,      // a regular file the run may replace
    InPlace,      // a character device (/dev/null, NUL): written as it is
    NotRegular,   // a directory, a FIFO or anything else that is no regular file
    ForeignLink,  // a symbolic link not followed: it, a link on the way or the file
                  // it leads to belongs to neither the run's user nor root
    ReadOnly,     // no write bit in its mode (under Windows its read-only attribute),
                  // or the system refuses the run to write it
    Unwritable,   // the system refuses the run to write it otherwise: `deniedWith`
    FixedByFlag,  // marked immutable or append-only
    RunFile,      // another of the run's own files under a second name
  };
  Bytes path;     // as asked
  Bytes shown;    // the whole path it is named by in a message
  Bytes file;     // the file itself, through symbolic links: where the new one goes
  Bytes scratch;  // the new file beside it, until it is renamed in
  bool exists = false;  // a file is there now (also at the end of a link not followed)
  Standing standing = Standing::Missing;
  int deniedWith = 0;  // Unwritable: the failure number the system refuses with
  Bytes deniedBy;      // the system's own words for its refusal, where it gave one
  FileId id;           // of the file there now
  // Where the system has them, the mode, user and group the new file is given.
  std::uint32_t mode = 0666;
  std::uint32_t user = 0;
  std::uint32_t group = 0;

  bool inPlace() const { return standing == Standing::InPlace; }
  // Why a run refuses to replace it (75, naming `shown`; Unwritable: `deniedWith`),
  // or nothing where the run may try.
  std::optional<Failure> refusal() const;
};

// Every contact with the operating system. A path is a bare name (in the directory
// the run started in, which it never leaves) or a path in the system's own syntax.
// When no file has exactly the last name of a path, a file in the same directory
// whose name matches it ignoring ASCII case is used (boards on case-sensitive
// systems write "door.sys" as often as "DOOR.SYS"), unless it belongs to a user
// other than the run's user, root or the directory's owner (a Variant `foreign`).
// Only regular files are read, and no open ever waits: a FIFO, a socket or a device
// in a file's place is refused with 75, as a directory is, except that a character
// device (/dev/null) may be written to.
// The directory a file is in is opened once for the run, at the first call that
// names a file in it, and every later call naming a file there works in that same
// directory (where the system has directory handles): a directory renamed, or a
// link on the way swapped, while the run goes does not move where it looks, makes
// its scratch files, renames and flushes.
// Every operation either does all it says or throws a Failure with the number and
// text a sysop knows ("53 File not found"), naming the file or directory by its
// whole path (a relative path taken from the current directory; a scratch file by
// its own), and leaves things as they were, except where its comment says otherwise.
class Platform {
 public:
  virtual ~Platform() = default;

  // Opens an existing regular file for reading from its first byte. Anything else
  // there (a directory, a FIFO, a device) is refused with 75; a missing file is 53, a
  // missing directory on the path 76. A symbolic link at the end of the path is
  // followed as Files::examine follows it: only where every link on the way belongs
  // to the run's user or root, and so does the file it ends at; else 75, naming the
  // path's whole path. A refusal of a moment is thrown as a Refusal (Moment). On
  // failure nothing is left open.
  virtual std::unique_ptr<ReadFile> openReadOnce(const Bytes& path) = 0;

  // What is at `path` now, a symbolic link at its end not followed (under Windows,
  // which follows links itself, what the name leads to: never Link). Only the exact
  // name is looked at. Never fails: Missing where nothing can be looked at.
  struct Status {
    enum class Kind { Missing, Regular, Directory, Link, Device, Other };
    Kind kind = Kind::Missing;  // Device: a character device
    // The permission bits; under Windows 0444 where the read-only attribute is set,
    // else 0666.
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;  // the user and group it belongs to (under Windows 0)
    std::uint32_t group = 0;
    // Whether it is marked immutable or append-only, where the same look tells;
    // nothing where it does not (fixedByFlag then asks the file).
    std::optional<bool> fixed;
    FileId id;  // known wherever the system gives it
    // A Link: where it leads (a relative target taken from the link's directory),
    // read from the same link as its owner, in one look at it; nothing where it
    // cannot be read.
    std::optional<Bytes> leadsTo;
  };
  virtual Status statusOf(const Bytes& path) = 0;
  // The user the run acts as (the effective one; under Windows 0, as every file's
  // owner is). Root is 0.
  virtual std::uint32_t runUser() = 0;
  // The name the user `user` logs on with, for a command a sysop types; its number
  // where the system has no name for it. Never fails.
  virtual Bytes userName(std::uint32_t user) { return std::to_string(user); }
  // Whether the file `path` (a link at its end not followed) is marked immutable or
  // append-only, asked of the file itself: opened to read without waiting, asked
  // and closed. False where it cannot be asked or the system has no such marks.
  // Never fails.
  virtual bool fixedByFlag(const Bytes& path) = 0;
  // The locks the run holds, in the order they were taken (holdLock): each lock
  // file's identity and whole path, and whether its file system has no locks (the
  // run goes on unlocked there). Opens nothing; never fails.
  struct HeldLock {
    FileId id;
    Bytes lockFile;
    bool lockless = false;
  };
  virtual std::vector<HeldLock> heldLocks() = 0;
  // Something the run holds open while it looks at other files; let go as it goes.
  class Hold {
   public:
    virtual ~Hold() = default;
  };
  // How far `identify` goes for an identity.
  enum class Asking {
    Seen,    // what the run holds open or has seen: no file opened, nothing asked
    Afresh,  // what the run holds open, else asked of the file itself
  };
  struct Identified {
    FileId id{};  // unknown where nothing can be found (Seen: where nothing was seen)
    bool held = false;             // of a file the run holds open under that name
    std::unique_ptr<Hold> hold{};  // the file opened for the answer, held until it goes
    // The system had no means to open it (too many files open: 67), naming it:
    // nothing is known of it then, not even that it is missing.
    std::optional<Failure> failure{};
  };
  // Which file `path` stands for now, through symbolic links (its case variant
  // where the exact name is missing). Where the run holds it open under that name
  // (a file it reads, or the lock file of a directory it has locked): that file's,
  // opening nothing (`held`). Otherwise, `Seen`: the identity the run last saw of it
  // (of a file open at the time, or its status) where it keeps one, asking the system
  // nothing; it forgets them all when it renames or removes a file. `Afresh`: asked of
  // the file itself: a regular file is opened to read without waiting (which asks a
  // network server afresh), anything else only named, and held so until the answer
  // goes; a lock file the run holds is never opened anew. Never throws: where the
  // system has no means to open it, `failure` says so.
  virtual Identified identify(const Bytes& path, Asking asking) = 0;
  // The whole path of `path` for a message: a relative one taken from the current
  // directory, without its "." parts. Touches no file.
  virtual Bytes wholePath(const Bytes& path) = 0;
  // Makes the scratch file beside the target, open for writing, never through a
  // link. It keeps the old file's owner where that is the run's user or the
  // directory's owner, with its mode and its group where the run may give it (a group
  // of the run's user; any, as root); otherwise it is owned as a file made new, and
  // has no more than read and write bits of the old mode. A file made new is the
  // run's, except as root in a directory of another user: then that user's and the
  // directory's group. No set-user-ID, set-group-ID or sticky bit is kept. A target
  // with a refusal throws it and makes nothing. A character device is opened to be
  // written in place. A name taken (by anything at all) is thrown as a Refusal
  // (Taken), a refusal of a moment as a Refusal (Moment); either leaves the name as
  // it was. On failure nothing is made and nothing is left open.
  virtual std::unique_ptr<ReplacementFile> makeScratch(const ReplaceTarget& target) = 0;
  // Deletes the file of that exact name (no case variant, no link followed: a link
  // is deleted itself) and returns true. Missing: 53; with `ifThere`, false instead
  // (nothing is thrown).
  virtual bool remove(const Bytes& path, bool ifThere = false) = 0;

  // The files in the directory `directory` (the run's own when empty) whose names
  // match a bare name ignoring ASCII case, sorted by name, each with the time it
  // was last written (the system's own count; later is more). Never fails.
  struct Variant {
    Bytes name;
    std::int64_t modified = 0;
    // It (the name itself, a link not followed) belongs to a user other than the
    // run's user, root or the directory's owner: it is never used in place of the
    // name asked for (under Windows never).
    bool foreign = false;
    bool operator==(const Variant&) const = default;
  };
  virtual std::vector<Variant> caseVariants(const Bytes& directory, const Bytes& name) = 0;

  // The path `path` stands for when it is taken from `directory`: an absolute path
  // (in the system's own syntax) or an empty one as it is, a relative one joined to
  // `directory`. Touches nothing.
  virtual Bytes pathFrom(const Bytes& directory, const Bytes& path) = 0;
  // Joins a directory and a bare name ("/srv/bulls" and "WIRPEL.ANS").
  virtual Bytes fileIn(const Bytes& directory, const Bytes& name) = 0;
  // The current directory as an absolute path.
  virtual Bytes currentDirectory() = 0;
  // Makes sure `path` is a directory files can be opened in. A missing or empty
  // path, or one through a file, is 76; refused access 75.
  virtual void findDirectory(const Bytes& path) = 0;

  // The primitives of locking. What one try at the lock of an open lock file met.
  enum class LockTry {
    Taken,     // the lock is the run's
    Held,      // another run holds it
    NoLocks,   // the file system has no locks at all (the lock call says so)
    Unusable,  // the lock call failed otherwise
    Moved,     // the directory's lock file is another file now: it is to be opened again
    Reader,    // a process that is no run holds a shared lock on it (a run's lock is
               // always exclusive): see LockFile::replace
  };
  // A directory's lock file, open. Closing it (the object going) lets go of a lock
  // taken through it.
  class LockFile {
   public:
    virtual ~LockFile() = default;
    // Tries once, without waiting, to lock the whole of the file exclusively, as
    // other machines sharing it see the lock. A lock taken on a file the directory
    // no longer names under kLockFileName is let go again (Moved). Never throws.
    virtual LockTry tryLock() = 0;
    // After a try met Reader: puts a new lock file, locked by the run and readable
    // by its owner alone, in the old one's place in one step, then waits until no
    // run holds the old one (a run that took it before the exchange finishes; one
    // that takes it after finds it moved). Taken where the lock is the run's on the
    // new file, Moved where the lock file changed again meanwhile, Held where the
    // system cannot exchange them (nothing is changed then). Never throws.
    virtual LockTry replace() { return LockTry::Held; }
    // The process that held the lock at the last try that found it held, where the
    // system tells it; nothing where it does not.
    virtual std::optional<long> holder() const { return std::nullopt; }
    // Which file it is, and which directory's lock it is, as they were when it was
    // opened (unknown where the system does not tell). Never fails.
    virtual FileId identify() const = 0;
    virtual FileId lockedDirectory() const = 0;
  };
  struct LockOpening {
    enum class State {
      Opened,       // `file` is the lock file, open
      HeldAlready,  // the run holds this directory's lock (under any of its names)
      NoDirectory,  // no directory there to lock
      Missing,      // no lock file, and none made (not asked, or not the run's to make)
      Unusable,     // something there that is no lock file, or not to be opened for writing
      Failed,       // the system had no means to open it (too many files open): `failure`
    };
    State state = State::Missing;
    std::unique_ptr<LockFile> file;
    std::optional<Failure> failure;  // Failed: the system's failure, naming the lock file
    Bytes directory;  // the directory's whole path, for messages
    Bytes lockFile;   // the lock file's whole path, for messages
  };
  // Opens the lock file of the directory `path` for reading and writing, never
  // through a link (a link, a directory or a socket in its place is refused by the
  // open itself; a FIFO or a device is closed again at once: Unusable). `toTake`:
  // made when missing (readable and writable by its owner alone, and its group
  // where the directory gives the group write; as root in a directory of another
  // user, given to that user and the directory's group), one the run owns (any, as
  // root) that others may read or write beyond that tightened, and first asked whether the run holds the directory's lock
  // already (then nothing is opened); an open refused for a moment is tried again as
  // every open of the run is. Otherwise an existing one only, at once. Where the
  // directory or the lock file cannot be opened for want of the system's own means
  // (too many files open: 67), that failure is given (Failed), never taken for a
  // missing directory, an unusable lock file or a file system without locks. Never
  // throws.
  virtual LockOpening openLockFile(const Bytes& path, bool toTake) = 0;
  // Keeps the lock file of an opening whose lock was taken (or whose file system
  // has no locks: `lockless`, as heldLocks then tells) open until unlockAll;
  // files compared by identity see it as one of the run's.
  virtual void holdLock(LockOpening opening, bool lockless) = 0;

  // How far the locks taken in the directory `path` reach, as the system's table of
  // mounts tells: to every machine sharing it, or only as far as this machine.
  // Never fails (a directory it cannot look at reaches everyone).
  struct LockReach {
    enum class Kind {
      Shared,   // a local file system, or a network one whose server keeps the locks
      Local,    // a network file system mounted so that its locks stay on this machine
      Unknown,  // a network file system whose locks the program cannot vouch for
    };
    Kind kind = Kind::Shared;
    Bytes fileSystem;  // the type the system gives it ("cifs", "nfs"), where known
    Bytes option;      // Local: the mount option that keeps the locks here ("nobrl")
    bool operator==(const LockReach&) const = default;
  };
  virtual LockReach lockReach(const Bytes& path) = 0;
  // Releases every lock the run holds.
  virtual void unlockAll() = 0;

  // What the system lets a file of the run's take in the directory `directory`, as
  // far as it says: the bytes free in its file system as the run's user may use
  // them (root's reserve counts for root) and its block size, and the largest file
  // the run may write (the file-size limit it was started under). A write past
  // either fails as a full disk does. Changes nothing; never fails (nothing where
  // the system does not say).
  struct Room {
    std::optional<std::uint64_t> freeBytes;
    std::uint64_t blockSize = 1;
    std::optional<std::uint64_t> fileSizeLimit;
  };
  virtual Room roomIn(const Bytes& directory) = 0;
  // How many more files the program may hold open at once, past those it holds now
  // (the limit it was started under, `ulimit -n`): one more than that is refused as
  // too many files (67). Nothing where the system sets no such limit. Changes
  // nothing; never fails.
  virtual std::optional<int> descriptorsLeft() = 0;

  // Local time now. Throws the failure where the system cannot tell it (a clock
  // reading it refuses, or a time past what it can show as a date).
  virtual LocalTime now() = 0;
  // When the regular file `path` (found as openReadOnce finds it) was last written, in
  // local time with the offset in force at that moment; nothing where there is no
  // such file or it cannot be looked at. Changes nothing; never fails.
  virtual std::optional<LocalTime> lastWritten(const Bytes& path) = 0;

  // Opens the file for appending, made when missing (with the system's usual mode,
  // owned as makeScratch owns a file made new), never through a link and without
  // waiting. Nothing where a link is in its place (the open refuses it); a refusal
  // of a moment is thrown as a Refusal (Moment); any other failure as the failure of
  // opening it for appending. On failure nothing is made and nothing is left open.
  virtual std::unique_ptr<AppendFile> openToAppend(const Bytes& path) = 0;
  // Whether the system lets the run write the file `path`, as it answers when
  // asked without writing (access(2); under Windows the read-only attribute and the
  // volume's): for a file there, its permissions and its file system's; for none
  // yet, or `inDirectory` whatever is there, making a file beside it in its
  // directory (a missing one, its permissions, a read-only file system or volume).
  // The failure a write would meet, for `op` naming `name`, or nothing. Changes
  // nothing; never fails.
  virtual std::optional<Failure> writeAccess(const Bytes& path, bool inDirectory, Op op, const Bytes& name) = 0;
  // The last part of a path: the name of the file in its directory.
  virtual Bytes lastPart(const Bytes& path) = 0;
  // The directory a path names its file in, as a path ("." for a bare name), so
  // that fileIn(directoryPart(path), lastPart(path)) names the same file.
  virtual Bytes directoryPart(const Bytes& path) = 0;

  virtual Console& console() = 0;

  // How the system's own programs take their arguments and name their help.
  struct Conventions {
    bool slashOptions;             // "/?" asks for help; an argument starting with "/" is an option
    std::string_view manual;       // where the manual is to be found
    std::string_view makeWritable;  // the command, before a path, that makes a read-only file writable
    std::string_view lineEnd;      // what ends a line of a text file the program writes for the sysop
  };
  virtual const Conventions& conventions() const = 0;
};

// The file a directory's lock is taken on.
inline constexpr const char* kLockFileName = "WIRPEL.LCK";

// The first thing the program does, before anything else: a standard input, output
// or error that is closed is opened on the null device (so that no file the program
// opens takes its number), and a hang-up (SIGHUP where the system has one) is held
// back from now until the console's outliveHangUp or endOnHangUp says what becomes
// of it. Allocates nothing; never fails.
void startProcess();

// The platform of the system the program was built for; nullptr where the heap has
// no room even for it (nothing is thrown).
std::unique_ptr<Platform> makeSystemPlatform();

}  // namespace wirpel
