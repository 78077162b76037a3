#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace wirpel {

// The console on standard output. In a console that takes ECMA-48 sequences it
// writes them as on a terminal; in one that does not, it clears, positions and
// colours through the console's own calls (which take the PC palette numbers as
// they are); off a console it writes the texts alone, a line each, ended CR LF.
class Win32Console : public TerminalConsole {
 public:
  Win32Console();
  ~Win32Console() override;
  void clear() override;
  void moveTo(int row, int column) override;
  void setColour(int foreground, int background) override;
  bool interactive() override;
  void waitForKey(int seconds) override;

 private:
  void send(std::string_view bytes) override;
  void* output_;       // the standard output handle
  bool console_;       // standard output is a console
  bool sequences_;     // and it takes ECMA-48 sequences
  unsigned long mode_ = 0;  // its mode before the run
};

// The platform on 64-bit Windows. Each drive keeps its own current directory, as
// the command interpreter keeps them (the "=D:" entries of the environment).
class Win32Platform final : public Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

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
  struct Open {
    void* handle;
    Bytes name;     // for the place a failure is reported at
    Bytes scratch;  // a replacement: the new file, beside its target
    Bytes target;   // and the file it replaces
  };
  FileHandle adopt(void* handle, const Bytes& name);
  Open& opened(FileHandle file);

  std::map<FileHandle, Open> files_;
  FileHandle next_ = 1;
  struct Lock {
    void* mutex;
    Bytes key;  // the directory's volume and file index
  };
  std::vector<Lock> locks_;
  Win32Console console_;
};

}  // namespace wirpel
