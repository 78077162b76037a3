#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "platform/platform.h"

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

// A file's bytes as read whole, up to a cap: what lies past the cap is never read.
struct WholeFile {
  Bytes bytes;
  bool overCap = false;  // the file holds more than the cap: `bytes` are its first
  // A read that failed part way, the bytes before it kept; nothing where the file
  // was read to its end (or to the cap).
  std::optional<Failure> failure;
};
// Opens the file at `path` (or throws the platform's failure) and reads it whole,
// at most `cap` bytes. The file is closed before it returns. Out of memory is
// thrown, never kept.
WholeFile readWhole(Platform& platform, const Bytes& path, std::size_t cap);

// The most of a text file the program reads: 1 MiB.
inline constexpr std::size_t kTextFileCap = std::size_t{1} << 20;

// Reads a text file's bytes as a sequence of fields separated by commas and line
// ends, by the field rules above. A 0x1A byte ends the data. Bytes with no CR at
// all before the end of their data (as Linux editors and boards write them) are
// read as if each LF were a CR LF; in any others an LF alone is dropped.
class FieldReader {
 public:
  // Reads the file at `path` whole, up to `cap` bytes, or throws the platform's
  // failure (a read that fails part way too). The reader's own failures (the end of
  // the data, memory) name the file by `shownPath` (the path messages show).
  static FieldReader open(Platform& platform, const Bytes& path, const Bytes& shownPath,
                          std::size_t cap = kTextFileCap);
  static FieldReader open(Platform& platform, const Bytes& path) { return open(platform, path, path); }

  FieldReader(Bytes data, Bytes shownPath);

  // The next field; at the end of the data it throws 62 "Input past end of file"
  // and consumes nothing. A field too long to hold fails with 7 "Out of memory".
  Bytes readField();
  // The same as a view, valid until the next read.
  std::string_view nextField();
  // True when no byte is left before the end of the data.
  bool atEnd() { return atEndOf(*this); }
  // Drops a UTF-8 byte order mark at the very start of the data (before any read).
  void skipByteOrderMark() {
    if (position_ == 0 && std::string_view(data_).starts_with(kByteOrderMark))
      position_ = markSkipped_ = kByteOrderMark.size();
  }
  // The bytes read, less a byte order mark skipped.
  std::string_view text() const { return std::string_view(data_).substr(markSkipped_); }

  // The bytes as the field rules take them: LFs of data without CRs as CR LF,
  // nothing from a 0x1A on.
  int nextByte() {
    if (pushedBack_ != kNoByte) return std::exchange(pushedBack_, kNoByte);
    if (pendingLineFeed_) {
      pendingLineFeed_ = false;
      return '\n';
    }
    if (position_ >= end_) return kNoByte;
    const auto byte = static_cast<unsigned char>(data_[position_++]);
    if (byte == '\n' && lfLines_) {
      pendingLineFeed_ = true;  // an LF of data without CRs is a CR LF line end
      return '\r';
    }
    return byte;
  }
  void unreadByte(int byte) { pushedBack_ = byte; }

 private:
  Bytes data_;
  Bytes shownPath_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;  // the end of the data: the first 0x1A, or the end of the bytes
  bool lfLines_ = false;  // no CR before the end of the data
  std::size_t markSkipped_ = 0;  // the bytes of a byte order mark skipped
  int pushedBack_ = kNoByte;
  bool pendingLineFeed_ = false;
  Bytes raw_;
};

}  // namespace wirpel
