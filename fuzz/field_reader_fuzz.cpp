// Any bytes: every read either yields a field and consumes at least one byte, or
// fails with 62 and leaves the reader at its end.
#include <cstdlib>

#include "input/field_reader.h"
#include "platform/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace wirpel;
  testing::FakePlatform platform;
  platform.putFile("F", Bytes(reinterpret_cast<const char*>(data), size));
  FieldReader reader = FieldReader::open(platform, "F");
  std::size_t fields = 0;
  for (;;) {
    const bool atEnd = reader.atEnd();
    try {
      reader.readField();
    } catch (const Failure& failure) {
      if (failure.number() != failure::kInputPastEnd || !reader.atEnd()) std::abort();
      break;
    }
    if (atEnd || ++fields > size) std::abort();  // a field out of nothing
  }
  return 0;
}
