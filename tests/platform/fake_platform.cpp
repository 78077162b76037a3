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
    case Call::Create: return "create";
    case Call::OpenAppend: return "openAppend";
    case Call::CreateReplacement: return "createReplacement";
    case Call::CommitReplacement: return "commitReplacement";
    case Call::CreateScratch: return "createScratch";
    case Call::PutInPlace: return "putInPlace";
    case Call::Read: return "read";
    case Call::ReadAt: return "readAt";
    case Call::Write: return "write";
    case Call::Close: return "close";
    case Call::Remove: return "remove";
    case Call::CurrentDirectory: return "currentDirectory";
    case Call::ChangeDirectory: return "changeDirectory";
    case Call::SelectDrive: return "selectDrive";
    case Call::LockDirectoryOf: return "lockDirectoryOf";
    case Call::LockDirectory: return "lockDirectory";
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
}

void FakePlatform::putFifo(const Bytes& path) {
  addDirectory(parentOf(absolute(path)));
  specials_[absolute(path)] = Special::Fifo;
}

void FakePlatform::putDevice(const Bytes& path) {
  addDirectory(parentOf(absolute(path)));
  specials_[absolute(path)] = Special::Device;
}

void FakePlatform::setReadOnly(const Bytes& path) { readOnly_.push_back(absolute(path)); }

std::optional<Bytes> FakePlatform::file(const Bytes& path) const {
  const auto found = files_.find(absolute(path));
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
  fresh.readOnly_ = readOnly_;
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
  std::sort(names.begin(), names.end());
  return names;
}

Bytes FakePlatform::absolute(const Bytes& path) const {
  return normalized(path.starts_with('/') ? path : current_ + "/" + path);
}

