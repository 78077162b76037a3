#include "input/board_files.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "input/cp437.h"
#include "platform/files.h"

namespace wirpel {
namespace {

// More than any drop file holds; what is past it is never read.
constexpr std::size_t kDoorFileLimit = 1 << 20;
constexpr int kNodeLine = 4;
constexpr int kNameLine = 10;
constexpr int kPlaceLine = 11;
constexpr int kCallerLines = 16;
constexpr std::array<int, 5> kLinesRead = {2, kNodeLine, kNameLine, kPlaceLine, kCallerLines};

// Whether a drop file's lines end at each LF: where its data holds more lone LFs
// (an LF not after a CR) than CRs. Otherwise they end at each CR.
bool endsLinesAtLf(std::string_view data) {
  std::size_t crs = 0, loneLfs = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\r') ++crs;
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) ++loneLfs;
  }
  return loneLfs > crs;
}

// The lines of a drop file the program reads, by their number (from 1), how many
// lines it holds, and the file as kept: those lines as they are, every other one
// empty.
struct DoorLines {
  std::array<std::optional<std::string_view>, kCallerLines + 1> line;
  int count = 0;
  Bytes kept;
};

// `data` ends at its 0x1A already. Its lines end as most of them do: at each LF,
// where it holds more lone LFs than CRs, and every CR in it is dropped; else at
// each CR, an LF right after it belonging to the line end and a lone LF left inside
// its line (the field rules drop it). `withoutCrs` holds the data without its CRs
// where the lines are taken from it.
DoorLines doorLinesOf(std::string_view data, Bytes& withoutCrs) {
  const bool atLf = endsLinesAtLf(data);
  if (atLf && data.find('\r') != std::string_view::npos) {
    withoutCrs.assign(data);
    std::erase(withoutCrs, '\r');
    data = withoutCrs;
  }
  const char end = atLf ? '\n' : '\r';
  DoorLines lines;
  while (!data.empty()) {
    const std::size_t at = data.find(end);
    const std::string_view line = data.substr(0, at);
    if (std::find(kLinesRead.begin(), kLinesRead.end(), ++lines.count) != kLinesRead.end()) {
      lines.line[static_cast<std::size_t>(lines.count)] = line;
      lines.kept += line;
    }
    lines.kept += atLf ? "\n" : "\r\n";
    if (at == std::string_view::npos) break;
    data.remove_prefix(at + 1);
    if (!atLf && !data.empty() && data.front() == '\n') data.remove_prefix(1);
  }
  return lines;
}

// A line as the field rules read it: as a file of its own that ends with the
// line's CR LF, so that nothing reaches past its line and an empty line, or one of
// blanks, is one empty field.
class LineBytes {
 public:
  explicit LineBytes(std::string_view line) : line_(line) {}
  int nextByte() {
    if (back_ != kNoByte) return std::exchange(back_, kNoByte);
    if (at_ < line_.size() + 2) {
      const char byte = at_ < line_.size() ? line_[at_] : "\r\n"[at_ - line_.size()];
      ++at_;
      return static_cast<unsigned char>(byte);
    }
    return kNoByte;
  }
  void unreadByte(int byte) { back_ = byte; }

 private:
  std::string_view line_;
  std::size_t at_ = 0;
  int back_ = kNoByte;
};

}  // namespace

// The data ends at a 0x1A; a line ends at a CR (an LF right after it belongs to the
// line end), or, where the data holds no CR, at each LF.
std::vector<std::string_view> linesOf(std::string_view data) {
  data = data.substr(0, data.find(kEndOfData));
  const bool crLines = data.find('\r') != std::string_view::npos;
  const char end = crLines ? '\r' : '\n';
  std::vector<std::string_view> lines;
  while (!data.empty()) {
    const std::size_t at = data.find(end);
    lines.push_back(data.substr(0, at));
    if (at == std::string_view::npos) break;
    data.remove_prefix(at + 1);
    if (crLines && !data.empty() && data.front() == '\n') data.remove_prefix(1);
  }
  return lines;
}

DoorLineEnds doorLineEnds(std::string_view data) {
  data = data.substr(0, data.find(kEndOfData));
  DoorLineEnds ends;
  ends.atLf = endsLinesAtLf(data);
  int line = 1;
  bool counted = false;  // the line `line` is among the others already
  for (std::size_t i = 0; i < data.size(); ++i) {
    const bool crLf = data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n';
    if (ends.atLf) {
      if (data[i] == '\r' && !counted) ends.otherwise.push_back(line), counted = true;
      if (data[i] == '\n') ++line, counted = false;
    } else if (data[i] == '\r') {
      i += crLf;
      ++line;
    } else if (data[i] == '\n') {
      ends.otherwise.push_back(line++);
    }
  }
  return ends;
}

ConfigFile readConfigFile(Platform& platform, const Bytes& path, const Bytes& shownPath, Bytes* text) {
  FieldReader config = FieldReader::open(platform, path, shownPath, kConfigFileCap);
  config.skipByteOrderMark();
  ConfigFile file;
  file.sysopNameRead = config.readField();
  file.settings.recordSysop = config.readField();
  file.settings.bulletinDir = config.readField();
  file.boardNameRead = config.readField();
  try {
    file.settings.sysopName = cp437FromUtf8(file.sysopNameRead);
    file.settings.boardName = cp437FromUtf8(file.boardNameRead);
  } catch (const std::bad_alloc&) {
    throw Failure(failure::kOutOfMemory, "reading " + shownPath);
  }
  if (text) *text = config.text();
  return file;
}

