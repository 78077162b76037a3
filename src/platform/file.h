#pragma once

#include <string_view>

#include "platform/platform.h"

namespace wirpel {

// An open file that closes itself. Closing a file that is not open does nothing;
// a file still open when it goes out of scope is closed quietly (a replacement
// that was never committed is thrown away).
class File {
 public:
  File() = default;
  File(Platform& platform, FileHandle handle) : platform_(&platform), handle_(handle) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  static File openRead(Platform& platform, const Bytes& path);
  // The scratch file of a replacement (Platform::createReplacement).
  static File createReplacement(Platform& platform, const ReplaceTarget& target);

  bool isOpen() const { return platform_ != nullptr; }
  void write(std::string_view bytes);
  std::size_t read(char* into, std::size_t size);
  std::size_t readAt(std::uint64_t offset, char* into, std::size_t size);
  FileId identify() const { return platform_->identify(handle_); }
  void close();
  // Renames a replacement in place of its file (Platform::commitReplacement).
  void commit(bool durable, bool replaceExisting = true);

 private:
  Platform* platform_ = nullptr;
  FileHandle handle_ = -1;
};

// A replacement written through a large buffer: the bytes go to the scratch file a
// buffer at a time, and the file is renamed in only when every byte was written.
// A failed write throws; the scratch file goes when the writer does, uncommitted.
class ReplacementWriter {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  ReplacementWriter(Platform& platform, const ReplaceTarget& target);
  void append(std::string_view bytes);
  // Writes what is left, then renames the file in.
  void commit(bool durable, bool replaceExisting = true);

 private:
  File file_;
  Bytes buffer_;
};

// Makes the file of `target` anew holding exactly the bytes, whole or not at all.
void replaceWith(Platform& platform, const ReplaceTarget& target, std::string_view bytes, bool durable,
                 bool replaceExisting = true);

}  // namespace wirpel
