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
  std::string_view nextField();
  // True when no byte is left before the end of the data.
  bool atEnd() {
    // A byte in the buffer that does not end the data answers at once.
    if (pushedBack_ == kEnd && !pendingLineFeed_ && position_ < length_ && buffer_[position_] != kEndMark)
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
};

}  // namespace wirpel
