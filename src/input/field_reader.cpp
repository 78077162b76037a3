#include "input/field_reader.h"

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

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = '\x1a';

}  // namespace

FieldReader FieldReader::open(Platform& platform, const Bytes& path, const Bytes& name) {
  return FieldReader(File::openRead(platform, path), name);
}

FieldReader FieldReader::fromBytes(std::string_view bytes, Bytes name) {
  FieldReader reader(File(), std::move(name));
  reader.buffer_.reset(new char[bytes.size() + 1]);
  std::memcpy(reader.buffer_.get(), bytes.data(), bytes.size());
  reader.length_ = bytes.size();
  reader.fileExhausted_ = true;
  return reader;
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
// comma, 0x1A), or `end`: sixteen bytes at a time where the processor compares
// them at once, else eight at a time, each tested for all five at once.
[[gnu::always_inline]] inline const char* findRuleByte(const char* at, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), nul = _mm_setzero_si128(),
                comma = _mm_set1_epi8(','), mark = _mm_set1_epi8(kEndOfFile);
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i found = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, comma)),
                     _mm_cmpeq_epi8(bytes, mark)));
    if (const int mask = _mm_movemask_epi8(found); mask != 0) return at + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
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

// The common field, found straight in the buffer: unquoted, its first byte no
// tab, and ended by a comma or a CR LF within the buffer with no byte before it
// that a rule drops (LF, NUL) or that ends the data (0x1A). Consumes it and its
// separator and gives its bytes, trimmed. Leaves any other field, with nothing
// consumed, to the byte-by-byte scan, which gives the same result.
std::optional<std::string_view> FieldReader::plainField() {
  if (pushedBack_ != kEnd || pendingLineFeed_) return std::nullopt;
  const char* begin = buffer_.get() + position_;
  const char* const end = buffer_.get() + length_;
  if (begin == end) return std::nullopt;
  begin += *begin == ' ';  // the blank after a comma
  while (begin != end && *begin == ' ') ++begin;
  if (begin == end || *begin == '"' || *begin == '\t') return std::nullopt;
  const char* const stop = findRuleByte(begin, end);
  if (stop == end || (*stop != ',' && (*stop != kCr || end - stop < 2))) return std::nullopt;
  const char* next = stop + 1;
  if (*stop == kCr) {
    next += stop[1] == kLf;
    lineEnds_ = LineEnds::Cr;
  }
  const char* last = stop;
  while (last != begin && last[-1] == ' ') --last;
  position_ = static_cast<std::size_t>(next - buffer_.get());
  return std::string_view(begin, static_cast<std::size_t>(last - begin));
}

Bytes FieldReader::readField() {
  const std::string_view field = nextField();
  try {
    return Bytes(field);
  } catch (const std::bad_alloc&) {
    throw Failure(failure::kOutOfMemory, "reading " + name_);
  }
}

std::string_view FieldReader::nextField() {
  if (const std::optional<std::string_view> plain = plainField()) return *plain;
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

std::string_view FieldReader::trimmed() const {
  const char* begin = raw_.data();
  const char* end = begin + raw_.size();
  while (begin != end && (*begin == ' ' || *begin == '\t' || *begin == '\n')) ++begin;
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
