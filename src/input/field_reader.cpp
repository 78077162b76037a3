#include "input/field_reader.h"

#include <array>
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

int FieldReader::nextByte() {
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

// Takes the bytes that need no rule (all but CR, LF, NUL, comma and 0x1A) straight
// from the buffer, as far as it holds them.
void FieldReader::appendOrdinaryRun() {
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (unsigned char byte : {'\r', '\n', '\0', ',', '\x1a'}) special[byte] = true;
    return special;
  }();
  if (pushedBack_ != kEnd || pendingLineFeed_) return;
  const char* begin = buffer_.get() + position_;
  const char* end = buffer_.get() + length_;
  const char* stop = begin;
  while (stop != end && !kSpecial[static_cast<unsigned char>(*stop)]) ++stop;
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
  const std::size_t first = raw_.find_first_not_of(" \t\n");
  if (first == Bytes::npos) return Bytes();
  if (raw_[first] == '"') {
    const std::size_t closing = raw_.find('"', first + 1);
    return raw_.substr(first + 1, closing == Bytes::npos ? Bytes::npos : closing - first - 1);
  }
  const std::size_t last = raw_.find_last_not_of(' ');
  return raw_.substr(first, last - first + 1);
}

bool FieldReader::atEnd() {
  const int byte = nextByte();
  if (byte == kEnd) return true;
  unreadByte(byte);
  return false;
}

}  // namespace wirpel