Bytes FakePlatform::resolve(const Bytes& name) const {
  const Bytes exact = absolute(name);
  if (name.find('/') != Bytes::npos || files_.count(exact) != 0 || specials_.count(exact) != 0 ||
      isDirectory(exact))
    return exact;
  for (const auto& [path, content] : files_)
    if (parentOf(path) == current_ && lowerCase(baseName(path)) == lowerCase(name)) return path;
  return exact;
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

FileHandle FakePlatform::openRead(const Bytes& name) {
  enter(Call::OpenRead, name);
  const Bytes path = resolve(name);
  if (isDirectory(path) || specials_.count(path) != 0) throw Failure(failure::kAccessError, "opening " + name);
  if (!isDirectory(parentOf(path))) throw Failure(failure::kPathNotFound, "opening " + name);
  const auto found = files_.find(path);
  if (found == files_.end()) throw Failure(failure::kFileNotFound, "opening " + name);
  return remember(OpenFile{path, found->second, 0, false, {}});
}

FileHandle FakePlatform::openWritable(Call call, const Bytes& name, bool truncate, bool appending) {
  enter(call, name);
  const Bytes path = resolve(name);
  const auto special = specials_.find(path);
  if (isDirectory(path) || (special != specials_.end() && special->second == Special::Fifo) ||
      std::find(readOnly_.begin(), readOnly_.end(), path) != readOnly_.end())
    throw Failure(failure::kAccessError, "opening " + name);
  if (!isDirectory(parentOf(path))) throw Failure(failure::kPathNotFound, "opening " + name);
  if (special != specials_.end()) return remember(OpenFile{path, std::make_shared<Bytes>(), 0, true, {}});
  Content& content = files_[path];
  if (!content) content = std::make_shared<Bytes>();
  if (truncate) content->clear();
  if (appending) {
    const std::size_t tail = content->size() > 128 ? content->size() - 128 : 0;
    const std::size_t mark = content->find('\x1a', tail);
    if (mark != Bytes::npos) content->resize(mark);
  }
  return remember(OpenFile{path, content, 0, appending, {}});
}

FileHandle FakePlatform::create(const Bytes& name) {
  return openWritable(Call::Create, name, true, false);
}

FileHandle FakePlatform::openAppend(const Bytes& name) {
  return openWritable(Call::OpenAppend, name, false, true);
}

Bytes FakePlatform::replacementTarget(const Bytes& name) const {
  const Bytes target = resolve(name);
  const auto special = specials_.find(target);
  if (isDirectory(target) || (special != specials_.end() && special->second == Special::Fifo) ||
      std::find(readOnly_.begin(), readOnly_.end(), target) != readOnly_.end())
    throw Failure(failure::kAccessError, "replacing " + name);
  if (!isDirectory(parentOf(target))) throw Failure(failure::kPathNotFound, "replacing " + name);
  return target;
}

FileHandle FakePlatform::createReplacement(const Bytes& name) {
  enter(Call::CreateReplacement, name);
  const Bytes target = replacementTarget(name);
  if (specials_.count(target) != 0) return remember(OpenFile{target, std::make_shared<Bytes>(), 0, true, {}});
  const Bytes scratch = target + ".tmp";
  specials_.erase(scratch);
  files_[scratch] = std::make_shared<Bytes>();
  return remember(OpenFile{scratch, files_[scratch], 0, false, target});
}

void FakePlatform::commitReplacement(FileHandle replacement, bool replaceExisting) {
  const OpenFile file = handle(replacement);
  open_.erase(replacement);
  try {
    enter(Call::CommitReplacement, baseName(file.replaces.empty() ? file.path : file.replaces));
    if (file.replaces.empty()) return;  // written in place
    if (!replaceExisting && files_.count(file.replaces) != 0)
      throw Failure(failure::kAccessError, "creating " + baseName(file.replaces));
  } catch (const Failure&) {
    if (!file.replaces.empty()) files_.erase(file.path);
    throw;
  }
  files_[file.replaces] = files_[file.path];
  files_.erase(file.path);
}

ScratchFile FakePlatform::createScratch(const Bytes& name) {
  enter(Call::CreateScratch, name);
  const Bytes target = replacementTarget(name);
  if (specials_.count(target) != 0)
    return ScratchFile{remember(OpenFile{target, std::make_shared<Bytes>(), 0, true, {}}), target, target};
  const Bytes scratch = target + ".tmp";
  if (isDirectory(scratch)) throw Failure(failure::kAccessError, "replacing " + name);
  specials_.erase(scratch);
  files_[scratch] = std::make_shared<Bytes>();
  return ScratchFile{remember(OpenFile{scratch, files_[scratch], 0, false, {}}), scratch, target};
}

void FakePlatform::putInPlace(const ScratchFile& scratch) {
  try {
    enter(Call::PutInPlace, baseName(scratch.replaces));
  } catch (const Failure&) {
    if (!scratch.inPlace()) files_.erase(absolute(scratch.name));
    throw;
  }
  if (scratch.inPlace()) return;
  const Bytes from = absolute(scratch.name);
  files_[absolute(scratch.replaces)] = files_[from];
  files_.erase(from);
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

void FakePlatform::write(FileHandle file, std::string_view bytes) {
  enter(Call::Write, nameOf(file));
  OpenFile& open = handle(file);
  if (open.appending) open.position = open.content->size();
  if (open.content->size() < open.position + bytes.size()) open.content->resize(open.position + bytes.size());
  open.content->replace(open.position, bytes.size(), bytes);
  open.position += bytes.size();
}

void FakePlatform::close(FileHandle file) {
  const OpenFile open = handle(file);
  open_.erase(file);
  if (!open.replaces.empty()) files_.erase(open.path);  // a replacement given up
  enter(Call::Close, baseName(open.path));
}

void FakePlatform::remove(const Bytes& name) {
  enter(Call::Remove, name);
  const Bytes path = resolve(name);
  if (files_.erase(path) == 0) throw Failure(failure::kFileNotFound, "deleting " + name);
}

bool FakePlatform::writable(const Bytes& name) {
  try {
    return !replacementTarget(name).empty();
  } catch (const Failure&) {
    return false;
  }
}

std::vector<Bytes> FakePlatform::caseVariants(const Bytes& name) {
  std::vector<Bytes> found;
  for (const Bytes& file : filesIn(current_))
    if (lowerCase(file) == lowerCase(name)) found.push_back(file);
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

void FakePlatform::changeDirectory(const Bytes& path) {
  enter(Call::ChangeDirectory, path);
  if (path.empty() || !isDirectory(path))
    throw Failure(failure::kPathNotFound, "changing directory to " + path);
  current_ = absolute(path);
}

void FakePlatform::selectDrive(const Bytes& driveCommand) {
  enter(Call::SelectDrive, driveCommand);
  driveSelections_.push_back(driveCommand);
}

void FakePlatform::lockDirectoryOf(const Bytes& name, int) { enter(Call::LockDirectoryOf, name); }

void FakePlatform::lockDirectory(const Bytes& path, int) { enter(Call::LockDirectory, path); }

}  // namespace wirpel::testing
