#pragma once

#include "platform/files.h"

namespace wirpel::testing {

// Replaces (or makes) a file in one step by one holding exactly the bytes.
inline void replaceFile(Platform& platform, const Bytes& path, std::string_view bytes, bool durable = false) {
  Files(platform).replaceWith(Files(platform).examine(path), bytes, durable);
}

// The bytes of a file, read through the platform.
inline Bytes readFile(Platform& platform, const Bytes& path) {
  const std::unique_ptr<ReadFile> file = Files(platform).openRead(path);
  Bytes bytes;
  char chunk[4096];
  while (const std::size_t got = file->read(chunk, sizeof chunk)) bytes.append(chunk, got);
  return bytes;
}

}  // namespace wirpel::testing
