#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace wirpel {

// The console on standard output. On a terminal it clears, positions and colours
// with ECMA-48 sequences; otherwise it writes the texts alone, one a line.
class PosixConsole : public TerminalConsole {
 public:
  PosixConsole();
  ~PosixConsole() override;
  bool interactive() override;
  void waitForKey(int seconds) override;

 private:
  void send(std::string_view bytes) override;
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
  Bytes pathFrom(const Bytes& directory, const Bytes& path) override;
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
