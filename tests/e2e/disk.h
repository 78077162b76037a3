/*
 * Reads and writes whole files on the real disk for tests that run the program, and turns a list
 * file into records.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/field_reader.h"
#include "list/caller_record.h"

namespace wirpel::testing {

namespace fs = std::filesystem;

// The records of a list file, read as the program reads them.
inline std::vector<CallerRecord> recordsIn(const fs::path& list) {
  const auto platform = makeSystemPlatform();
  FieldReader reader = FieldReader::open(*platform, list.string());
  std::vector<CallerRecord> records;
  while (!reader.atEnd()) records.push_back(readCallerRecord(reader));
  return records;
}

// Missing parent directories are made first, and an older file is replaced whole.
inline void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as empty bytes.
inline std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace wirpel::testing
