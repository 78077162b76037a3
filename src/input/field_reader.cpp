#include "input/field_reader.h"

#include "platform/operation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wirpel {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;  // whole 64-byte blocks
constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

FieldReader FieldReader::open(Platform& platform, const Bytes& path, const Bytes& name) {
  try {
    return FieldReader(File::openRead(platform, path), name);
  } catch (const Failure& failure) {
    throw Failure(failure.number(), verb(Op::Open) + name);
  }
}

FieldReader FieldReader::fromBytes(std::string_view bytes, Bytes name) {
  FieldReader reader(File(), std::move(name));
  // Room for the last 64-byte block whole, as the scan looks at whole blocks.
  const std::size_t blocks = (bytes.size() + 63) / 64;
  reader.buffer_.reset(new char[64 * blocks + 1]());
  reader.ruleBytes_.reset(new std::uint64_t[blocks + 1]);
  std::memcpy(reader.buffer_.get(), bytes.data(), bytes.size());
  reader.length_ = bytes.size();
  reader.markRuleBytes();
  reader.fileExhausted_ = true;
  return reader;
}

FieldReader::FieldReader(File file, Bytes name)
    : file_(std::move(file)), name_(std::move(name)), buffer_(new char[kBufferSize]),
      ruleBytes_(new std::uint64_t[kBufferSize / 64 + 1]) {
  markRuleBytes();
}

bool FieldReader::refill() {
  if (fileExhausted_ || !file_.isOpen()) return false;
  bufferOffset_ += length_;
  position_ = 0;
  length_ = 0;
  length_ = file_.read(buffer_.get(), kBufferSize);
  markRuleBytes();
  if (length_ == 0) fileExhausted_ = true;
  if (kept_ != nullptr) kept_->append(buffer_.get(), length_);
  if (std::exchange(skipMark_, false) && bufferOffset_ == 0 && length_ >= 3 &&
      std::memcmp(buffer_.get(), "\xef\xbb\xbf", 3) == 0)
    position_ = 3;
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
  if (byte == kEndOfData) {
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
      if (bytes[i] == kEndOfData) return LineEnds::LfOnly;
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

// The bytes that may need a rule, one bit a byte (bit i for block[i]) for the 64
// bytes from `block` on: two comparisons, sixteen bytes at once where the
// processor can.
std::uint64_t ruleBytesOf(const char* block) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i highestControl = _mm_set1_epi8(kEndOfData), comma = _mm_set1_epi8(',');
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highestControl), bytes);
    const __m128i found = _mm_or_si128(control, _mm_cmpeq_epi8(bytes, comma));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << (16 * part);
  }
#else
  for (int i = 0; i < 64; ++i) {
    mask |= static_cast<std::uint64_t>(mayNeedRule(block[i])) << i;
  }
#endif
  return mask;
}

}  // namespace

// Marks where in the buffer a rule may apply, a 64-byte block at a time; the bits
// past the data are set, and one more block, all set, stops every scan at the end.
void FieldReader::markRuleBytes() {
  const std::size_t blocks = (length_ + 63) / 64;
  // The rest of the last block holds no data: zeros, never bytes of an earlier fill.
  std::memset(buffer_.get() + length_, 0, 64 * blocks - length_);
  for (std::size_t block = 0; block < blocks; ++block) ruleBytes_[block] = ruleBytesOf(buffer_.get() + 64 * block);
  if (length_ % 64 != 0) ruleBytes_[blocks - 1] |= ~std::uint64_t{0} << (length_ % 64);
  ruleBytes_[blocks] = ~std::uint64_t{0};
}

// Takes the bytes that need no rule straight from the buffer, as far as it holds
// them, as one run.
void FieldReader::appendOrdinaryRun() {
  if (pushedBack_ != kEnd || pendingLineFeed_) return;
  const char* begin = buffer_.get() + position_;
  const char* stop = findRuleByte(begin);
  raw_.append(begin, stop);
  position_ += static_cast<std::size_t>(stop - begin);
}

// After a CR: an LF directly after it belongs to the line end.
void FieldReader::finishLineEnd() {
  const int byte = nextByte();
  if (byte != kLf && byte != kEnd) unreadByte(byte);
}

Bytes FieldReader::readField() {
  const std::string_view field = nextField();
  try {
    return Bytes(field);
  } catch (const std::bad_alloc&) {
    throw Failure(failure::kOutOfMemory, "reading " + name_);
  }
}

std::string_view FieldReader::nextFieldSlowly() {
  int byte;
  do {
    byte = nextByte();
  } while (byte == ' ');
  if (byte == kEnd) throw Failure(failure::kInputPastEnd, "reading " + name_);

  raw_.clear();
  try {
    const bool quoted = byte == '"';
    if (quoted) {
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
    // A quoted field is what stands between its quotes, blanks and all.
    return quoted ? std::string_view(raw_) : trimmed();
  } catch (const std::bad_alloc&) {
    throw Failure(failure::kOutOfMemory, "reading " + name_);
  } catch (const std::length_error&) {
    throw Failure(failure::kOutOfMemory, "reading " + name_);
  }
}

// An unquoted field without its leading blanks and tabs and its trailing blanks;
// where a quote follows the leading tabs, what stands between it and the next one.
std::string_view FieldReader::trimmed() const {
  const char* begin = raw_.data();
  const char* end = begin + raw_.size();
  while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
  if (begin == end) return {};
  if (*begin == '"') {
    const char* closing = std::find(begin + 1, end, '"');
    return std::string_view(begin + 1, static_cast<std::size_t>(closing - begin - 1));
  }
  while (end[-1] == ' ') --end;
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

bool FieldReader::atEndSlowly() {
  const int byte = nextByte();
  if (byte == kEnd) return true;
  unreadByte(byte);
  return false;
}

}  // namespace wirpel
