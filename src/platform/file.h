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

  static File openRead(Platform& platform, const Bytes& name);
  static File create(Platform& platform, const Bytes& name);
  static File openAppend(Platform& platform, const Bytes& name);
  static File createReplacement(Platform& platform, const Bytes& name);

  bool isOpen() const { return platform_ != nullptr; }
  void write(std::string_view bytes);
  std::size_t read(char* into, std::size_t size);
  std::size_t readAt(std::uint64_t offset, char* into, std::size_t size);
  void close();
  // Puts a replacement in place of its file (Platform::commitReplacement).
  void commit(bool replaceExisting = true);

 private:
  Platform* platform_ = nullptr;
  FileHandle handle_ = -1;
};

// Opens a file for appending, writes the bytes and closes it.
void appendToFile(Platform& platform, const Bytes& name, std::string_view bytes);
// Appends the bytes in one step: what the file holds (up to the first 0x1A within
// its last 128 bytes) and the bytes go to a replacement that takes its place, so a
// full disk or a crash never leaves part of them behind. A missing file is created.
void appendInOneStep(Platform& platform, const Bytes& name, std::string_view bytes);
// Makes a new file holding exactly the bytes, whole or not at all; a file already
// there is kept (75).
void writeFileIfMissing(Platform& platform, const Bytes& name, std::string_view bytes);

}  // namespace wirpel
