#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace wirpel::testing {

// A directory to work in, on one of the platforms: the fake, or the system's own in
// a temporary directory that is current while the world lives.
class World {
 public:
  virtual ~World() = default;
  virtual Platform& platform() = 0;
  virtual void put(const Bytes& name, const Bytes& bytes) = 0;
  virtual std::optional<Bytes> get(const Bytes& name) = 0;
  virtual void makeDirectory(const Bytes& name) = 0;
  virtual void makeReadOnly(const Bytes& name) = 0;
  // The names of the files (not directories) in the world's directory, sorted.
  virtual std::vector<Bytes> names() = 0;

  // What differs between systems. Where a system has no such thing, the rows that
  // need it are skipped there.
  //
  // A FIFO, and a name for a character device: "/dev/zero" reads without end,
  // "/dev/null" swallows what is written. False where there are none.
  virtual bool makeFifo(const Bytes&) { return false; }
  virtual bool makeDevice(const Bytes&, const char*) { return false; }
  // Whether two names that differ in case are two files.
  virtual bool namesHaveCase() const { return true; }
  // From here on, permissions count as for an ordinary user (a test run as root
  // acts as "nobody" until the world ends).
  virtual void actAsOrdinaryUser() {}
  // Another run on the same system, as another node would be; nothing for the fake.
  virtual std::unique_ptr<Platform> anotherRun() { return nullptr; }
  // A new empty directory on another drive than the world's, or nothing.
  virtual std::optional<Bytes> directoryOnAnotherDrive() { return std::nullopt; }
  // Holds the file open as a program showing it would (others may read it, nobody
  // may change it) until `releaseHeldFile`. False where an open file can be replaced.
  virtual bool holdOpen(const Bytes&) { return false; }
  virtual void releaseHeldFile() {}
  // How the system joins a relative path to a directory: {directory, path, joined}.
  struct PathCase {
    Bytes directory, path, joined;
  };
  virtual std::vector<PathCase> pathCases() const = 0;
};

// The system's own world, and its name in test names ("Posix", "Win32").
std::unique_ptr<World> makeSystemWorld();
extern const char* const kSystemName;

}  // namespace wirpel::testing
