#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/failure.h"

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
};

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
  // True when standard input and standard output are both a terminal.
  virtual bool interactive() = 0;
  // Pauses briefly, discards keys typed ahead, then waits for one key without echo,
  // at most `seconds`: a wait nobody answers ends by itself.
  virtual void waitForKey(int seconds) = 0;
};

using FileHandle = int;

// A file rebuilt beside the one it replaces: `name` is the scratch file, which opens
// like any other name, and `replaces` the file it is put in place of. Where the two
// are equal (a character device such as /dev/null), the file is written in place.
struct ScratchFile {
  FileHandle file = -1;
  Bytes name;
  Bytes replaces;
  bool inPlace() const { return name == replaces; }
};

// Every contact with the operating system. Names without a directory separator are
// bare names in the current directory. When no file has exactly that name, a file
// whose name matches it ignoring ASCII case is used (boards on case-sensitive
// systems write "door.sys" as often as "DOOR.SYS").
//
// Only regular files are read, and no open ever waits: a FIFO, a socket or a device
// in a file's place is refused with 75, as a directory is, except that a character
// device (/dev/null) may be written to.
//
// Every operation either does all it says or throws a Failure with the number and
// text a sysop knows ("53 File not found") and leaves things as they were, except
// where its comment says otherwise.
class Platform {
 public:
  virtual ~Platform() = default;

  // Opens an existing regular file for reading from its first byte. Anything else
  // there (a directory, a FIFO, a device) is refused with 75; a missing file is 53, a
  // missing directory on the path 76.
  virtual FileHandle openRead(const Bytes& name) = 0;
  // Creates a file open for writing; an existing file (or its case variant) is
  // emptied. A new file takes the name as given.
  virtual FileHandle create(const Bytes& name) = 0;
  // Opens a file for appending; a missing file is created. Writing starts at the
  // end, or at the first 0x1A byte within the last 128 bytes, which is cut off.
  virtual FileHandle openAppend(const Bytes& name) = 0;
  // Creates an empty scratch file beside the file `name` stands for (through a
  // symbolic link to the file it points to), to replace that file in one step by
  // commitReplacement. It takes the old file's mode, owner and group, as far as the
  // run may give them. Closing it without a commit removes it. Where the old file
  // could not be opened for writing (read-only, or not a regular file) nothing is
  // made: 75 (70 on a read-only file system). A character device is written in place.
  virtual FileHandle createReplacement(const Bytes& name) = 0;
  // Flushes a replacement to disk, closes it and puts it in place of its file, in
  // one step: a reader sees the old file or the new one, never a part. With
  // `replaceExisting` false it is put in place only where no file is yet (else 75).
  // Where the system does not replace a file another program holds open, it waits
  // a few seconds for it to be let go, then fails with 75. On failure the
  // replacement is removed and the old file is unchanged.
  virtual void commitReplacement(FileHandle replacement, bool replaceExisting) = 0;
  // As createReplacement, but the scratch file stays when it is closed: it is filled
  // through its name (openAppend), then put in place by putInPlace or deleted
  // (remove). A scratch file left by an earlier run is emptied. Leaves the scratch
  // file open for writing.
  virtual ScratchFile createScratch(const Bytes& name) = 0;
  // Puts a closed scratch file in place of its file in one step: a reader sees the
  // old file or the new one, never a part. Nothing is flushed to disk (each run
  // rebuilds such files). In place, it does nothing. It waits for a file held open
  // as commitReplacement does. On failure the scratch file is removed and the old
  // file is unchanged.
  virtual void putInPlace(const ScratchFile& scratch) = 0;

  // Reads up to `size` bytes from the file's position; 0 at the end of the file.
  // A failure closes the file.
  virtual std::size_t read(FileHandle file, char* into, std::size_t size) = 0;
  // Reads up to `size` bytes at `offset` without moving the file's position.
  virtual std::size_t readAt(FileHandle file, std::uint64_t offset, char* into,
                             std::size_t size) = 0;
  // Writes all the bytes. On failure, what reached the file before it stays there.
  virtual void write(FileHandle file, std::string_view bytes) = 0;
  // Closes the file; it is closed even when the close reports a failure (a write
  // that could not be completed).
  virtual void close(FileHandle file) = 0;

  // Deletes a file.
  virtual void remove(const Bytes& name) = 0;
  // Whether the file `name` stands for could be replaced: it could be opened for
  // writing, or, where there is none, a file could be made beside where it would be.
  // Changes nothing; never fails.
  virtual bool writable(const Bytes& name) = 0;
  // The names in the current directory that match a bare name ignoring ASCII case,
  // the exact name among them when it is there, sorted. Never fails.
  virtual std::vector<Bytes> caseVariants(const Bytes& name) = 0;

  // The path `path` stands for when it is taken from `directory`: an absolute path
  // (in the system's own syntax) or an empty one as it is, a relative one joined to
  // `directory`. Touches nothing.
  virtual Bytes pathFrom(const Bytes& directory, const Bytes& path) = 0;
  // The current directory as an absolute path.
  virtual Bytes currentDirectory() = 0;
  // Makes `path` the current directory. Where there are drives, a path on another
  // drive than the default one becomes that drive's current directory instead, and
  // the default drive and its directory stay. A missing or empty path, or one
  // through a file, is 76; refused access 75.
  virtual void changeDirectory(const Bytes& path) = 0;
  // Makes a drive ("C:") the default drive; its current directory becomes the
  // current one. A command that names no drive there is ("\:", ":") does nothing.
  // Never fails. On a system without drives it does nothing at all.
  virtual void selectDrive(const Bytes& driveCommand) = 0;

  // Takes an exclusive lock on the directory that holds the file `name` stands for
  // (through a symbolic link, the directory of the file it points to), waiting at
  // most `waitSeconds`; a lock still held by another run then is 70. Locking a
  // directory the run already holds does nothing, and so does locking one that
  // cannot be opened or is on a file system without locks: the run goes on
  // unguarded rather than not at all. No file is made for it.
  virtual void lockDirectoryOf(const Bytes& name, int waitSeconds) = 0;
  // Takes an exclusive lock on the directory `path` in the same way.
  virtual void lockDirectory(const Bytes& path, int waitSeconds) = 0;
  // Releases every lock the run holds.
  virtual void unlockAll() = 0;

  // Local time now.
  virtual LocalTime now() = 0;

  virtual Console& console() = 0;
};

// The platform of the system the program was built for.
std::unique_ptr<Platform> makeSystemPlatform();

}  // namespace wirpel
