#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

namespace wirpel::testing {

// Thrown by every call after the point where a test stops the process dead.
struct Crash {};

// The platform calls the fake counts, in the order of the interface.
enum class Call {
  OpenRead, Read, Status, ProbeReplacement, CreateReplacement, Write, CommitReplacement, SyncDirectory,
  Close, Remove, CurrentDirectory, FindDirectory, LockDirectory, AppendToFile, Identify
};
std::string callName(Call call);

// An 80-column screen with a colour per cell, as the run draws it.
class FakeConsole : public Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  struct Cell {
    char glyph = ' ';
    int foreground = 7;
    int background = 0;
  };

  FakeConsole();
  void clear() override;
  void moveTo(int row, int column) override;
  void setColour(int foreground, int background) override;
  void write(std::string_view text) override;
  void newLine() override;
  void flush() override { ++flushes_; }
  void writeError(std::string_view line) override { errors_.emplace_back(line); }
  // Every byte written, as it came.
  const std::string& written() const { return written_; }
  // The lines written to standard error.
  const std::vector<std::string>& errors() const { return errors_; }
  bool interactive() override { return interactive_; }
  bool showsUtf8() override { return utf8_; }
  void setUtf8(bool utf8) { utf8_ = utf8; }
  void waitForKey(int seconds) override {
    ++keyWaits_;
    keyWaitSeconds_ = seconds;
  }
  std::optional<Failure> outputFailure() override { return outputFailure_; }
  // From now on what is written is lost with this failure, as on a full disk.
  void failOutput(const Failure& failure) { outputFailure_ = failure; }
  void outliveHangUp() override { outlivesHangUp_ = true; }
  bool outlivesHangUp() const { return outlivesHangUp_; }
  void endOnHangUp() override { endsOnHangUp_ = true; }
  bool endsOnHangUp() const { return endsOnHangUp_; }
  void drain() override {
    flush();
    ++drains_;
  }
  int drains() const { return drains_; }

  // Row `row` (from 1) without its trailing blanks.
  std::string row(int row) const;
  const Cell& cell(int row, int column) const;
  // Every text written, one entry a line, as a log would show it.
  const std::vector<std::string>& lines() const { return lines_; }
  void setInteractive(bool interactive) { interactive_ = interactive; }
  int keyWaits() const { return keyWaits_; }
  int keyWaitSeconds() const { return keyWaitSeconds_; }
  int clears() const { return clears_; }
  int flushes() const { return flushes_; }

 private:
  std::vector<std::vector<Cell>> cells_;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  std::vector<std::string> lines_;
  std::vector<std::string> errors_;
  std::string written_;
  std::string currentLine_;
  bool interactive_ = false;
  bool utf8_ = false;
  std::optional<Failure> outputFailure_;
  bool outlivesHangUp_ = false;
  bool endsOnHangUp_ = false;
  int drains_ = 0;
  int keyWaits_ = 0;
  int keyWaitSeconds_ = 0;
  int clears_ = 0;
  int flushes_ = 0;
};

// An in-memory file system, clock and console. Any call can be made to fail with
// any failure number, and the process can be stopped dead after any call.
class FakePlatform : public Platform {
 public:
  // A world with the directory `home` (and its parents), current at start.
  explicit FakePlatform(const Bytes& home = "/bbs");
  FakePlatform(FakePlatform&&) = default;
  FakePlatform& operator=(FakePlatform&&) = default;

  // The world.
  void addDirectory(const Bytes& path);
  // A file, written now: each file put is later than the one before it.
  void putFile(const Bytes& path, const Bytes& bytes);
  // Things in a file's place that are no regular file: a FIFO, and a character
  // device that swallows what is written (as /dev/null does).
  void putFifo(const Bytes& path);
  void putDevice(const Bytes& path);
  // A symbolic link to `target` (absolute, or taken from the link's directory), and
  // a hard link: a second name for the file `existing`.
  void putLink(const Bytes& path, const Bytes& target);
  void putHardLink(const Bytes& path, const Bytes& existing);
  // From now on each read delivers at most `bytes` bytes (0: as many as asked), as a
  // pipe or a network disk may.
  void limitReads(std::size_t bytes) { readLimit_ = bytes; }
  // From now on an append to the log writes at most `bytes` bytes and reports a full
  // disk (0: it writes all), as a disk that fills up does.
  void limitAppends(std::size_t bytes) { appendLimit_ = bytes; }
  // A file the run may read but not write.
  void setReadOnly(const Bytes& path);
  // A file marked immutable or append-only, as its status tells.
  void setFixed(const Bytes& path);
  // The user a file or link belongs to (else the run's own), and the user the run
  // acts as (else root, 0).
  void setOwner(const Bytes& path, std::uint32_t user) { owners_[absolute(path)] = user; }
  void setRunUser(std::uint32_t user) { runUser_ = user; }
  std::optional<Bytes> file(const Bytes& path) const;
  bool isDirectory(const Bytes& path) const;
  // The names of the files (FIFOs and devices included) directly in a directory, sorted.
  std::vector<Bytes> filesIn(const Bytes& directory) const;
  void setClock(const LocalTime& clock) { clock_ = clock; }
  // The room in a directory, as roomIn tells it; a write there past it fails as a
  // full disk does (each file on its own: writes take none of it up). Nothing said
  // where it is not set.
  void setRoom(const Bytes& directory, const Room& room) { rooms_[absolute(directory)] = room; }
  // The files the fake's program may still open, as descriptorsLeft tells it: a
  // number set, less those open now; nothing where none is set. Opens past it are
  // not refused here (failLockOpens and the like make the run meet it).
  void setDescriptorLimit(int limit) { descriptorLimit_ = limit; }
  std::optional<int> descriptorsLeft() override {
    if (!descriptorLimit_) return std::nullopt;
    return *descriptorLimit_ - static_cast<int>(open_);
  }
  Room roomIn(const Bytes& directory) override {
    const auto room = rooms_.find(absolute(directory.empty() ? Bytes(".") : directory));
    return room == rooms_.end() ? Room{} : room->second;
  }
  // From now on the clock cannot be read: it fails with `number`.
  void failClock(int number) { clockFailure_ = number; }
  // Files open now.
  std::size_t openFiles() const { return open_; }
  // Every file of the world with its bytes.
  std::map<Bytes, Bytes> snapshot() const;
  // The same files after the process has ended: nothing open, no faults.
  FakePlatform restarted(const Bytes& home) const;

