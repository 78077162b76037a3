#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace wirpel {

// The ECMA-48 sequence that selects a PC palette colour pair (foreground 0 to 15,
// background 0 to 7) on a terminal: the PC order (1 blue, 4 red) is translated to
// the terminal's (31 red, 34 blue), and 8 to 15 become bold.
std::string terminalColour(int foreground, int background);

// The console on standard output. On a terminal it clears, positions and colours
// with ECMA-48 sequences; otherwise it writes the texts alone, one a line.
class PosixConsole : public Console {
 public:
  PosixConsole();
  ~PosixConsole() override;
  void clear() override;
  void moveTo(int row, int column) override;
  void setColour(int foreground, int background) override;
  void write(std::string_view text) override;
  void newLine() override;
  void flush() override;
  bool interactive() override;
  void waitForKey(int seconds) override;

 private:
  bool terminal_;
  std::string pending_;
};

// The platform on a POSIX system.
class PosixPlatform final : public Platform {
 public:
  // Ignores SIGPIPE and SIGXFSZ: output to a console that has gone away is dropped,
  // a file size limit is a full disk, and the run goes on to its end.
  PosixPlatform();
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  FileHandle openRead(const Bytes& name) override;
  FileHandle create(const Bytes& name) override;
  FileHandle openAppend(const Bytes& name) override;
  FileHandle createReplacement(const Bytes& name) override;
  void commitReplacement(FileHandle replacement, bool replaceExisting) override;
  ScratchFile createScratch(const Bytes& name) override;
  void putInPlace(const ScratchFile& scratch) override;
  std::size_t read(FileHandle file, char* into, std::size_t size) override;
  std::size_t readAt(FileHandle file, std::uint64_t offset, char* into,
                     std::size_t size) override;
  void write(FileHandle file, std::string_view bytes) override;
  void close(FileHandle file) override;
  void remove(const Bytes& name) override;
  bool writable(const Bytes& name) override;
  std::vector<Bytes> caseVariants(const Bytes& name) override;
  Bytes currentDirectory() override;
  void changeDirectory(const Bytes& path) override;
  void selectDrive(const Bytes& driveCommand) override;
  void lockDirectoryOf(const Bytes& name, int waitSeconds) override;
  void lockDirectory(const Bytes& path, int waitSeconds) override;
  void unlockAll() override;
  LocalTime now() override;
  Console& console() override { return console_; }

 private:
  struct Replacement {
    Bytes scratch;  // the new file, beside its target
    Bytes target;   // the file it replaces
  };
  const Bytes& nameOf(FileHandle file) const;

  std::map<FileHandle, Bytes> names_;  // for the place a failure is reported at
  std::map<FileHandle, Replacement> replacements_;
  struct Lock {
    int descriptor;
    Bytes path;  // as it was locked
  };
  // Whether a lock this run holds is on the same directory as `directory`.
  bool holdsLockOn(int directory) const;
  std::vector<Lock> locks_;
  PosixConsole console_;
};

}  // namespace wirpel
