/*
 * Loads a text file into memory up to a cap and hands it out field by field. FieldReader::open
 * passes the bytes from readWhole to the constructor, which fixes where the data ends and how
 * lines end before any field is scanned. Each read then runs scanField over the reader itself,
 * gathering bytes in raw_, so a returned view lasts only until the next read.
 */
#include "input/field_reader.h"
#include "platform/files.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace wirpel {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

std::string_view trimmedField(std::string_view raw) {
  const char* begin = raw.data();
  const char* end = begin + raw.size();
  while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
  // Past this check a byte other than a blank or tab remains, so the backward trim below cannot
  // run past begin.
  if (begin == end) return {};
  if (*begin == '"') {
    // With no second quote, find gives end and the value is all that follows the first.
    const char* closing = std::find(begin + 1, end, '"');
    return std::string_view(begin + 1, static_cast<std::size_t>(closing - begin - 1));
  }
  while (end[-1] == ' ') --end;
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

WholeFile readWhole(Platform& platform, const Bytes& path, std::size_t cap) {
  const std::unique_ptr<ReadFile> file = Files(platform).openRead(path);
  WholeFile whole;
  try {
    // One byte past the cap tells a file longer than it.
    for (;;) {
      const std::size_t at = whole.bytes.size();
      if (at > cap) break;
      // With a cap of 65536, the first pass asks for 65536 bytes and the second for just 1.
      whole.bytes.resize(at + std::min(kChunk, cap + 1 - at));
      const std::size_t got = file->read(whole.bytes.data() + at, whole.bytes.size() - at);
      whole.bytes.resize(at + got);
      if (got == 0) break;
    }
  } catch (const Failure& failure) {  // kept with the bytes before it; running out of memory ends the run
    if (failure.number() == failure::kOutOfMemory) throw;
    whole.failure = failure;
  }
  file->close();
  if (whole.bytes.size() > cap) {
    whole.overCap = true;
    whole.bytes.resize(cap);
  }
  return whole;
}

FieldReader FieldReader::open(Platform& platform, const Bytes& path, const Bytes& shownPath, std::size_t cap) {
  WholeFile whole = readWhole(platform, path, cap);
  if (whole.failure) throw *whole.failure;
  return FieldReader(std::move(whole.bytes), shownPath);
}

FieldReader::FieldReader(Bytes data, Bytes shownPath) : data_(std::move(data)), shownPath_(std::move(shownPath)) {
  // Without a 0x1A, find gives npos, the largest size_t, so min picks the size.
  end_ = std::min(data_.size(), data_.find(kEndOfData));
  lfLines_ = std::string_view(data_).substr(0, end_).find('\r') == std::string_view::npos;
}

Bytes FieldReader::readField() {
  const std::string_view field = nextField();
  try {
    return Bytes(field);
  } catch (const std::bad_alloc&) {
    throw Failure(failure::kOutOfMemory, "reading " + shownPath_);
  }
}

std::string_view FieldReader::nextField() {
  std::optional<std::string_view> field;
  try {
    field = scanField(*this, raw_);
  } catch (const std::bad_alloc&) {
    throw Failure(failure::kOutOfMemory, "reading " + shownPath_);
  } catch (const std::length_error&) {
    throw Failure(failure::kOutOfMemory, "reading " + shownPath_);
  }
  if (!field) throw Failure(failure::kInputPastEnd, "reading " + shownPath_);
  return *field;
}

}  // namespace wirpel
