#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/file.h"

namespace wirpel {

// The byte that ends the data of a text file; what follows it is never read.
inline constexpr char kEndOfData = '\x1a';
// The UTF-8 byte order mark some editors put at the very start of a text file.
inline constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
// What a byte source gives where its data ends.
inline constexpr int kNoByte = -1;

// An unquoted field's raw bytes without their leading blanks and tabs and their
// trailing blanks; where a quote follows the leading tabs, what stands between it
// and the next one.
std::string_view trimmedField(std::string_view raw);

// The field rules, over any source of bytes: `source.nextByte()` gives the next
// byte (0 to 255), or kNoByte where the data ends, and `source.unreadByte(byte)`
// steps back over the byte just given. Takes one field and the comma or line end
// after it, and gives its value (a view into `raw`, which holds its bytes), or
// nothing where only blanks are left before the end of the data.
//
// Blanks before a field are skipped. A field that opens with a quote runs to the
// next quote, commas and line ends included, NULs dropped; blanks after it, then a
// comma or a line end, go with it. Any other field runs to a comma or a line end
// (CR, or CR LF), an LF or NUL in it dropped, and so is a CR right after LFs; its
// value is its bytes trimmed as `trimmedField` says.
template <typename Source>
std::optional<std::string_view> scanField(Source& source, Bytes& raw) {
  // After a CR: an LF directly after it belongs to the line end.
  auto endLine = [&source] {
    const int byte = source.nextByte();
    if (byte != '\n' && byte != kNoByte) source.unreadByte(byte);
  };
  int byte;
  do {
    byte = source.nextByte();
  } while (byte == ' ');
  if (byte == kNoByte) return std::nullopt;
  raw.clear();
  if (byte == '"') {
    while ((byte = source.nextByte()) != kNoByte && byte != '"') {
      if (byte != '\0') raw.push_back(static_cast<char>(byte));
    }
    do {
      byte = source.nextByte();
    } while (byte == ' ');
    if (byte == '\r') {
      endLine();
    } else if (byte != ',' && byte != kNoByte) {
      source.unreadByte(byte);  // the next field
    }
    return std::string_view(raw);  // blanks and all
  }
  bool afterLineFeed = false;
  for (; byte != kNoByte; byte = source.nextByte()) {
    if (byte == '\r') {
      if (afterLineFeed) {  // a CR directly after LFs is dropped with them
        afterLineFeed = false;
        continue;
      }
      endLine();
      break;
    }
    afterLineFeed = byte == '\n';
    if (byte == '\n' || byte == '\0') continue;
    if (byte == ',') break;
    raw.push_back(static_cast<char>(byte));
  }
  return trimmedField(raw);
}

// True when no byte is left before the end of `source`'s data; takes nothing.
template <typename Source>
bool atEndOf(Source& source) {
  const int byte = source.nextByte();
  if (byte == kNoByte) return true;
  source.unreadByte(byte);
  return false;
}

// Reads a text file as a sequence of fields separated by commas and line ends, by
// the field rules above. A 0x1A byte ends the data. A file with no CR at all
// before the end of its data (as Linux editors and boards write them) is read as
// if each LF were a CR LF; in any other file an LF alone is dropped. The file is
// read through one buffer, once; memory stays flat however long it is.
class FieldReader {
 public:
  // Opens the file at `path` for reading, or throws the platform's failure. The
  // reader's own failures (the end of the data, memory) name the file by
  // `shownPath` (the path messages show).
  static FieldReader open(Platform& platform, const Bytes& path, const Bytes& shownPath);
  static FieldReader open(Platform& platform, const Bytes& path) { return open(platform, path, path); }

  FieldReader(std::unique_ptr<ReadFile> file, Bytes shownPath);
  FieldReader(FieldReader&&) noexcept = default;
  FieldReader& operator=(FieldReader&&) noexcept = default;

  // The next field; at the end of the data it throws 62 "Input past end of file"
  // and consumes nothing. A field too long to hold fails with 7 "Out of memory".
  Bytes readField();
  // The same as a view, valid until the next read.
  std::string_view nextField();
  // True when no byte is left before the end of the data.
  bool atEnd() { return atEndOf(*this); }
  void close() {
    const std::unique_ptr<ReadFile> file = std::move(file_);
    if (file) file->close();
  }
  // Drops a UTF-8 byte order mark at the very start of the file (before any read).
  void skipByteOrderMark() { skipMark_ = true; }
  // Which file is read. Never fails.
  FileId identify() const { return file_ ? file_->identify() : FileId{}; }

  // From now on, until `keepBytes(nullptr)`, every byte read from the file is also
  // appended to `into` as it comes (bytes read already are not).
  void keepBytes(Bytes* into) { kept_ = into; }
  // Hands every byte of the file after the last one read so far to `take`, a buffer
  // at a time, through the end of the file (past the end of the data). Throws the
  // read's failure.
  template <typename Take>
  void readRest(Take&& take) {
    if (!file_) return;
    while (refill()) take(std::string_view(buffer_.get(), length_));
    fileExhausted_ = true;
  }

  // The file's bytes as the field rules take them: LFs of a file without CRs as
  // CR LF, nothing from a 0x1A on.
  int nextByte() {
    if (position_ < length_ && pushedBack_ == kNoByte && !pendingLineFeed_) {
      const auto byte = static_cast<unsigned char>(buffer_[position_]);
      if (byte > static_cast<unsigned char>(kEndOfData)) {
        ++position_;
        return byte;
      }
    }
    return nextByteSlowly();
  }
  void unreadByte(int byte) { pushedBack_ = byte; }

 private:
  enum class LineEnds { Unknown, Cr, LfOnly };

  int nextByteSlowly();
  bool refill();
  void decideLineEnds();

  std::unique_ptr<ReadFile> file_;  // none once closed
  Bytes shownPath_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  std::uint64_t bufferOffset_ = 0;  // where in the file the buffer starts
  bool atEndOfData_ = false;
  bool fileExhausted_ = false;
  int pushedBack_ = kNoByte;
  bool pendingLineFeed_ = false;
  LineEnds lineEnds_ = LineEnds::Unknown;
  Bytes raw_;
  Bytes* kept_ = nullptr;
  bool skipMark_ = false;
};

}  // namespace wirpel
