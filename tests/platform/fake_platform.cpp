#include "platform/fake_platform.h"

#include <algorithm>
#include <cstring>

namespace wirpel::testing {
namespace {

Bytes parentOf(const Bytes& path) {
  const auto slash = path.rfind('/');
  return slash == 0 ? Bytes("/") : path.substr(0, slash);
}

Bytes baseName(const Bytes& path) { return path.substr(path.rfind('/') + 1); }

Bytes lowerCase(Bytes text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Collapses ".", ".." and repeated slashes of an absolute path.
Bytes normalized(const Bytes& path) {
  std::vector<Bytes> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == Bytes::npos) end = path.size();
    const Bytes part = path.substr(start, end - start);
    if (part == "..") {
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

std::string callName(Call call) {
  switch (call) {
    case Call::OpenRead: return "openRead";
    case Call::Read: return "read";
    case Call::ReadAt: return "readAt";
    case Call::Status: return "status";
    case Call::ProbeReplacement: return "probeReplacement";
    case Call::CreateReplacement: return "createReplacement";
    case Call::Write: return "write";
    case Call::CommitReplacement: return "commitReplacement";
    case Call::Close: return "close";
    case Call::Remove: return "remove";
    case Call::CurrentDirectory: return "currentDirectory";
    case Call::FindDirectory: return "findDirectory";
    case Call::LockDirectory: return "lockDirectory";
    case Call::AppendToFile: return "appendToFile";
  }
  return "?";
}

// The console.

FakeConsole::FakeConsole() : cells_(kRows, std::vector<Cell>(kColumns)) {}

void FakeConsole::clear() {
  for (auto& row : cells_) std::fill(row.begin(), row.end(), Cell{' ', foreground_, background_});
  row_ = column_ = 1;
  ++clears_;
}

void FakeConsole::moveTo(int row, int column) {
  row_ = row;
  column_ = column;
}

void FakeConsole::setColour(int foreground, int background) {
  foreground_ = foreground;
  background_ = background;
}

void FakeConsole::write(std::string_view text) {
  written_ += text;
  currentLine_ += text;
  for (char glyph : text) {
    if (column_ > kColumns) {
      column_ = 1;
      ++row_;
    }
    if (row_ >= 1 && row_ <= kRows) cells_[row_ - 1][column_ - 1] = Cell{glyph, foreground_, background_};
    ++column_;
  }
}

void FakeConsole::newLine() {
  lines_.push_back(currentLine_);
  currentLine_.clear();
  ++row_;
  column_ = 1;
}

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
  addDirectory(current_);
}

void FakePlatform::addDirectory(const Bytes& path) {
  for (Bytes directory = absolute(path);; directory = parentOf(directory)) {
    if (!isDirectory(directory)) directories_.push_back(directory);
    if (directory == "/") break;
  }
}

void FakePlatform::putFile(const Bytes& path, const Bytes& bytes) {
  const Bytes full = absolute(path);
  addDirectory(parentOf(full));
  files_[full] = std::make_shared<Bytes>(bytes);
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
  links_[absolute(path)] = target;
}

void FakePlatform::putHardLink(const Bytes& path, const Bytes& existing) {
  addDirectory(parentOf(absolute(path)));
  files_[absolute(path)] = files_.at(absolute(existing));
}

void FakePlatform::setReadOnly(const Bytes& path) { readOnly_.push_back(absolute(path)); }

void FakePlatform::setFixed(const Bytes& path) { fixed_.push_back(absolute(path)); }

std::optional<Bytes> FakePlatform::file(const Bytes& path) const {
  Bytes full = absolute(path);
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

FakePlatform FakePlatform::restarted(const Bytes& home) const {
  FakePlatform fresh(home);
  for (const Bytes& directory : directories_) fresh.addDirectory(directory);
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

Bytes FakePlatform::resolve(const Bytes& path, bool follow) const {
  Bytes full = absolute(path);
  for (int hops = 0; hops < 32; ++hops) {
    if (!exists(full)) {
      for (const Bytes& name : filesIn(parentOf(full)))
        if (lowerCase(name) == lowerCase(baseName(full))) {
          full = parentOf(full) + "/" + name;
          break;
        }
    }
    const auto link = links_.find(full);
    if (!follow || link == links_.end()) return full;
    full = normalized(link->second.starts_with('/') ? link->second : parentOf(full) + "/" + link->second);
  }
  return full;
}

// Faults.

void FakePlatform::failCall(int call, int number) {
  failAt_ = call;
  failNumber_ = number;
}

void FakePlatform::failEvery(Call call, const Bytes& nameContains, int number) {
  rules_.push_back(Rule{call, nameContains, number});
}

void FakePlatform::crashAfter(int calls) { crashAfter_ = calls; }

void FakePlatform::enter(Call call, const Bytes& name) {
  ++calls_;
  callLog_.push_back(callName(call) + " " + name);
  callKinds_.push_back(call);
  if (crashed_ || (crashAfter_ >= 0 && calls_ > crashAfter_)) {
    crashed_ = true;
    throw Crash{};
  }
  const std::string where = callName(call) + " " + name;
  if (calls_ == failAt_) throw Failure(failNumber_, where);
  for (const Rule& rule : rules_)
    if (rule.call == call && name.find(rule.nameContains) != Bytes::npos)
      throw Failure(rule.number, where);
}

FakePlatform::OpenFile& FakePlatform::handle(FileHandle file) { return open_.at(file); }

Bytes FakePlatform::nameOf(FileHandle file) const {
  const auto found = open_.find(file);
  return found == open_.end() ? Bytes("?") : baseName(found->second.path);
}

FileHandle FakePlatform::remember(OpenFile file) {
  open_[nextHandle_] = std::move(file);
  return nextHandle_++;
}

// Files.

FileHandle FakePlatform::openRead(const Bytes& path) {
  enter(Call::OpenRead, baseName(absolute(path)));
  const Bytes name = absolute(path);  // failures name the whole path
  const Bytes full = resolve(path, true);
  if (isDirectory(full) || specials_.count(full) != 0) throw Failure(failure::kAccessError, "opening " + name);
  if (!isDirectory(parentOf(full))) throw Failure(failure::kPathNotFound, "opening " + name);
  const auto found = files_.find(full);
  if (found == files_.end()) throw Failure(failure::kFileNotFound, "opening " + name);
  return remember(OpenFile{full, found->second, 0, {}});
}

std::size_t FakePlatform::read(FileHandle file, char* into, std::size_t size) {
  try {
    enter(Call::Read, nameOf(file));
  } catch (const Failure&) {
    open_.erase(file);
    throw;
  }
  OpenFile& open = handle(file);
  if (readLimit_ != 0) size = std::min(size, readLimit_);
  const std::size_t got = std::min(size, open.content->size() - std::min(open.position, open.content->size()));
  std::memcpy(into, open.content->data() + open.position, got);
  open.position += got;
  return got;
}

std::size_t FakePlatform::readAt(FileHandle file, std::uint64_t offset, char* into, std::size_t size) {
  enter(Call::ReadAt, nameOf(file));
  const Bytes& content = *handle(file).content;
  if (offset >= content.size()) return 0;
  const std::size_t got = std::min<std::size_t>(size, content.size() - offset);
  std::memcpy(into, content.data() + offset, got);
  return got;
}

FileId FakePlatform::identify(FileHandle file) {
  const auto found = open_.find(file);
  if (found == open_.end()) return FileId{};
  return FileId{1, reinterpret_cast<std::uintptr_t>(found->second.content.get()), true};
}

Platform::Status FakePlatform::statusOf(const Bytes& path) {
  using Kind = Status::Kind;
  const Bytes full = absolute(path);
  enter(Call::Status, baseName(full));
  Status status;
  status.fixed = std::find(fixed_.begin(), fixed_.end(), full) != fixed_.end();
  status.mode = std::find(readOnly_.begin(), readOnly_.end(), full) != readOnly_.end() ? 0444 : 0666;
  const auto owner = owners_.find(full);
  status.owner = owner == owners_.end() ? runUser_ : owner->second;
  const auto special = specials_.find(full);
  if (isDirectory(full)) {
    status.kind = Kind::Directory;
  } else if (links_.count(full) != 0) {
    status.kind = Kind::Link;
  } else if (special != specials_.end()) {
    status.kind = special->second == Special::Device ? Kind::Device : Kind::Other;
  } else if (files_.count(full) != 0) {
    status.kind = Kind::Regular;
    status.id = idOf(full);
  }
  return status;
}

std::optional<Bytes> FakePlatform::readLink(const Bytes& path) {
  const Bytes full = absolute(path);
  const auto link = links_.find(full);
  if (link == links_.end()) return std::nullopt;
  return normalized(link->second.starts_with('/') ? link->second : parentOf(full) + "/" + link->second);
}

std::optional<Failure> FakePlatform::probeDirectoryOf(const Bytes& path, Op op, const Bytes& name) {
  enter(Call::ProbeReplacement, baseName(name));
  const Bytes directory = parentOf(absolute(path));
  if (!isDirectory(directory)) return Failure(failure::kPathNotFound, verb(op) + name);
  if (std::find(readOnly_.begin(), readOnly_.end(), directory) != readOnly_.end())
    return Failure(failure::kAccessError, verb(op) + name);
  return std::nullopt;
}

Platform::PathKind FakePlatform::kindOf(const Bytes& path) {
  const Bytes full = absolute(path);
  if (isDirectory(full)) return PathKind::Directory;
  if (links_.count(full) != 0) return PathKind::Link;
  if (specials_.count(full) != 0) return PathKind::Other;
  return exists(full) ? PathKind::File : PathKind::Missing;
}

FileHandle FakePlatform::createReplacement(const ReplaceTarget& target) {
  enter(Call::CreateReplacement, baseName(absolute(target.path)));
  const Bytes name = absolute(target.path);
  if (const std::optional<Failure> refused = target.refusal()) throw *refused;
  if (target.inPlace()) return remember(OpenFile{absolute(target.file), std::make_shared<Bytes>(), 0, {}});
  const Bytes scratch = absolute(target.scratch);
  if (!isDirectory(parentOf(scratch))) throw Failure(failure::kPathNotFound, "replacing " + name);
  if (isDirectory(scratch) || std::find(readOnly_.begin(), readOnly_.end(), parentOf(scratch)) != readOnly_.end())
    throw Failure(failure::kAccessError, "replacing " + name);
  specials_.erase(scratch);
  links_.erase(scratch);
  files_[scratch] = std::make_shared<Bytes>();
  return remember(OpenFile{scratch, files_[scratch], 0, absolute(target.file)});
}

void FakePlatform::write(FileHandle file, std::string_view bytes) {
  enter(Call::Write, nameOf(file));
  OpenFile& open = handle(file);
  if (open.content->size() < open.position + bytes.size()) open.content->resize(open.position + bytes.size());
  open.content->replace(open.position, bytes.size(), bytes);
  open.position += bytes.size();
}

void FakePlatform::commitReplacement(FileHandle replacement, bool, bool replaceExisting) {
  const OpenFile file = handle(replacement);
  open_.erase(replacement);
  try {
    enter(Call::CommitReplacement, baseName(file.replaces.empty() ? file.path : file.replaces));
    if (file.replaces.empty()) return;  // written in place
    if (!replaceExisting && exists(file.replaces))
      throw Failure(failure::kAccessError, "replacing " + file.replaces);
  } catch (const Failure&) {
    if (!file.replaces.empty()) files_.erase(file.path);
    throw;
  }
  files_[file.replaces] = files_[file.path];
  files_.erase(file.path);
  written_[file.replaces] = ++clockTicks_;
}

void FakePlatform::close(FileHandle file) {
  const OpenFile open = handle(file);
  open_.erase(file);
  if (!open.replaces.empty()) files_.erase(open.path);  // a replacement given up
  enter(Call::Close, baseName(open.path));
}

std::optional<LocalTime> FakePlatform::lastWritten(const Bytes& path) {
  const Bytes full = resolve(path, true);
  if (files_.count(full) == 0) return std::nullopt;
  const auto set = writtenAt_.find(full);
  return set == writtenAt_.end() ? clock_ : set->second;
}

FileId FakePlatform::idOf(const Bytes& full) const {
  const auto file = files_.find(full);
  if (file == files_.end()) return FileId{};
  return FileId{1, reinterpret_cast<std::uintptr_t>(file->second.get()), true};
}

std::vector<FileId> FakePlatform::heldLocks() {
  std::vector<FileId> ids;
  for (const Bytes& lockFile : held_) ids.push_back(idOf(lockFile));
  return ids;
}

std::optional<Failure> FakePlatform::logRefusal(const Bytes& path, const std::vector<Bytes>& runFiles) {
  const Bytes full = absolute(path);
  const Bytes where = "opening for appending " + full;
  if (!isDirectory(parentOf(full))) return Failure(failure::kPathNotFound, where);
  if (links_.count(full) != 0) return Failure(failure::kAccessError, where + " (a symbolic link)");
  if (isDirectory(full) || specials_.count(full) != 0) return Failure(failure::kAccessError, where + " (not a regular file)");
  const FileId id = idOf(full);
  if (!id.known) return std::nullopt;
  const std::vector<FileId> ids = identifyTogether(runFiles);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == id)
      return Failure(failure::kAccessError,
                     where + " (the same file as " + (i < runFiles.size() ? baseName(absolute(runFiles[i])) : Bytes(kLockFileName)) + ")");
  }
  return std::nullopt;
}

void FakePlatform::appendToFile(const Bytes& path, std::string_view bytes, const std::vector<Bytes>& runFiles) {
  const Bytes full = absolute(path);
  enter(Call::AppendToFile, baseName(full));
  if (const std::optional<Failure> refusal = logRefusal(path, runFiles)) throw *refusal;
  const auto found = files_.find(full);
  if (found == files_.end()) {
    putFile(full, Bytes(bytes));
  } else {
    found->second->append(bytes);
  }
}

std::optional<Failure> FakePlatform::probeWrite(const Bytes& path, Op op, const Bytes& name) {
  if (!isDirectory(parentOf(absolute(path)))) return Failure(failure::kPathNotFound, verb(op) + name);
  return std::nullopt;
}

void FakePlatform::remove(const Bytes& path) {
  const Bytes full = absolute(path);
  enter(Call::Remove, baseName(full));
  if (files_.erase(full) == 0 && specials_.erase(full) == 0 && links_.erase(full) == 0)
    throw Failure(failure::kFileNotFound, "deleting " + full);
}

std::vector<Platform::Variant> FakePlatform::caseVariants(const Bytes& directory, const Bytes& name) {
  std::vector<Variant> found;
  const Bytes full = directory.empty() ? current_ : absolute(directory);
  for (const Bytes& file : filesIn(full)) {
    if (lowerCase(file) != lowerCase(name)) continue;
    const auto written = written_.find(full + "/" + file);
    found.push_back(Variant{file, written == written_.end() ? 0 : written->second});
  }
  return found;
}

// Directories.

Bytes FakePlatform::currentDirectory() {
  enter(Call::CurrentDirectory, "");
  return current_;
}

Bytes FakePlatform::pathFrom(const Bytes& directory, const Bytes& path) {
  return path.empty() || path.starts_with('/') ? path : directory + "/" + path;
}

Bytes FakePlatform::fileIn(const Bytes& directory, const Bytes& name) {
  return directory.empty() || directory == "." ? name : directory.ends_with('/') ? directory + name : directory + "/" + name;
}

void FakePlatform::findDirectory(const Bytes& path) {
  enter(Call::FindDirectory, path);
  if (path.empty()) throw Failure(failure::kPathNotFound, "changing directory to ''");
  if (!isDirectory(resolve(path, true))) throw Failure(failure::kPathNotFound, "changing directory to " + absolute(path));
}

// One run alone: a lock is always free, and taking it leaves the lock file.
void FakePlatform::makeLockFile(const Bytes& directory) {
  const Bytes lockFile = fileIn(absolute(directory), kLockFileName);
  if (isDirectory(absolute(directory)) && !exists(lockFile)) putFile(lockFile, "");
}

namespace {

// A lock file of the fake: its lock is as the state set for its directory says.
class FakeLockFile final : public Platform::LockFile {
 public:
  explicit FakeLockFile(std::optional<Platform::LockState> state) : state_(state) {}
  Platform::LockTry tryLock() override {
    if (state_ == Platform::LockState::Held) return Platform::LockTry::Held;
    if (state_ == Platform::LockState::Unavailable) return Platform::LockTry::NoLocks;
    if (state_ == Platform::LockState::Unusable) return Platform::LockTry::Unusable;
    return Platform::LockTry::Taken;
  }

 private:
  std::optional<Platform::LockState> state_;
};

}  // namespace

Platform::LockOpening FakePlatform::openLockFile(const Bytes& path, bool toTake) {
  using State = LockOpening::State;
  if (toTake) enter(Call::LockDirectory, path);
  LockOpening opening;
  opening.directory = absolute(path);
  opening.lockFile = fileIn(absolute(path), kLockFileName);
  if (toTake && std::find(held_.begin(), held_.end(), opening.lockFile) != held_.end()) {
    opening.state = State::HeldAlready;
    return opening;
  }
  const auto found = lockStates_.find(absolute(path));
  const std::optional<LockState> state =
      found == lockStates_.end() ? std::nullopt : std::optional<LockState>(found->second);
  if ((exists(opening.lockFile) && files_.count(opening.lockFile) == 0) || state == LockState::Unusable) {
    opening.state = State::Unusable;
    return opening;
  }
  if (toTake) makeLockFile(path);
  // Another node's lock, or a file system without locks, as set: met on a look at
  // the lock also where it has no lock file yet.
  const bool set = !toTake && (state == LockState::Held || state == LockState::Unavailable);
  if (!exists(opening.lockFile) && !set) {
    opening.state = State::Missing;
    return opening;
  }
  opening.state = State::Opened;
  opening.file = std::make_unique<FakeLockFile>(state);
  return opening;
}

void FakePlatform::holdLock(LockOpening opening, bool lockless) {
  held_.push_back(opening.lockFile);
  if (lockless) lockless_.push_back(opening.lockFile);
}

}  // namespace wirpel::testing
