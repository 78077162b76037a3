#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/file.h"

namespace wirpel {

// The byte that ends the data of a text file; what follows it is never read.
inline constexpr char kEndOfData = '\x1a';

// The bytes that may need a rule of the scan, looked at closer where they come:
// every control byte up to 0x1A (CR and LF end a line or are dropped, NUL is
// dropped, 0x1A ends the data; the others, the tab among them, count only at the
// start of a field) and the comma, which ends a field.
constexpr bool mayNeedRule(char byte) {
  return static_cast<unsigned char>(byte) <= static_cast<unsigned char>(kEndOfData) || byte == ',';
}

// Reads a text file as a sequence of fields separated by commas and line ends.
// A line ends with CR or CR LF; an LF alone is dropped, and a 0x1A byte ends the
// data. A file with no CR at all before the end of its data (as Linux editors and
// boards write them) is read as if each LF were a CR LF. The file is read through
// one buffer; memory stays flat however long it is.
class FieldReader {
 public:
  // Opens a file for reading, or throws the platform's failure. Failures name the
  // file as `name` does.
  static FieldReader open(Platform& platform, const Bytes& path, const Bytes& name);
  static FieldReader open(Platform& platform, const Bytes& name) { return open(platform, name, name); }
  // Reads bytes already in memory as a file of that name would be read.
  static FieldReader fromBytes(std::string_view bytes, Bytes name);

  FieldReader(File file, Bytes name);
  FieldReader(FieldReader&&) noexcept = default;
  FieldReader& operator=(FieldReader&&) noexcept = default;

  // The next field; at the end of the data it throws 62 "Input past end of file"
  // and consumes nothing. A field too long to hold fails with 7 "Out of memory".
  Bytes readField();
  // The same as a view, valid until the next read: for a field the caller does not
  // keep, no copy is made.
  std::string_view nextField() {
    if (const std::optional<std::string_view> plain = plainField()) return *plain;
    return nextFieldSlowly();
  }
  // True when no byte is left before the end of the data.
  bool atEnd() {
    // A byte in the buffer that does not end the data answers at once.
    if (pushedBack_ == kEnd && !pendingLineFeed_ && position_ < length_ && !mayNeedRule(buffer_[position_]))
      return false;
    return atEndSlowly();
  }
  void close() { file_.close(); }
  // Drops a UTF-8 byte order mark at the very start of the file (before any read).
  void skipByteOrderMark() { skipMark_ = true; }
  // Which file is read. Never fails.
  FileId identify() const { return file_.isOpen() ? file_.identify() : FileId{}; }

  // From now on, until `keepBytes(nullptr)`, every byte read from the file is also
  // appended to `into` as it comes (bytes read already are not).
  void keepBytes(Bytes* into) { kept_ = into; }
  // Hands every byte of the file after the last one read so far to `take`, a buffer
  // at a time, through the end of the file (past the end of the data). Throws the
  // read's failure.
  template <typename Take>
  void readRest(Take&& take) {
    if (!file_.isOpen()) return;
    while (!fileExhausted_ && refill()) take(std::string_view(buffer_.get(), length_));
    fileExhausted_ = true;
  }

 private:
  static constexpr int kEnd = -1;
  enum class LineEnds { Unknown, Cr, LfOnly };

  // The next byte, as the rules see it; the common case (an ordinary byte in the
  // buffer) without a call.
  int nextByte() {
    if (pushedBack_ == kEnd && !pendingLineFeed_ && position_ < length_) {
      const char byte = buffer_[position_];
      if (!mayNeedRule(byte)) {
        ++position_;
        return static_cast<unsigned char>(byte);
      }
    }
    return nextByteSlowly();
  }
  int nextByteSlowly();
  bool atEndSlowly();
  std::string_view nextFieldSlowly();

  // The common field, found straight in the buffer: unquoted, its first byte no
  // tab, and ended by a comma or a CR LF within the buffer with no byte before it
  // that a rule drops (LF, NUL) or that ends the data (0x1A). Consumes it and its
  // separator and gives its bytes, trimmed. Leaves any other field, with nothing
  // consumed, to the byte-by-byte scan, which gives the same result.
  std::optional<std::string_view> plainField() {
    if (pushedBack_ != kEnd || pendingLineFeed_) return std::nullopt;
    const char* begin = buffer_.get() + position_;
    const char* const end = buffer_.get() + length_;
    while (begin != end && *begin == ' ') ++begin;  // the blank after a comma
    if (begin == end || *begin == '"' || *begin == '\t') return std::nullopt;
    const char* const stop = findRuleByte(begin);
    if (stop == end) return std::nullopt;
    const bool lineEnd = *stop == '\r';
    if (!lineEnd && *stop != ',') return std::nullopt;
    if (lineEnd && end - stop < 2) return std::nullopt;  // its LF may be in the next buffer
    const char* const next = stop + 1 + (lineEnd && stop[1] == '\n');
    if (lineEnd) lineEnds_ = LineEnds::Cr;
    const char* last = stop;
    while (last != begin && last[-1] == ' ') --last;
    position_ = static_cast<std::size_t>(next - buffer_.get());
    return std::string_view(begin, static_cast<std::size_t>(last - begin));
  }
  // The first byte from `at` (in the buffer) on that may need a rule, or the end
  // of the buffer.
  const char* findRuleByte(const char* at) const {
    const std::size_t position = static_cast<std::size_t>(at - buffer_.get());
    std::size_t block = position / 64;
    std::uint64_t ahead = ruleBytes_[block] & (~std::uint64_t{0} << (position % 64));
    while (ahead == 0) ahead = ruleBytes_[++block];
    return std::min(buffer_.get() + 64 * block + std::countr_zero(ahead), buffer_.get() + length_);
  }
  void markRuleBytes();
  void unreadByte(int byte) { pushedBack_ = byte; }
  int rawByte();
  bool refill();
  void decideLineEnds();
  void finishLineEnd();
  void appendOrdinaryRun();
  std::string_view trimmed() const;

  File file_;
  Bytes name_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  std::uint64_t bufferOffset_ = 0;  // where in the file the buffer starts
  bool atEndOfData_ = false;
  bool fileExhausted_ = false;
  int pushedBack_ = kEnd;
  bool pendingLineFeed_ = false;
  LineEnds lineEnds_ = LineEnds::Unknown;
  Bytes raw_;
  Bytes* kept_ = nullptr;
  bool skipMark_ = false;
  // A bit a byte of the buffer, set where a rule may apply (and past the data).
  std::unique_ptr<std::uint64_t[]> ruleBytes_;
};

}  // namespace wirpel