Bytes findDoorFile(Platform& platform, const Bytes& given) {
  Bytes directory;
  if (!given.empty()) {
    try {
      platform.findDirectory(given);
      directory = given;
    } catch (const Failure&) {
      return given;  // a file, or nothing there: opening it tells
    }
  }
  std::vector<Platform::Variant> variants = platform.caseVariants(directory, kDoorFileName);
  // Another user's file is never the board's, however new.
  std::erase_if(variants, [](const Platform::Variant& variant) { return variant.foreign; });
  if (variants.empty()) return platform.fileIn(directory, kDoorFileName);
  const Platform::Variant* newest = &variants.front();
  for (const Platform::Variant& variant : variants) {
    const bool later = variant.modified > newest->modified;
    const bool exactOnATie = variant.modified == newest->modified && variant.name == kDoorFileName;
    if (later || exactOnATie) newest = &variant;
  }
  return platform.fileIn(directory, newest->name);
}

DoorFile readDoorFile(Platform& platform, const Bytes& path, const Bytes& shownPath, Bytes* text) {
  DoorFile file;
  Bytes data;
  std::unique_ptr<ReadFile> door = Files(platform).openRead(path);
  char chunk[16 * 1024];
  while (data.size() < kDoorFileLimit) {
    const std::size_t got = door->read(chunk, sizeof chunk);
    if (got == 0) break;
    data.append(chunk, got);
    if (std::string_view(chunk, got).find(kEndOfData) != std::string_view::npos) break;  // the data ends there
  }
  door->close();
  std::string_view bytes(data);
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  if (text) *text = bytes;
  Bytes withoutCrs;
  DoorLines lines = doorLinesOf(bytes.substr(0, bytes.find(kEndOfData)), withoutCrs);
  file.linesRead = std::move(lines.kept);
  file.lines = lines.count;
  file.shown = shownPath;
  auto line = [&](int number) {
    const std::optional<std::string_view>& found = lines.line[static_cast<std::size_t>(number)];
    if (!found) throw Failure(failure::kInputPastEnd, "reading " + shownPath);
    return LineBytes(*found);
  };
  // A field of a line. A quote left open runs to the end of its line, and the
  // line's end is no part of the value.
  Bytes raw;
  auto field = [&](auto&& source) {
    try {
      std::string_view value = scanField(source, raw).value_or(std::string_view());
      if (value.ends_with("\r\n")) value.remove_suffix(2);
      return Bytes(value);
    } catch (const std::bad_alloc&) {
      throw Failure(failure::kOutOfMemory, "reading " + shownPath);
    }
  };

  DoorCaller caller;
  caller.baud = field(line(2));
  if (lines.line[kNodeLine]) file.node = field(line(kNodeLine));
  file.name = caller.name = field(line(kNameLine));
  file.nameLine = *lines.line[kNameLine];
  // The rest is needed only when the caller is recorded; a file that ends before it
  // gives the name alone.
  if (!lines.line[kPlaceLine] || !lines.line[kCallerLines]) return file;
  file.placeLine = *lines.line[kPlaceLine];
  file.callsLine = *lines.line[kCallerLines];
  LineBytes place = line(kPlaceLine);
  caller.city = field(place);
  file.placeFields = 1;
  if (!atEndOf(place)) caller.state = field(place), ++file.placeFields;
  while (!atEndOf(place)) {
    caller.state += ' ';
    caller.state += field(place);
    ++file.placeFields;
  }
  caller.calls = field(line(kCallerLines));
  for (Bytes* value : {&caller.baud, &caller.name, &caller.city, &caller.state, &caller.calls})
    *value = cp437FromUtf8(*value);
  file.caller = std::move(caller);
  return file;
}

}  // namespace wirpel

namespace wirpel {

namespace {

// Hands each character of `value` to `each`, and tells whether it is valid UTF-8
// holding at least one character of more than one byte (where it is not, `each` may
// have had some of its characters already).
template <typename Each>
bool eachCharacter(const Bytes& value, Each&& each) {
  bool multiByte = false;
  for (std::size_t i = 0; i < value.size();) {
    const auto lead = static_cast<unsigned char>(value[i]);
    if (lead < 0x80) {
      each(char32_t(lead));
      ++i;
      continue;
    }
    // The length of the sequence, and the least character it may stand for.
    const std::size_t length = lead >= 0xF5   ? 0
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC2 ? 2
                                              : 0;
    if (length == 0 || i + length > value.size()) return false;
    char32_t character = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(value[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      character = character << 6 | (next & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return false;
    each(character);
    multiByte = true;
    i += length;
  }
  return multiByte;
}

bool isMultiByteUtf8(const Bytes& value) {
  return eachCharacter(value, [](char32_t) {});
}

}  // namespace

Bytes cp437FromUtf8(const Bytes& value) {
  if (!isMultiByteUtf8(value)) return value;
  Bytes converted;
  eachCharacter(value, [&](char32_t character) {
    const std::optional<unsigned char> byte =
        character < 0x80 ? std::optional<unsigned char>(static_cast<unsigned char>(character)) : cp437Byte(character);
    converted += byte ? static_cast<char>(*byte) : '?';
  });
  return converted;
}

std::u32string charactersCp437Lacks(const Bytes& value) {
  std::u32string lacking;
  if (!isMultiByteUtf8(value)) return lacking;
  eachCharacter(value, [&](char32_t character) {
    if (character >= 0x80 && !cp437Byte(character) && lacking.find(character) == std::u32string::npos)
      lacking += character;
  });
  return lacking;
}

}  // namespace wirpel
