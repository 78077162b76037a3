#include "platform/file.h"

#include <utility>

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

File File::openRead(Platform& platform, const Bytes& path) {
  return File(platform, platform.openRead(path));
}

File File::createReplacement(Platform& platform, const ReplaceTarget& target) {
  return File(platform, platform.createReplacement(target));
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

void File::commit(bool durable, bool replaceExisting) {
  Platform* platform = std::exchange(platform_, nullptr);
  platform->commitReplacement(std::exchange(handle_, -1), durable, replaceExisting);
}

ReplacementWriter::ReplacementWriter(Platform& platform, const ReplaceTarget& target)
    : file_(File::createReplacement(platform, target)) {
  buffer_.reserve(kBufferSize);
}

void ReplacementWriter::append(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize && !buffer_.empty()) {
    file_.write(buffer_);
    buffer_.clear();
  }
  if (bytes.size() >= kBufferSize) {
    file_.write(bytes);
  } else {
    buffer_.append(bytes);
  }
}

void ReplacementWriter::commit(bool durable, bool replaceExisting) {
  if (!buffer_.empty()) file_.write(buffer_);
  buffer_.clear();
  file_.commit(durable, replaceExisting);
}

void replaceWith(Platform& platform, const ReplaceTarget& target, std::string_view bytes, bool durable,
                 bool replaceExisting) {
  File file = File::createReplacement(platform, target);
  file.write(bytes);
  file.commit(durable, replaceExisting);
}

}  // namespace wirpel