  // Faults. Calls are counted from 1.
  void failCall(int call, int number);
  // Every call of a kind on a name, from now on; with `system`, the system's own
  // words for the failure, as a real platform gives them.
  void failEvery(Call call, const Bytes& nameContains, int number, const Bytes& system = "");
  void crashAfter(int calls);
  // `change` is done to the world once `steps` of the platform's calls have been
  // made (those counted above and every other look at the world: a status, a
  // directory's names, a probe), before the next one: another process at work
  // between two of the run's calls.
  void changeAfter(int steps, std::function<void()> change) {
    changeAfter_ = steps;
    change_ = std::move(change);
  }
  int steps() const { return steps_; }
  // Exchanges two names in one step, as renameat2 with RENAME_EXCHANGE does: each
  // takes the other's link, file and owner.
  void exchange(const Bytes& one, const Bytes& other);
  // The next `times` tries of `call` (OpenRead, CreateReplacement, the rename of
  // CommitReplacement, or the open of AppendToFile) are refused for a moment with `number`, as a share's server
  // or a program holding the file open refuses them; each try of an open is a call.
  void refuseForAMoment(Call call, int times, int number);
  bool crashed() const { return crashed_; }
  int calls() const { return calls_; }
  const std::vector<std::string>& callLog() const { return callLog_; }
  const std::vector<Call>& callKinds() const { return callKinds_; }

  FakeConsole& screen() { return console_; }

  std::unique_ptr<ReadFile> openReadOnce(const Bytes& path) override;
  Status statusOf(const Bytes& path) override;
  std::uint32_t runUser() override { return runUser_; }
  bool fixedByFlag(const Bytes& path) override {
    step();
    return std::find(fixed_.begin(), fixed_.end(), absolute(path)) != fixed_.end();
  }
  // Nothing is held open under a name here, and nothing seen unless a test says so.
  // Nothing is held open for identifying; what was seen is set by setSeen.
  Identified identify(const Bytes& path, Asking asking) override;
  std::vector<HeldLock> heldLocks() override;
  // The identity the run is to have seen of `path` (right or stale), and the files
  // asked for their identity so far.
  void setSeen(const Bytes& path, FileId id) { seen_[absolute(path)] = id; }
  FileId identityOf(const Bytes& path) const { return idOf(resolve(path, true)); }
  int identifications() const { return identifications_; }
  Bytes wholePath(const Bytes& path) override { return absolute(path); }
  std::unique_ptr<ReplacementFile> makeScratch(const ReplaceTarget& target) override;
  bool remove(const Bytes& path, bool ifThere = false) override;
  std::vector<Variant> caseVariants(const Bytes& directory, const Bytes& name) override;
  Bytes pathFrom(const Bytes& directory, const Bytes& path) override;
  Bytes fileIn(const Bytes& directory, const Bytes& name) override;
  Bytes currentDirectory() override;
  void findDirectory(const Bytes& path) override;
  LockOpening openLockFile(const Bytes& path, bool toTake) override;
  void holdLock(LockOpening opening, bool lockless) override;
  // What a look at the lock of the directory `path` meets, as another node or the
  // file system would make it; a run's lock there then fails (Unusable), goes on
  // unlocked (Unavailable) or waits its time and gives up (Held).
  void setLockState(const Bytes& path, Files::LockState state) { lockStates_[absolute(path)] = state; }
  // The lock file of the directory `path` cannot be opened, as when the run has too
  // many files open: its opening fails with `number` and the system's words.
  void failLockOpens(const Bytes& path, int number, const Bytes& system) {
    lockOpenFailures_[absolute(path)] = {number, system};
  }
  // How far the locks of the directory `path` reach, as its mount would make it
  // (everyone, unless set).
  LockReach lockReach(const Bytes& path) override {
    const auto found = lockReaches_.find(absolute(path));
    return found == lockReaches_.end() ? LockReach{} : found->second;
  }
  void setLockReach(const Bytes& path, LockReach reach) { lockReaches_[absolute(path)] = std::move(reach); }
  void unlockAll() override {
    held_.clear();
    lockless_.clear();
  }
  LocalTime now() override {
    if (clockFailure_ != 0) throw Failure(clockFailure_, "reading the clock");
    return clock_;
  }
  // The clock's time when the file was put, unless `setWrittenAt` says otherwise.
  std::optional<LocalTime> lastWritten(const Bytes& path) override;
  void setWrittenAt(const Bytes& path, const LocalTime& time) { writtenAt_[absolute(path)] = time; }
  std::unique_ptr<AppendFile> openToAppend(const Bytes& path) override;
  std::optional<Failure> writeAccess(const Bytes& path, bool inDirectory, Op op, const Bytes& name) override;
  Bytes lastPart(const Bytes& path) override { return path.substr(path.rfind('/') + 1); }
  Bytes directoryPart(const Bytes& path) override {
    const auto slash = path.rfind('/');
    return slash == Bytes::npos ? Bytes(".") : slash == 0 ? Bytes("/") : path.substr(0, slash);
  }
  Console& console() override { return console_; }
  const Conventions& conventions() const override { return conventions_; }
  // From now on, arguments and hints as under Windows.
  void useWindowsConventions() { conventions_ = {true, "WIRPEL.DOC beside wirpel.exe", "attrib -r ", "\r\n"}; }

