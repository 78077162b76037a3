#include "input/field_reader.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace wirpel {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

std::string_view trimmedField(std::string_view raw) {
  const char* begin = raw.data();
  const char* end = begin + raw.size();
  while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
  if (begin == end) return {};
  if (*begin == '"') {
    const char* closing = std::find(begin + 1, end, '"');
    return std::string_view(begin + 1, static_cast<std::size_t>(closing - begin - 1));
  }
  while (end[-1] == ' ') --end;
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

FieldReader FieldReader::open(Platform& platform, const Bytes& path, const Bytes& shownPath) {
  return FieldReader(platform.openRead(path), shownPath);
}

FieldReader::FieldReader(std::unique_ptr<ReadFile> file, Bytes shownPath)
    : file_(std::move(file)), shownPath_(std::move(shownPath)), buffer_(new char[kBufferSize]) {}

bool FieldReader::refill() {
  if (fileExhausted_ || !file_) return false;
  bufferOffset_ += length_;
  position_ = 0;
  length_ = 0;
  try {
    length_ = file_->read(buffer_.get(), kBufferSize);
  } catch (const Failure&) {
    file_.reset();  // closed by the failed read
    throw;
  }
  if (length_ == 0) fileExhausted_ = true;
  if (kept_ != nullptr) kept_->append(buffer_.get(), length_);
  if (std::exchange(skipMark_, false) && bufferOffset_ == 0 && length_ >= kByteOrderMark.size() &&
      std::string_view(buffer_.get(), kByteOrderMark.size()) == kByteOrderMark)
    position_ = kByteOrderMark.size();
  return length_ > 0;
}

// Looks ahead, without moving, for a CR before the end of the data.
void FieldReader::decideLineEnds() {
  auto scan = [](const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] == kCr) return LineEnds::Cr;
      if (bytes[i] == kEndOfData) return LineEnds::LfOnly;
    }
    return LineEnds::Unknown;
  };
  lineEnds_ = scan(buffer_.get() + position_, length_ - position_);
  std::uint64_t offset = bufferOffset_ + length_;
  std::unique_ptr<char[]> ahead;
  while (lineEnds_ == LineEnds::Unknown && !fileExhausted_) {
    if (!ahead) ahead.reset(new char[kBufferSize]);
    const std::size_t got = file_->readAt(offset, ahead.get(), kBufferSize);
    if (got == 0) break;
    lineEnds_ = scan(ahead.get(), got);
    offset += got;
  }
  if (lineEnds_ == LineEnds::Unknown) lineEnds_ = LineEnds::LfOnly;
}

// A byte held back, the LF of an LF taken as CR LF, the end of the data, a CR
// (the file has CRs), an LF, or a byte past the buffer.
int FieldReader::nextByteSlowly() {
  if (pushedBack_ != kNoByte) return std::exchange(pushedBack_, kNoByte);
  if (pendingLineFeed_) {
    pendingLineFeed_ = false;
    return kLf;
  }
  if (atEndOfData_) return kNoByte;
  // A buffer may hold nothing past a byte order mark it skipped: fill it again.
  while (position_ >= length_) {
    if (!refill()) {
      atEndOfData_ = true;
      return kNoByte;
    }
  }
  const char byte = buffer_[position_];
  if (byte == kEndOfData) {
    atEndOfData_ = true;
    return kNoByte;
  }
  ++position_;
  if (byte == kCr) lineEnds_ = LineEnds::Cr;
  if (byte != kLf) return static_cast<unsigned char>(byte);
  if (lineEnds_ == LineEnds::Unknown) decideLineEnds();
  if (lineEnds_ == LineEnds::Cr) return kLf;
  pendingLineFeed_ = true;  // an LF of an LF-only file is a CR LF line end
  return kCr;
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
