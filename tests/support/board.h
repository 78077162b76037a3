#pragma once

#include <string>
#include <vector>

#include "input/board_files.h"
#include "list/caller_record.h"
#include "platform/fake_platform.h"

namespace wirpel::testing {

inline constexpr const char* kCrLf = "\r\n";

// Lines joined, each ended by CR LF.
inline std::string crlfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kCrLf;
  return text;
}

// A 52-line DOOR.SYS as boards write it, with the caller's speed, name, place and
// number of calls on lines 2, 10, 11 and 16.
inline std::string doorSys(const std::string& name = "JOHN SMITH",
                           const std::string& place = "SPRINGFIELD, IL",
                           const std::string& baud = "2400", const std::string& calls = "37",
                           int lineCount = 52) {
  std::vector<std::string> lines = {
      "COM1:", baud, "8", "1", "19200", "Y", "Y", "Y", "Y", name, place, "555 555-1212",
      "555 555-1313", "SECRET", "100", calls, "06-14-94", "3600", "60", "GR", "23", "Y",
      "1,2,3", "7", "06-30-94", "1", "N", "0", "0", "0", "999", "C:\\BBS\\NODE1\\",
      "C:\\BBS\\", "Jane Sysop", "JOHNNY", "00:05", "Y", "Y", "Y", "14", "1", "05-01-94",
      "00:00", "00:00", "9999", "0", "0", "0", "", "0", "0", "0"};
  lines.resize(static_cast<std::size_t>(lineCount));
  return crlfLines(lines);
}

// The drop file `door` as --keep-door keeps it: what reading it gives to keep.
inline Bytes keptDoorOf(const Bytes& door) {
  FakePlatform platform;
  platform.putFile("DOOR.SYS", door);
  return readDoorFile(platform).linesRead;
}

inline std::string config(const std::string& bulletinDir = "/bbs/bulls",
                          const std::string& recordSysop = "N",
                          const std::string& boardName = "Night Owl BBS",
                          const std::string& sysopName = "Jane Sysop") {
  return crlfLines({sysopName, recordSysop, bulletinDir, boardName});
}

// Record i of a made-up list, each one different.
inline CallerRecord sampleRecord(int i) {
  const std::string n = std::to_string(i);
  return CallerRecord{"06-" + std::string(i < 10 ? "0" : "") + n + "-94", "12:" + std::string(i < 10 ? "0" : "") + n,
                      "CALLER " + n, "TOWN " + n + ", ST", "2400", n};
}

// A list file of records 1 to count.
inline std::string listOf(int count, int first = 1) {
  std::string bytes;
  for (int i = first; i < first + count; ++i) bytes += recordBytes(sampleRecord(i));
  return bytes;
}

}  // namespace wirpel::testing
