#pragma once

#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace wirpel {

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
  std::unique_ptr<ReplacementFile> file_;
  Bytes buffer_;
};

// Makes the file of `target` anew holding exactly the bytes, whole or not at all.
void replaceWith(Platform& platform, const ReplaceTarget& target, std::string_view bytes, bool durable,
                 bool replaceExisting = true);

}  // namespace wirpel
