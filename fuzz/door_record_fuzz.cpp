// Any DOOR.SYS bytes (line ends of any mix, UTF-8 or not): the caller's record,
// written to the list and read back, gives the same six values, and a record written
// after it stays in step; the file as --keep-door keeps it gives the same caller.
#include <cstdlib>

#include "list/caller_record.h"
#include "platform/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace wirpel;
  testing::FakePlatform platform;
  platform.putFile("DOOR.SYS", Bytes(reinterpret_cast<const char*>(data), size));
  DoorCaller caller;
  Bytes kept;
  try {
    const DoorFile door = readDoorFile(platform);
    if (!door.caller) return 0;  // too short for a caller
    caller = *door.caller;
    kept = door.linesRead;
  } catch (const Failure&) {
    return 0;  // too short for the name
  }
  platform.putFile("KEPT.SYS", kept);
  if (!(readDoorFile(platform, "KEPT.SYS").caller == caller)) std::abort();
  const CallerRecord record = newCallerRecord(caller, LocalTime{1994, 6, 15, 21, 7, 59, 62});
  const CallerRecord next{"06-16-94", "08:05", "NEXT CALLER", "PORTLAND, OR", "14400", "1"};
  platform.putFile("WIRPEL.DAT", recordBytes(record) + recordBytes(next));
  FieldReader list = FieldReader::open(platform, "WIRPEL.DAT");
  if (!(readCallerRecord(list) == record) || !(readCallerRecord(list) == next) || !list.atEnd()) std::abort();
  return 0;
}
