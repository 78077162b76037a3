/*
 * Plays a console and a file system in memory, so that tests can lay out a world and make its
 * calls fail on demand. Paths are kept in absolute, normalized form as keys of maps for files,
 * links, special files and owners. The counted primitives go through enter(), which logs the call
 * and throws the crash or failure a test has set, before they touch the world. File contents are
 * shared by pointer: open files, hard links and file identities rest on which content object a
 * name holds. A replacement is written under a scratch name and takes the final name in
 * renameIn().
 */
#include "platform/fake_platform.h"
#include "platform/files.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace wirpel::testing {
namespace {

// Expects an absolute, normalized path: "/bbs/B" gives "/bbs" and "/bbs" gives "/". The root is
// its own parent, so a walk upwards must stop there itself.
Bytes parentOf(const Bytes& path) {
  const auto slash = path.rfind('/');
  return slash == 0 ? Bytes("/") : path.substr(0, slash);
}

Bytes baseName(const Bytes& path) { return path.substr(path.rfind('/') + 1); }

// Changes ASCII letters alone, whatever the locale; 32 is the distance from 'A' to 'a'. Other
// bytes stay as they are.
Bytes lowerCase(Bytes text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Collapses ".", ".." and repeated slashes of an absolute path.
Bytes normalized(const Bytes& path) {
  // Serves as a stack: a name is pushed and ".." takes the last one off, so "/bbs/./x/../B" ends
  // as "bbs", "B" and gives "/bbs/B".
  std::vector<Bytes> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == Bytes::npos) end = path.size();
    const Bytes part = path.substr(start, end - start);
    if (part == "..") {
      // At the root ".." has nothing to take off and stays at the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  Bytes result;
  for (const Bytes& part : parts) result += "/" + part;
  return result.empty() ? Bytes("/") : result;
}

}  // namespace

// The names go into the call log and the text of injected failures, so a change here changes what
// tests compare with.
std::string callName(Call call) {
  switch (call) {
    case Call::OpenRead: return "openRead";
    case Call::Read: return "read";
    case Call::Status: return "status";
    case Call::ProbeReplacement: return "probeReplacement";
    case Call::CreateReplacement: return "createReplacement";
    case Call::Write: return "write";
    case Call::CommitReplacement: return "commitReplacement";
    case Call::SyncDirectory: return "syncDirectory";
    case Call::Close: return "close";
    case Call::Remove: return "remove";
    case Call::CurrentDirectory: return "currentDirectory";
    case Call::FindDirectory: return "findDirectory";
    case Call::LockDirectory: return "lockDirectory";
    case Call::AppendToFile: return "appendToFile";
    case Call::Identify: return "identify";
  }
  return "?";
}

// The console.

FakeConsole::FakeConsole() : cells_(kRows, std::vector<Cell>(kColumns)) {}

// Blanks take the colours set last, and the cursor goes home. The recorded text and lines are
// kept, so a test can still read what was written before.
void FakeConsole::clear() {
  for (auto& row : cells_) std::fill(row.begin(), row.end(), Cell{' ', foreground_, background_});
  row_ = column_ = 1;
  ++clears_;
}

// Positions count from 1. The column must be at least 1, as write() indexes the cells with column_
// - 1.
void FakeConsole::moveTo(int row, int column) {
  row_ = row;
  column_ = column;
}

void FakeConsole::setColour(int foreground, int background) {
  foreground_ = foreground;
  background_ = background;
}

// Wraps late: a glyph in the last column leaves the cursor one past it, and the next glyph moves
// to the new row. A newLine() after a full row therefore goes down one row, not two.
void FakeConsole::write(std::string_view text) {
  written_ += text;
  currentLine_ += text;
  for (char glyph : text) {
    if (column_ > kColumns) {
      column_ = 1;
      ++row_;
    }
    // The screen does not scroll: a glyph beyond the last row is left out of the cells but stays
    // in the recorded text.
    if (row_ >= 1 && row_ <= kRows) cells_[row_ - 1][column_ - 1] = Cell{glyph, foreground_, background_};
    ++column_;
  }
}

// Records the text written since the last newLine(), wherever the cursor was moved meanwhile, so
// it can differ from what a row of the screen shows.
void FakeConsole::newLine() {
  lines_.push_back(currentLine_);
  currentLine_.clear();
  ++row_;
  column_ = 1;
}

// Without its trailing blanks. For a blank row find_last_not_of gives npos, and npos + 1 wraps to
// 0, so the result is empty. A row off the screen throws from at().
std::string FakeConsole::row(int row) const {
  std::string text;
  for (const Cell& cell : cells_.at(row - 1)) text += cell.glyph;
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

const FakeConsole::Cell& FakeConsole::cell(int row, int column) const {
  return cells_.at(row - 1).at(column - 1);
}

// The world.

FakePlatform::FakePlatform(const Bytes& home) : current_(normalized(home)) {
  // Makes the home directory and its parents; current_ is already set by then, which absolute()
  // needs for relative paths.
  addDirectory(current_);
}

// Walks from the path up to the root and adds what is not there yet: "/srv/a" brings "/srv/a",
// "/srv" and "/". The check keeps the list free of duplicates.
void FakePlatform::addDirectory(const Bytes& path) {
  for (Bytes directory = absolute(path);; directory = parentOf(directory)) {
    if (!isDirectory(directory)) directories_.push_back(directory);
    if (directory == "/") break;
  }
}

void FakePlatform::putFile(const Bytes& path, const Bytes& bytes) {
  const Bytes full = absolute(path);
  addDirectory(parentOf(full));
  // A new content object instead of new bytes in the old one: a reader already open keeps its old
  // bytes, and the name gets a new identity.
  files_[full] = std::make_shared<Bytes>(bytes);
  // A plain counter, not a time of day: a higher tick means written later.
  written_[full] = ++clockTicks_;
}

void FakePlatform::putFifo(const Bytes& path) {
  addDirectory(parentOf(absolute(path)));
  specials_[absolute(path)] = Special::Fifo;
}

void FakePlatform::putDevice(const Bytes& path) {
  addDirectory(parentOf(absolute(path)));
  specials_[absolute(path)] = Special::Device;
}

void FakePlatform::putLink(const Bytes& path, const Bytes& target) {
  addDirectory(parentOf(absolute(path)));
  // The target is kept as given. A relative one is read from the link's own directory when the
  // link is followed.
  links_[absolute(path)] = target;
}

void FakePlatform::putHardLink(const Bytes& path, const Bytes& existing) {
  addDirectory(parentOf(absolute(path)));
  // Both names hold the same content object, so they share one identity, and bytes appended
  // through one show under the other. The existing name must be a file, or at() throws.
  files_[absolute(path)] = files_.at(absolute(existing));
}

// Takes directories too: a directory listed here refuses new files in directoryTakesFiles() and
// makeScratch().
void FakePlatform::setReadOnly(const Bytes& path) { readOnly_.push_back(absolute(path)); }

void FakePlatform::setFixed(const Bytes& path) { fixed_.push_back(absolute(path)); }

// For the tests' own looks: it goes through neither enter() nor step(), so looking changes no
// count and meets no fault. Names must match exactly in case, unlike in resolve().
std::optional<Bytes> FakePlatform::file(const Bytes& path) const {
  Bytes full = absolute(path);
  // The limit of 32 hops ends a loop of links, which then finds no file.
  for (int hops = 0; hops < 32 && links_.count(full) != 0; ++hops) {
    const Bytes& target = links_.at(full);
    full = normalized(target.starts_with('/') ? target : parentOf(full) + "/" + target);
  }
  const auto found = files_.find(full);
  if (found == files_.end()) return std::nullopt;
  return *found->second;
}

std::map<Bytes, Bytes> FakePlatform::snapshot() const {
  std::map<Bytes, Bytes> files;
  for (const auto& [path, content] : files_) files[path] = *content;
  return files;
}

// The world as a new run would find it: files, links, owners, flags and clock carry over, while
// held locks, injected faults and the call log do not.
FakePlatform FakePlatform::restarted(const Bytes& home) const {
  FakePlatform fresh(home);
  for (const Bytes& directory : directories_) fresh.addDirectory(directory);
  // The bytes are copied, so writes in the new world leave the old one as it was.
  for (const auto& [path, content] : files_) fresh.files_[path] = std::make_shared<Bytes>(*content);
  fresh.specials_ = specials_;
  fresh.links_ = links_;
  fresh.written_ = written_;
  fresh.clockTicks_ = clockTicks_;
  fresh.readOnly_ = readOnly_;
  fresh.fixed_ = fixed_;
  fresh.owners_ = owners_;
  fresh.runUser_ = runUser_;
  fresh.clock_ = clock_;
  return fresh;
}

bool FakePlatform::isDirectory(const Bytes& path) const {
  const Bytes full = absolute(path);
  return std::find(directories_.begin(), directories_.end(), full) != directories_.end();
}

// Lists files, special files and links lying directly in the directory; subdirectories are left
// out. Sorting makes the order independent of which map a name came from.
std::vector<Bytes> FakePlatform::filesIn(const Bytes& directory) const {
  const Bytes full = absolute(directory);
  std::vector<Bytes> names;
  for (const auto& [path, content] : files_)
    if (parentOf(path) == full) names.push_back(baseName(path));
  for (const auto& [path, special] : specials_)
    if (parentOf(path) == full) names.push_back(baseName(path));
  for (const auto& [path, target] : links_)
    if (parentOf(path) == full) names.push_back(baseName(path));
  std::sort(names.begin(), names.end());
  return names;
}

Bytes FakePlatform::absolute(const Bytes& path) const {
  return normalized(path.starts_with('/') ? path : current_ + "/" + path);
}

bool FakePlatform::exists(const Bytes& full) const {
  return files_.count(full) != 0 || specials_.count(full) != 0 || links_.count(full) != 0 || isDirectory(full);
}

// Finds the name a path really means: at each hop an exact name wins, else one that differs only
// in case and is not foreign, and then a link is followed if asked. At most 32 hops, so a loop of
// links ends. `foreign` may be null.
Bytes FakePlatform::resolve(const Bytes& path, bool follow, bool* foreign) const {
  Bytes full = absolute(path);
  bool throughLink = false;
  bool trusted = true;
  // Root's names count as the run's own, as root could change them anyway.
  auto ours = [&](const Bytes& name) { return ownerOf(name) == runUser_ || ownerOf(name) == 0; };
  for (int hops = 0; hops < 32; ++hops) {
    if (!exists(full)) {
      // With /bbs/B absent and /bbs/b there, full becomes /bbs/b. The names come sorted, so the
      // first match is the same on each run.
      for (const Bytes& name : filesIn(parentOf(full)))
        if (lowerCase(name) == lowerCase(baseName(full)) && !isForeign(parentOf(full) + "/" + name)) {
          full = parentOf(full) + "/" + name;
          break;
        }
    }
    const auto link = links_.find(full);
    if (!follow || link == links_.end()) break;
    throughLink = true;
    // Judges the owner of the link itself, so it must come before full moves on to the target.
    trusted = trusted && ours(full);
    full = normalized(link->second.starts_with('/') ? link->second : parentOf(full) + "/" + link->second);
  }
  // Only a path that went through a link can be foreign here. One link of another user is enough,
  // and so is a file at the end that is neither the run's nor root's; a link to nothing is judged
  // by its links alone.
  if (foreign) *foreign = throughLink && (!trusted || (exists(full) && !ours(full)));
  return full;
}

// A name without an owner set belongs to the run's user, whoever that is at the time of asking.
std::uint32_t FakePlatform::ownerOf(const Bytes& full) const {
  const auto owner = owners_.find(full);
  return owner == owners_.end() ? runUser_ : owner->second;
}

// The directory's owner is accepted as well: with run user 1000, a file of 1001 is foreign in a
// directory of 1000 but not in one of 1001.
bool FakePlatform::isForeign(const Bytes& full) const {
  const std::uint32_t owner = ownerOf(full);
  return owner != runUser_ && owner != 0 && owner != ownerOf(parentOf(full));
}

// Faults.

void FakePlatform::failCall(int call, int number) {
  // Compared with the count after it is raised, so 1 means the first call since the platform was
  // made, not since this was set.
  failAt_ = call;
  failNumber_ = number;
}

void FakePlatform::failEvery(Call call, const Bytes& nameContains, int number, const Bytes& system) {
  // Rules stay in force for each matching call, while failCall() hits a single one.
  rules_.push_back(Rule{call, nameContains, number, system});
}

// The given number of calls goes through and the next one crashes: 0 stops the first call, and a
// negative number means no crash.
void FakePlatform::crashAfter(int calls) { crashAfter_ = calls; }

void FakePlatform::exchange(const Bytes& one, const Bytes& other) {
  const Bytes a = absolute(one);
  const Bytes b = absolute(other);
  // Both entries are taken out before either goes back, so neither insertion meets the other's
  // key. Moving map nodes keeps the content objects, so identities travel with the files. If just
  // one name has an entry, it moves over and leaves the other name without one.
  auto swapIn = [&](auto& names) {
    auto first = names.extract(a);
    auto second = names.extract(b);
    if (first) {
      first.key() = b;
      names.insert(std::move(first));
    }
    if (second) {
      second.key() = a;
      names.insert(std::move(second));
    }
  };
  swapIn(links_);
  swapIn(files_);
  swapIn(owners_);
  swapIn(written_);
}

void FakePlatform::step() {
  // Runs the set change once, just before the step whose count from 0 equals changeAfter_.
  // Emptying change_ first keeps a change that itself calls the platform from starting again.
  if (steps_++ == changeAfter_ && change_) std::exchange(change_, nullptr)();
}

// The call is counted and logged before it can fail, so the log shows failed calls too. A crash
// comes before a numbered failure, and that before the rules.
void FakePlatform::enter(Call call, const Bytes& name) {
  step();
  ++calls_;
  callLog_.push_back(callName(call) + " " + name);
  callKinds_.push_back(call);
  // Once crashed, each later call that comes here throws as well, so code that catches the crash
  // cannot carry on working.
  if (crashed_ || (crashAfter_ >= 0 && calls_ > crashAfter_)) {
    crashed_ = true;
    throw Crash{};
  }
  const std::string where = callName(call) + " " + name;
  if (calls_ == failAt_) throw Failure(failNumber_, where);
  for (const Rule& rule : rules_)
    if (rule.call == call && name.find(rule.nameContains) != Bytes::npos)
      throw Failure(rule.number, where, "", rule.system);
}

void FakePlatform::refuseForAMoment(Call call, int times, int number) { momentary_[call] = {times, number}; }

// Counts down the refusals set for this kind of call: with times 2 the first two tries are refused
// and the third goes through. Kind::Moment tells the caller that another try may succeed.
void FakePlatform::refuseIfSet(Call call, const Bytes& name) {
  const auto found = momentary_.find(call);
  if (found == momentary_.end() || found->second.first == 0) return;
  --found->second.first;
  throw Refusal(Refusal::Kind::Moment, Failure(found->second.second, callName(call) + " " + name));
}

// A file open for reading: it reads the bytes the file had when it was opened.
class FakeReadFile final : public ReadFile {
 public:
  FakeReadFile(FakePlatform& platform, Bytes path, FakePlatform::Content content)
      : platform_(&platform), path_(std::move(path)), content_(std::move(content)) {
    ++platform_->open_;
  }
  // An exception leaving a destructor would end the program, and close() throws when a fault is
  // set for it.
  ~FakeReadFile() override {
    try {
      close();
    } catch (...) {  // a file given up is closed all the same
    }
  }
  std::size_t read(char* into, std::size_t size) override {
    try {
      platform_->enter(Call::Read, baseName(path_));
    } catch (const Failure&) {
      // Lets go without a Close call in the log; a later close() then finds nothing to do.
      letGo();  // a failed read closes the file
      throw;
    }
    if (!open_) throw Failure(failure::kDeviceIoError, "reading " + path_);
    // Gives short reads when a limit is set, so callers must read on until they get 0.
    if (platform_->readLimit_ != 0) size = std::min(size, platform_->readLimit_);
    // The inner min keeps the unsigned subtraction from wrapping if the content has shrunk: with
    // 10 bytes, position 8 and size 4 this gives 2; cut to 5 bytes it gives 0.
    const std::size_t got = std::min(size, content_->size() - std::min(position_, content_->size()));
    std::memcpy(into, content_->data() + position_, got);
    position_ += got;
    return got;
  }
  FileId identify() const override {
    // The address of the content object is the identity, in the same form idOf() uses, so an open
    // file compares equal to its name until the name gets other content.
    return open_ ? FileId{1, reinterpret_cast<std::uintptr_t>(content_.get()), true} : FileId{};
  }
  void close() override {
    if (!open_) return;
    // Before enter(), so a close that fails still leaves the file closed and the count of open
    // files right.
    letGo();
    platform_->enter(Call::Close, baseName(path_));
  }

 private:
  void letGo() {
    if (std::exchange(open_, false)) --platform_->open_;
  }
  FakePlatform* platform_;
  Bytes path_;
  FakePlatform::Content content_;
  std::size_t position_ = 0;
  bool open_ = true;
};

// A scratch file beside the file it `replaces`, or a device written in place
// (nothing it replaces).
class FakeReplacement final : public ReplacementFile {
 public:
  FakeReplacement(FakePlatform& platform, Bytes path, FakePlatform::Content content, Bytes replaces)
      : platform_(&platform), path_(std::move(path)), content_(std::move(content)), replaces_(std::move(replaces)) {
    ++platform_->open_;
  }
  ~FakeReplacement() override {
    // A file that finish() has closed is left alone; only one given up midway has its scratch file
    // taken away here.
    if (!std::exchange(open_, false)) return;
    --platform_->open_;
    discard();  // given up
    try {
      platform_->enter(Call::Close, baseName(path_));
    } catch (...) {  // closed all the same
    }
  }
  // Checks the room before touching the content, so a refused write leaves the bytes as they were.
  void write(std::string_view bytes) override {
    platform_->enter(Call::Write, baseName(path_));
    const Platform::Room room = platform_->roomIn(parentOf(path_));
    // The size is rounded up to whole blocks: 513 bytes in blocks of 512 take (513 + 511) / 512 =
    // 2 blocks, so 1024 bytes must be free. The file size limit is compared with the exact size
    // instead.
    const std::uint64_t size = position_ + bytes.size(), blocks = (size + room.blockSize - 1) / room.blockSize;
    if ((room.freeBytes && blocks * room.blockSize > *room.freeBytes) || (room.fileSizeLimit && size > *room.fileSizeLimit))
      throw Failure(failure::kDiskFull, "writing " + path_);
    if (content_->size() < position_ + bytes.size()) content_->resize(position_ + bytes.size());
    content_->replace(position_, bytes.size(), bytes);
    position_ += bytes.size();
  }

 protected:
  // Tells whether a rename is still to come: a device written in place has none. The file counts
  // as closed even if the commit call then fails.
  bool finish(bool) override {
    if (std::exchange(open_, false)) --platform_->open_;
    // Logged under the final name, not the scratch name, so faults aimed at the file being
    // replaced hit here.
    platform_->enter(Call::CommitReplacement, baseName(replaces_.empty() ? path_ : replaces_));
    return !replaces_.empty();
  }
  void renameIn(bool, bool replaceExisting) override {
    // Comes before any change, so after a momentary refusal the scratch file is still there for
    // another try.
    platform_->refuseIfSet(Call::CommitReplacement, baseName(replaces_));
    if (!replaceExisting && platform_->exists(replaces_)) throw Failure(failure::kAccessError, "replacing " + replaces_);
    // Moves the content object itself: the file takes on the scratch file's identity, while a
    // reader opened earlier keeps the old content.
    platform_->files_[replaces_] = platform_->files_[path_];
    platform_->files_.erase(path_);
    platform_->written_[replaces_] = ++platform_->clockTicks_;
  }
  // Recorded with the directory's whole path; never fails, but a crash stops it.
  void syncDirectory() override {
    try {
      platform_->enter(Call::SyncDirectory, parentOf(replaces_));
    } catch (const Failure&) {  // the file is in place all the same
    }
  }
  void discard() override {
    // A device has no scratch file, and its path must not be erased.
    if (!replaces_.empty()) platform_->files_.erase(path_);
  }

 private:
  FakePlatform* platform_;
  Bytes path_;
  FakePlatform::Content content_;
  Bytes replaces_;
  std::size_t position_ = 0;
  bool open_ = true;
};

// Files.

std::unique_ptr<ReadFile> FakePlatform::openReadOnce(const Bytes& path) {
  enter(Call::OpenRead, baseName(absolute(path)));
  refuseIfSet(Call::OpenRead, baseName(absolute(path)));
  const Bytes name = absolute(path);  // failures name the whole path
  bool foreign = false;
  const Bytes full = resolve(path, true, &foreign);
  // Checked before the file is looked for, so a foreign link to nothing is an access error and not
  // a file not found.
  if (foreign || isDirectory(full) || specials_.count(full) != 0) throw Failure(failure::kAccessError, "opening " + name);
  if (!isDirectory(parentOf(full))) throw Failure(failure::kPathNotFound, "opening " + name);
  const auto found = files_.find(full);
  if (found == files_.end()) throw Failure(failure::kFileNotFound, "opening " + name);
  return std::make_unique<FakeReadFile>(*this, full, found->second);
}

// Looks at the exact name itself and follows no link: leadsTo gives one hop as an absolute path,
// and walking the chain is left to the caller. If nothing is there, the kind keeps its default.
Platform::Status FakePlatform::statusOf(const Bytes& path) {
  using Kind = Status::Kind;
  const Bytes full = absolute(path);
  enter(Call::Status, baseName(full));
  Status status;
  status.fixed = std::find(fixed_.begin(), fixed_.end(), full) != fixed_.end();
  status.mode = std::find(readOnly_.begin(), readOnly_.end(), full) != readOnly_.end() ? 0444 : 0666;
  status.owner = ownerOf(full);
  const auto special = specials_.find(full);
  if (isDirectory(full)) {
    status.kind = Kind::Directory;
  } else if (const auto link = links_.find(full); link != links_.end()) {
    status.kind = Kind::Link;
    status.leadsTo = normalized(link->second.starts_with('/') ? link->second : parentOf(full) + "/" + link->second);
  } else if (special != specials_.end()) {
    status.kind = special->second == Special::Device ? Kind::Device : Kind::Other;
  } else if (files_.count(full) != 0) {
    status.kind = Kind::Regular;
    status.id = idOf(full);
  }
  return status;
}

// Returns its refusals and does not throw them, though a fault set for the probe still throws from
// enter(). The directory comes from `path`, while `name` serves the log and the message.
std::optional<Failure> FakePlatform::directoryTakesFiles(const Bytes& path, Op op, const Bytes& name) {
  enter(Call::ProbeReplacement, baseName(name));
  const Bytes directory = parentOf(absolute(path));
  if (!isDirectory(directory)) return Failure(failure::kPathNotFound, verb(op) + name);
  if (std::find(readOnly_.begin(), readOnly_.end(), directory) != readOnly_.end())
    return Failure(failure::kAccessError, verb(op) + name);
  return std::nullopt;
}

std::unique_ptr<ReplacementFile> FakePlatform::makeScratch(const ReplaceTarget& target) {
  enter(Call::CreateReplacement, baseName(absolute(target.path)));
  const Bytes name = absolute(target.path);
  // The target's own refusal comes first, so a file that may not be replaced leaves no scratch
  // file behind.
  if (const std::optional<Failure> refused = target.refusal()) throw *refused;
  // A device is written directly: its buffer is not entered in files_, and the empty last argument
  // marks that there is nothing to rename.
  if (target.inPlace()) return std::make_unique<FakeReplacement>(*this, absolute(target.file), std::make_shared<Bytes>(), "");
  refuseIfSet(Call::CreateReplacement, baseName(name));
  const Bytes scratch = absolute(target.scratch);
  if (!isDirectory(parentOf(scratch))) throw Failure(failure::kPathNotFound, "replacing " + name);
  if (std::find(readOnly_.begin(), readOnly_.end(), parentOf(scratch)) != readOnly_.end())
    throw Failure(failure::kAccessError, "replacing " + name);
  // Made anew: anything at its name (an earlier run's) is in the way.
  if (exists(scratch)) throw Refusal(Refusal::Kind::Taken, Failure(failure::kAccessError, "replacing " + name));
  // Entered in files_ at once and shared with the writer, so the bytes written so far can be seen
  // under the scratch name.
  files_[scratch] = std::make_shared<Bytes>();
  return std::make_unique<FakeReplacement>(*this, scratch, files_[scratch], absolute(target.file));
}

std::optional<LocalTime> FakePlatform::lastWritten(const Bytes& path) {
  // Moves the step count without counting or logging a call, so a set change can strike here but a
  // fault cannot.
  step();
  const Bytes full = resolve(path, true);
  if (files_.count(full) == 0) return std::nullopt;
  const auto set = writtenAt_.find(full);
  // A file without a time of its own reports the fake's present clock.
  return set == writtenAt_.end() ? clock_ : set->second;
}

FileId FakePlatform::idOf(const Bytes& full) const {
  const auto file = files_.find(full);
  if (file == files_.end()) return FileId{};
  return FileId{1, reinterpret_cast<std::uintptr_t>(file->second.get()), true};
}

// Locks are held by name, and the identity is looked up at the time of asking: if the lock file's
// content object was exchanged since, the new one's identity is told.
std::vector<Platform::HeldLock> FakePlatform::heldLocks() {
  step();
  std::vector<HeldLock> held;
  for (const Bytes& lockFile : held_)
    held.push_back({idOf(lockFile), lockFile, std::find(lockless_.begin(), lockless_.end(), lockFile) != lockless_.end()});
  return held;
}

// The log, open for appending.
class FakeAppendFile final : public AppendFile {
 public:
  FakeAppendFile(FakePlatform& platform, Bytes path) : platform_(&platform), path_(std::move(path)) {}
  Status status() override {
    const bool regular = platform_->files_.count(path_) != 0;
    return Status{regular, platform_->idOf(path_)};
  }
  Written writeOnce(std::string_view bytes) override {
    platform_->enter(Call::Write, baseName(path_));
    // Found by name at each write, not kept from the opening; at() throws if no file is there.
    Bytes& content = *platform_->files_.at(path_);
    const std::size_t limit = platform_->appendLimit_;
    // With a limit of 4, writing 10 bytes appends 4 and returns 4 together with a disk-full
    // failure. It is returned and not thrown, so the caller learns how much went in and can cut it
    // back.
    if (limit == 0 || bytes.size() <= limit) {
      content.append(bytes);
      return Written{bytes.size(), std::nullopt};
    }
    content.append(bytes.substr(0, limit));
    return Written{limit, Failure(failure::kDiskFull, "writing " + path_)};
  }
  void cutBack(std::size_t bytes) override {
    Bytes& content = *platform_->files_.at(path_);
    // The min stops at an empty file: cutting 10 bytes from 4 leaves 0.
    content.resize(content.size() - std::min(bytes, content.size()));
  }

 private:
  FakePlatform* platform_;
  Bytes path_;
};

std::unique_ptr<AppendFile> FakePlatform::openToAppend(const Bytes& path) {
  const Bytes full = absolute(path);
  enter(Call::AppendToFile, baseName(full));
  refuseIfSet(Call::AppendToFile, baseName(full));
  if (!isDirectory(parentOf(full))) throw Failure(failure::kPathNotFound, "opening for appending " + full);
  if (links_.count(full) != 0) return nullptr;  // never followed
  if (!exists(full)) putFile(full, "");
  // A directory or special file at the name is opened as well; status() then reports it as not
  // regular, which callers must ask before writing.
  return std::make_unique<FakeAppendFile>(*this, full);
}

// With inDirectory it asks whether new files can be made there, as a counted probe; without it
// only the directory's existence is checked.
std::optional<Failure> FakePlatform::writeAccess(const Bytes& path, bool inDirectory, Op op, const Bytes& name) {
  if (inDirectory) return directoryTakesFiles(path, op, name);
  step();
  if (!isDirectory(parentOf(absolute(path)))) return Failure(failure::kPathNotFound, verb(op) + name);
  return std::nullopt;
}

bool FakePlatform::remove(const Bytes& path, bool ifThere) {
  const Bytes full = absolute(path);
  enter(Call::Remove, baseName(full));
  if (fixedByFlag(full)) throw Failure(failure::kAccessError, "deleting " + full);  // immutable
  // Takes the name from the first map that has it. A link goes itself and its target stays; a
  // directory is not removed and counts as not found.
  if (files_.erase(full) != 0 || specials_.erase(full) != 0 || links_.erase(full) != 0) return true;
  if (ifThere) return false;
  throw Failure(failure::kFileNotFound, "deleting " + full);
}

// The exact name is among the variants too. Foreign ones are marked and not left out, so the
// choice stays with the caller; names without a write tick, such as links, get 0.
std::vector<Platform::Variant> FakePlatform::caseVariants(const Bytes& directory, const Bytes& name) {
  step();
  std::vector<Variant> found;
  const Bytes full = directory.empty() ? current_ : absolute(directory);
  for (const Bytes& file : filesIn(full)) {
    if (lowerCase(file) != lowerCase(name)) continue;
    const auto written = written_.find(full + "/" + file);
    found.push_back(Variant{file, written == written_.end() ? 0 : written->second, isForeign(full + "/" + file)});
  }
  return found;
}

// Directories.

Bytes FakePlatform::currentDirectory() {
  enter(Call::CurrentDirectory, "");
  return current_;
}

Bytes FakePlatform::pathFrom(const Bytes& directory, const Bytes& path) {
  // An empty path stays empty and an absolute one stays as it is, so neither is joined to the
  // directory.
  return path.empty() || path.starts_with('/') ? path : directory + "/" + path;
}

Bytes FakePlatform::fileIn(const Bytes& directory, const Bytes& name) {
  // Adds no second slash: "/" and "B" give "/B", while "" or "." gives plain "B".
  return directory.empty() || directory == "." ? name : directory.ends_with('/') ? directory + name : directory + "/" + name;
}

void FakePlatform::findDirectory(const Bytes& path) {
  enter(Call::FindDirectory, path);
  // Refused by itself, because resolve() would turn an empty path into the current directory and
  // find it.
  if (path.empty()) throw Failure(failure::kPathNotFound, "changing directory to ''");
  if (!isDirectory(resolve(path, true))) throw Failure(failure::kPathNotFound, "changing directory to " + absolute(path));
}

// One run alone: a lock is always free, and taking it leaves the lock file.
void FakePlatform::makeLockFile(const Bytes& directory) {
  const Bytes lockFile = fileIn(absolute(directory), kLockFileName);
  // Leaves a lock file already there untouched, and makes nothing if the directory does not exist.
  if (isDirectory(absolute(directory)) && !exists(lockFile)) putFile(lockFile, "");
}

namespace {

// A lock file of the fake: its lock is as the state set for its directory says.
class FakeLockFile final : public Platform::LockFile {
 public:
  explicit FakeLockFile(std::optional<Files::LockState> state) : state_(state) {}
  // With no state set the lock is free and can be taken.
  Platform::LockTry tryLock() override {
    if (state_ == Files::LockState::Held) return Platform::LockTry::Held;
    if (state_ == Files::LockState::Unavailable) return Platform::LockTry::NoLocks;
    if (state_ == Files::LockState::Unusable) return Platform::LockTry::Unusable;
    return Platform::LockTry::Taken;
  }
  FileId identify() const override { return {}; }
  FileId lockedDirectory() const override { return {}; }

 private:
  std::optional<Files::LockState> state_;
};

}  // namespace

// Settles the cases in order: held already, a set failure to open, something unusable at the name,
// no lock file, and then opened. Only taking counts as a call, looks at the run's own locks and
// makes the lock file; a look changes no file.
Platform::LockOpening FakePlatform::openLockFile(const Bytes& path, bool toTake) {
  step();
  using State = LockOpening::State;
  if (toTake) enter(Call::LockDirectory, path);
  LockOpening opening;
  opening.directory = absolute(path);
  opening.lockFile = fileIn(absolute(path), kLockFileName);
  if (toTake && std::find(held_.begin(), held_.end(), opening.lockFile) != held_.end()) {
    opening.state = State::HeldAlready;
    return opening;
  }
  if (const auto failing = lockOpenFailures_.find(absolute(path)); failing != lockOpenFailures_.end()) {
    opening.state = State::Failed;
    opening.failure = Failure(failing->second.first, "locking " + opening.lockFile, opening.lockFile,
                              failing->second.second);
    return opening;
  }
  const auto found = lockStates_.find(absolute(path));
  const std::optional<Files::LockState> state =
      found == lockStates_.end() ? std::nullopt : std::optional<Files::LockState>(found->second);
  // A directory, link or special file at the lock file's name cannot serve as a lock file.
  if ((exists(opening.lockFile) && files_.count(opening.lockFile) == 0) || state == Files::LockState::Unusable) {
    opening.state = State::Unusable;
    return opening;
  }
  if (toTake) makeLockFile(path);
  // Another node's lock, or a file system without locks, as set: met on a look at
  // the lock also where it has no lock file yet.
  const bool set = !toTake && (state == Files::LockState::Held || state == Files::LockState::Unavailable);
  // Reached when taking as well, if the directory is not there and makeLockFile() made nothing.
  if (!exists(opening.lockFile) && !set) {
    opening.state = State::Missing;
    return opening;
  }
  opening.state = State::Opened;
  opening.file = std::make_unique<FakeLockFile>(state);
  return opening;
}

Platform::Identified FakePlatform::identify(const Bytes& path, Asking asking) {
  // Answers from what a test set as seen, without a call in the log or a chance to fail.
  if (asking == Asking::Seen) {
    const auto seen = seen_.find(absolute(path));
    return {.id = seen == seen_.end() ? FileId{} : seen->second};
  }
  try {
    enter(Call::Identify, baseName(absolute(path)));
  } catch (const Failure& failure) {  // the system's want: told, never thrown
    return {.failure = failure};
  }
  // Counts only the requests that got past enter(); a failed one is not included.
  ++identifications_;
  return {.id = idOf(resolve(path, true))};
}

void FakePlatform::holdLock(LockOpening opening, bool lockless) {
  // The name held here is what openLockFile() finds when the same run tries to take the lock
  // again. A lockless one goes on both lists, so heldLocks() can mark it.
  held_.push_back(opening.lockFile);
  if (lockless) lockless_.push_back(opening.lockFile);
}

}  // namespace wirpel::testing
