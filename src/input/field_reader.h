#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/file.h"

namespace wirpel {

// Reads a text file as a sequence of fields separated by commas and line ends.
// A line ends with CR or CR LF; an LF alone is dropped, and a 0x1A byte ends the
// data. A file with no CR at all before the end of its data (as Linux editors and
// boards write them) is read as if each LF were a CR LF. The file is read through
// one buffer; memory stays flat however long it is.
class FieldReader {
 public:
  // Opens a file for reading, or throws the platform's failure.
  static FieldReader open(Platform& platform, const Bytes& name);

  FieldReader(File file, Bytes name);
  FieldReader(FieldReader&&) noexcept = default;
  FieldReader& operator=(FieldReader&&) noexcept = default;

  // The next field; at the end of the data it throws 62 "Input past end of file"
  // and consumes nothing. A field too long to hold fails with 7 "Out of memory".
  Bytes readField();
  // True when no byte is left before the end of the data.
  bool atEnd() {
    // A byte in the buffer that does not end the data answers at once.
    if (pushedBack_ == kEnd && !pendingLineFeed_ && position_ < length_ && buffer_[position_] != kEndMark)
      return false;
    return atEndSlowly();
  }
  void close() { file_.close(); }

 private:
  static constexpr int kEnd = -1;
  static constexpr char kEndMark = '\x1a';  // ends the data
  enum class LineEnds { Unknown, Cr, LfOnly };

  // The next byte, as the rules see it; the common case (an ordinary byte in the
  // buffer) without a call.
  int nextByte() {
    if (pushedBack_ == kEnd && !pendingLineFeed_ && position_ < length_) {
      const unsigned char byte = static_cast<unsigned char>(buffer_[position_]);
      if (byte != '\x1a' && byte != '\n' && byte != '\r') {
        ++position_;
        return byte;
      }
    }
    return nextByteSlowly();
  }
  int nextByteSlowly();
  bool atEndSlowly();
  std::optional<std::string_view> plainField();
  void unreadByte(int byte) { pushedBack_ = byte; }
  int rawByte();
  bool refill();
  void decideLineEnds();
  void finishLineEnd();
  void appendOrdinaryRun();
  Bytes trimmed() const;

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
};

}  // namespace wirpel
