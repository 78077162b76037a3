#include "platform/file.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace wirpel {

File::File(File&& other) noexcept
    : platform_(std::exchange(other.platform_, nullptr)), handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    File old(std::move(*this));
    platform_ = std::exchange(other.platform_, nullptr);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() {
  try {
    close();
  } catch (...) {
    // Nothing is left to do with a file that is being given up.
  }
}

File File::openRead(Platform& platform, const Bytes& name) {
  return File(platform, platform.openRead(name));
}
File File::create(Platform& platform, const Bytes& name) {
  return File(platform, platform.create(name));
}
File File::openAppend(Platform& platform, const Bytes& name) {
  return File(platform, platform.openAppend(name));
}
File File::createReplacement(Platform& platform, const Bytes& name) {
  return File(platform, platform.createReplacement(name));
}

void File::write(std::string_view bytes) { platform_->write(handle_, bytes); }

std::size_t File::read(char* into, std::size_t size) {
  try {
    return platform_->read(handle_, into, size);
  } catch (const Failure&) {
    platform_ = nullptr;  // a failed read has closed the file
    throw;
  }
}

std::size_t File::readAt(std::uint64_t offset, char* into, std::size_t size) {
  return platform_->readAt(handle_, offset, into, size);
}

void File::close() {
  if (!isOpen()) return;
  Platform* platform = std::exchange(platform_, nullptr);
  platform->close(std::exchange(handle_, -1));
}

void File::commit(bool replaceExisting) {
  Platform* platform = std::exchange(platform_, nullptr);
  platform->commitReplacement(std::exchange(handle_, -1), replaceExisting);
}

void appendToFile(Platform& platform, const Bytes& name, std::string_view bytes) {
  File file = File::openAppend(platform, name);
  file.write(bytes);
  file.close();
}

void appendInOneStep(Platform& platform, const Bytes& name, std::string_view bytes) {
  constexpr std::size_t kTail = 128;  // where a 0x1A ends what is kept
  File fresh = File::createReplacement(platform, name);
  File old;
  try {
    old = File::openRead(platform, name);
  } catch (const Failure& failure) {
    if (failure.number() != failure::kFileNotFound) throw;
  }
  const bool found = old.isOpen();
  Bytes tail;
  std::vector<char> chunk(found ? 64 * 1024 : 0);
  while (const std::size_t got = found ? old.read(chunk.data(), chunk.size()) : 0) {
    tail.append(chunk.data(), got);
    if (tail.size() > kTail) {
      fresh.write(std::string_view(tail).substr(0, tail.size() - kTail));
      tail.erase(0, tail.size() - kTail);
    }
  }
  old.close();
  tail.resize(std::min(tail.size(), tail.find('\x1a')));
  fresh.write(tail + Bytes(bytes));
  fresh.commit(found);  // a file that was not found is never replaced, should it be there after all
}

void writeFileIfMissing(Platform& platform, const Bytes& name, std::string_view bytes) {
  File file = File::createReplacement(platform, name);
  file.write(bytes);
  file.commit(false);
}

}  // namespace wirpel