 private:
  // Whether a file may be made in the directory of `path`, for writeAccess.
  std::optional<Failure> directoryTakesFiles(const Bytes& path, Op op, const Bytes& name);
  friend class FakeReadFile;
  friend class FakeReplacement;
  friend class FakeAppendFile;
  using Content = std::shared_ptr<Bytes>;
  struct Rule {
    Call call;
    Bytes nameContains;
    int number;
    Bytes system;
  };

  void enter(Call call, const Bytes& name);
  // One call of the platform, counted or not: where a change set by changeAfter lands.
  void step();
  // Throws the refusal of a moment set for `call`, if one is left.
  void refuseIfSet(Call call, const Bytes& name);
  Bytes absolute(const Bytes& path) const;
  // The file a path names as the real platforms find it: the exact name, else a
  // case variant in its directory (none of another user's); with `follow`, through
  // symbolic links. `foreign`: told whether a link on the way, or the file it ends
  // at, is neither the run's user's nor root's.
  Bytes resolve(const Bytes& path, bool follow, bool* foreign = nullptr) const;
  std::uint32_t ownerOf(const Bytes& full) const;
  // A name of a user other than the run's, root or its directory's owner.
  bool isForeign(const Bytes& full) const;
  bool exists(const Bytes& full) const;
  void makeLockFile(const Bytes& directory);
  FileId idOf(const Bytes& full) const;

  enum class Special { Fifo, Device };
  std::map<Bytes, Content> files_;
  std::map<Bytes, std::int64_t> written_;  // when each file was put
  std::int64_t clockTicks_ = 0;
  std::map<Bytes, LocalTime> writtenAt_;
  std::map<Bytes, Room> rooms_;
  std::optional<int> descriptorLimit_;
  std::map<Bytes, Special> specials_;
  std::map<Bytes, Bytes> links_;
  std::map<Bytes, Files::LockState> lockStates_;
  std::map<Bytes, std::pair<int, Bytes>> lockOpenFailures_;
  std::vector<Bytes> held_;      // the lock files of the directories the run holds
  std::vector<Bytes> lockless_;  // those it goes on in unlocked
  std::map<Bytes, LockReach> lockReaches_;
  Conventions conventions_{false, "man wirpel, or WIRPEL.DOC", "chmod u+w ", "\n"};
  std::vector<Bytes> readOnly_;
  std::vector<Bytes> fixed_;
  std::map<Bytes, std::uint32_t> owners_;
  std::uint32_t runUser_ = 0;
  std::map<Bytes, FileId> seen_;
  int identifications_ = 0;
  std::size_t readLimit_ = 0;
  std::size_t appendLimit_ = 0;
  std::vector<Bytes> directories_;
  Bytes current_;
  std::size_t open_ = 0;  // files open now
  LocalTime clock_{1994, 6, 15, 21, 7, 59, 62};
  int clockFailure_ = 0;
  FakeConsole console_;

  int calls_ = 0;
  int failAt_ = 0;
  int failNumber_ = 0;
  std::vector<Rule> rules_;
  std::map<Call, std::pair<int, int>> momentary_;  // refusals of a moment left, and their number
  int crashAfter_ = -1;
  int steps_ = 0;
  int changeAfter_ = -1;
  std::function<void()> change_;
  bool crashed_ = false;
  std::vector<std::string> callLog_;
  std::vector<Call> callKinds_;
};

}  // namespace wirpel::testing
