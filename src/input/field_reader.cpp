#include "input/field_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace wirpel {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = '\x1a';

}  // namespace

FieldReader FieldReader::open(Platform& platform, const Bytes& name) {
  return FieldReader(File::openRead(platform, name), name);
}

FieldReader::FieldReader(File file, Bytes name)
    : file_(std::move(file)), name_(std::move(name)), buffer_(new char[kBufferSize]) {}

bool FieldReader::refill() {
  if (fileExhausted_ || !file_.isOpen()) return false;
  bufferOffset_ += length_;
  position_ = 0;
  length_ = 0;
  length_ = file_.read(buffer_.get(), kBufferSize);
  if (length_ == 0) fileExhausted_ = true;
  return length_ > 0;
}

// The next byte of the file, or end at the end of the file or at a 0x1A, which is
// never delivered.
int FieldReader::rawByte() {
  if (atEndOfData_) return kEnd;
  if (position_ == length_ && !refill()) {
    atEndOfData_ = true;
    return kEnd;
  }
  const char byte = buffer_[position_];
  if (byte == kEndOfFile) {
    atEndOfData_ = true;
    return kEnd;
  }
  ++position_;
  if (byte == kCr) lineEnds_ = LineEnds::Cr;
  return static_cast<unsigned char>(byte);
}

// Looks ahead, without moving, for a CR before the end of the data.
void FieldReader::decideLineEnds() {
  auto scan = [](const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] == kCr) return LineEnds::Cr;
      if (bytes[i] == kEndOfFile) return LineEnds::LfOnly;
    }
    return LineEnds::Unknown;
  };
  lineEnds_ = scan(buffer_.get() + position_, length_ - position_);
  std::uint64_t offset = bufferOffset_ + length_;
  std::unique_ptr<char[]> ahead;
  while (lineEnds_ == LineEnds::Unknown && !fileExhausted_) {
    if (!ahead) ahead.reset(new char[kBufferSize]);
    const std::size_t got = file_.readAt(offset, ahead.get(), kBufferSize);
    if (got == 0) break;
    lineEnds_ = scan(ahead.get(), got);
    offset += got;
  }
  if (lineEnds_ == LineEnds::Unknown) lineEnds_ = LineEnds::LfOnly;
}

int FieldReader::nextByteSlowly() {
  if (pushedBack_ != kEnd) return std::exchange(pushedBack_, kEnd);
  if (pendingLineFeed_) {
    pendingLineFeed_ = false;
    return kLf;
  }
  const int byte = rawByte();
  if (byte != kLf) return byte;
  if (lineEnds_ == LineEnds::Unknown) decideLineEnds();
  if (lineEnds_ == LineEnds::Cr) return byte;
  pendingLineFeed_ = true;  // an LF of an LF-only file is a CR LF line end
  return kCr;
}

namespace {

// The first byte from `at` on that a rule of the unquoted scan names (CR, LF, NUL,
// comma, 0x1A), or `end`: eight bytes at a time, each tested for all five at once.
const char* findRuleByte(const char* at, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // The bytes of `word` equal to `byte`, as their high bits (exact up to the first).
  auto equalTo = [](std::uint64_t word, unsigned char byte) {
    const std::uint64_t diff = word ^ (kOnes * byte);
    return (diff - kOnes) & ~diff & kHighs;
  };
  for (; end - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    const std::uint64_t found = equalTo(word, '\r') | equalTo(word, '\n') | equalTo(word, '\0') |
                                equalTo(word, ',') | equalTo(word, kEndOfFile);
    if (found != 0) return at + std::countr_zero(found) / 8;
  }
  while (at != end && *at != '\r' && *at != '\n' && *at != '\0' && *at != ',' && *at != kEndOfFile) ++at;
  return at;
}

}  // namespace

// Takes the bytes that need no rule straight from the buffer, as far as it holds
// them, as one run.
void FieldReader::appendOrdinaryRun() {
  if (pushedBack_ != kEnd || pendingLineFeed_) return;
  const char* begin = buffer_.get() + position_;
  const char* stop = findRuleByte(begin, buffer_.get() + length_);
  raw_.append(begin, stop);
  position_ += static_cast<std::size_t>(stop - begin);
}

// After a CR: an LF directly after it belongs to the line end.
void FieldReader::finishLineEnd() {
  const int byte = nextByte();
  if (byte != kLf && byte != kEnd) unreadByte(byte);
}

Bytes FieldReader::readField() {
  int byte;
  do {
    byte = nextByte();
  } while (byte == ' ');
  if (byte == kEnd) throw Failure(failure::kInputPastEnd, "reading " + name_);

  raw_.clear();
  try {
    if (byte == '"') {
      raw_.push_back('"');
      while ((byte = nextByte()) != kEnd && byte != '"') {
        if (byte != '\0') raw_.push_back(static_cast<char>(byte));
      }
      // After the closing quote: blanks, then a comma, a line end or the next field.
      do {
        byte = nextByte();
      } while (byte == ' ');
      if (byte == kCr) {
        finishLineEnd();
      } else if (byte != ',' && byte != kEnd) {
        unreadByte(byte);
      }
    } else {
      bool afterLineFeed = false;
      for (; byte != kEnd; byte = nextByte()) {
        if (byte == kCr) {
          if (afterLineFeed) {  // a CR directly after LFs is dropped with them
            afterLineFeed = false;
            continue;
          }
          finishLineEnd();
          break;
        }
        afterLineFeed = byte == kLf;
        if (byte == kLf || byte == '\0') continue;
        if (byte == ',') break;
        raw_.push_back(static_cast<char>(byte));
        appendOrdinaryRun();
      }
    }
    return trimmed();
  } catch (const std::bad_alloc&) {
    throw Failure(failure::kOutOfMemory, "reading " + name_);
  } catch (const std::length_error&) {
    throw Failure(failure::kOutOfMemory, "reading " + name_);
  }
}

Bytes FieldReader::trimmed() const {
  const char* begin = raw_.data();
  const char* end = begin + raw_.size();
  while (begin != end && (*begin == ' ' || *begin == '\t' || *begin == '\n')) ++begin;
  if (begin == end) return Bytes();
  if (*begin == '"') {
    const char* closing = std::find(begin + 1, end, '"');
    return Bytes(begin + 1, closing);
  }
  while (end[-1] == ' ') --end;
  return Bytes(begin, end);
}

bool FieldReader::atEnd() {
  const int byte = nextByte();
  if (byte == kEnd) return true;
  unreadByte(byte);
  return false;
}

}  // namespace wirpel
