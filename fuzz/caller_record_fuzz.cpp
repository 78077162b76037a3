// Any list bytes: records come out whole or not at all, and their rows hold no
// byte from the caller that could steer a terminal or break a line.
#include <algorithm>
#include <cstdlib>

#include "bulletin/bulletin_text.h"
#include "platform/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace wirpel;
  testing::FakePlatform platform;
  platform.putFile("WIRPEL.DAT", Bytes(reinterpret_cast<const char*>(data), size));
  FieldReader reader = FieldReader::open(platform, "WIRPEL.DAT");
  std::size_t records = 0;
  for (;;) {
    CallerRecord record;
    try {
      record = readCallerRecord(reader);
    } catch (const Failure& failure) {
      if (failure.number() != failure::kInputPastEnd) std::abort();
      break;
    }
    if (++records * 7 > size) std::abort();
    for (const Bytes& row : {ansiRow(record), plainRow(record)}) {
      if (std::count(row.begin(), row.end(), '\r') != 1 || std::count(row.begin(), row.end(), '\n') != 1 ||
          !row.ends_with("\r\n"))
        std::abort();
    }
    const Bytes ansi = ansiRow(record);
    const auto escapes = std::count(ansi.begin(), ansi.end(), '\x1b');
    if (escapes != (isNewCaller(record.calls) ? 8 : 6)) std::abort();
    const Bytes plain = plainRow(record);
    if (std::count(plain.begin(), plain.end(), '\x1b') != 0) std::abort();
  }
  return 0;
}
