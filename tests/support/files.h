#pragma once

#include "platform/file.h"

namespace wirpel::testing {

// Creates (or empties) a file, writes the bytes and closes it.
inline void writeNewFile(Platform& platform, const Bytes& name, std::string_view bytes) {
  File file = File::create(platform, name);
  file.write(bytes);
  file.close();
}

// Replaces a file in one step by one holding exactly the bytes.
inline void replaceFile(Platform& platform, const Bytes& name, std::string_view bytes) {
  File file = File::createReplacement(platform, name);
  file.write(bytes);
  file.commit();
}

}  // namespace wirpel::testing
