#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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
  // A symbolic link and a hard link to a file of the world. False where the run
  // does not follow links.
  virtual bool makeLink(const Bytes&, const Bytes&) { return false; }
  virtual bool makeHardLink(const Bytes&, const Bytes&) { return false; }
  // Gives a file or a link (itself, not followed) to the user `user`. False where
  // files have no owners or the test may not give them away.
  virtual bool giveTo(const Bytes&, std::uint32_t) { return false; }
  // Exchanges two directories of the world in one step, behind the run's back.
  // False where it cannot.
  virtual bool exchangeDirectories(const Bytes&, const Bytes&) { return false; }
  // Removes a file of the world behind the run's back. False where it cannot.
  virtual bool removeFile(const Bytes&) { return false; }
  // Adds bytes to the end of a file of the world behind the run's back, while the run
  // may have it open. False where a file open for reading keeps what it had.
  virtual bool append(const Bytes&, const Bytes&) { return false; }
  // A directory the run cannot make files in (as an ordinary user). False where
  // there is none.
  virtual bool makeDirectoryReadOnly(const Bytes&) { return false; }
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

// A world in a real directory, current while the world lives, read and written
// through the standard library.
class DirectoryWorld : public World {
 public:
  explicit DirectoryWorld(std::filesystem::path directory)
      : directory_(std::move(directory)), previous_(std::filesystem::current_path()) {
    std::filesystem::create_directories(directory_);
    std::filesystem::current_path(directory_);
  }
  void put(const Bytes& name, const Bytes& bytes) override {
    std::ofstream(directory_ / name, std::ios::binary) << bytes;
  }
  std::optional<Bytes> get(const Bytes& name) override {
    std::ifstream in(directory_ / name, std::ios::binary);
    if (!in || std::filesystem::is_directory(directory_ / name)) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  void makeDirectory(const Bytes& name) override { std::filesystem::create_directory(directory_ / name); }
  bool append(const Bytes& name, const Bytes& bytes) override {
    return static_cast<bool>(std::ofstream(directory_ / name, std::ios::binary | std::ios::app) << bytes);
  }
  std::vector<Bytes> names() override {
    std::vector<Bytes> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
      if (!entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 protected:
  // Makes the directory the test started in current again, so that the world's
  // own can be removed.
  void leave() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

// The system's own world, and its name in test names ("Posix", "Win32").
std::unique_ptr<World> makeSystemWorld();
extern const char* const kSystemName;

}  // namespace wirpel::testing
