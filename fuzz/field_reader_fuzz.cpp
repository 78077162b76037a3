// Any bytes: every read either yields a field and consumes at least one byte, or
// fails with 62 and leaves the reader at its end; and the fields are the same
// whether the file arrives whole or a few bytes a read (a byte held back, the LF
// of an LF taken as CR LF and the look for a CR all cross the buffer's borders).
#include <cstdlib>
#include <vector>

#include "input/field_reader.h"
#include "platform/fake_platform.h"

namespace {

std::vector<wirpel::Bytes> fieldsOf(const wirpel::Bytes& bytes, std::size_t readLimit) {
  using namespace wirpel;
  testing::FakePlatform platform;
  platform.limitReads(readLimit);
  platform.putFile("F", bytes);
  FieldReader reader = FieldReader::open(platform, "F");
  std::vector<Bytes> fields;
  for (;;) {
    const bool atEnd = reader.atEnd();
    try {
      fields.push_back(reader.readField());
    } catch (const Failure& failure) {
      if (failure.number() != failure::kInputPastEnd || !reader.atEnd()) std::abort();
      break;
    }
    if (atEnd || fields.size() > bytes.size()) std::abort();  // a field out of nothing
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const wirpel::Bytes bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t readLimit = size == 0 ? 1 : 1 + data[0] % 5;
  if (fieldsOf(bytes, 0) != fieldsOf(bytes, readLimit)) std::abort();
  return 0;
}
