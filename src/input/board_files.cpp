#include "input/board_files.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "input/cp437.h"

namespace wirpel {
namespace {

// More than any drop file holds; what is past it is never read.
constexpr std::size_t kDoorFileLimit = 1 << 20;
constexpr int kNodeLine = 4;
constexpr int kNameLine = 10;
constexpr int kPlaceLine = 11;
constexpr int kCallerLines = 16;
constexpr std::array<int, 5> kLinesRead = {2, kNodeLine, kNameLine, kPlaceLine, kCallerLines};

// Hands each line of `data` to `each`, with whether the lines end with CR: the
// data ends at a 0x1A; a line ends at a CR (an LF right after it belongs to the
// line end), or, where the data holds no CR, at each LF.
template <typename Each>
void eachLine(std::string_view data, Each&& each) {
  data = data.substr(0, data.find(kEndOfData));
  const bool crLines = data.find('\r') != std::string_view::npos;
  const char end = crLines ? '\r' : '\n';
  while (!data.empty()) {
    const std::size_t at = data.find(end);
    each(data.substr(0, at), crLines);
    if (at == std::string_view::npos) break;
    data.remove_prefix(at + 1);
    if (crLines && !data.empty() && data.front() == '\n') data.remove_prefix(1);
  }
}

// The lines of a drop file the program reads, by their number (from 1), how many
// lines it holds, and the file as kept: those lines as they are, every other one
// empty.
struct DoorLines {
  std::array<std::optional<std::string_view>, kCallerLines + 1> line;
  int count = 0;
  Bytes kept;
};

DoorLines doorLinesOf(std::string_view text) {
  DoorLines lines;
  eachLine(text, [&](std::string_view line, bool crLines) {
    if (std::find(kLinesRead.begin(), kLinesRead.end(), ++lines.count) != kLinesRead.end()) {
      lines.line[static_cast<std::size_t>(lines.count)] = line;
      lines.kept += line;
    }
    lines.kept += crLines ? "\r\n" : "\n";
  });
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

std::vector<std::string_view> linesOf(std::string_view data) {
  std::vector<std::string_view> lines;
  eachLine(data, [&](std::string_view line, bool) { lines.push_back(line); });
  return lines;
}

ConfigFile readConfigFile(Platform& platform, const Bytes& path, const Bytes& shownPath, Bytes* text) {
  FieldReader config = FieldReader::open(platform, path, shownPath);
  config.skipByteOrderMark();
  config.keepBytes(text);
  ConfigFile file;
  file.settings.sysopName = config.readField();
  file.settings.recordSysop = config.readField();
  file.settings.bulletinDir = config.readField();
  file.settings.boardName = config.readField();
  config.close();
  if (text && text->starts_with(kByteOrderMark)) text->erase(0, kByteOrderMark.size());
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
  std::unique_ptr<ReadFile> door = platform.openRead(path);
  char chunk[16 * 1024];
  while (data.size() < kDoorFileLimit && data.find(kEndOfData) == Bytes::npos) {
    const std::size_t got = door->read(chunk, sizeof chunk);
    if (got == 0) break;
    data.append(chunk, got);
  }
  door->close();
  std::string_view bytes(data);
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  if (text) *text = bytes;
  DoorLines lines = doorLinesOf(bytes);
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

Bytes cp437FromUtf8(const Bytes& value) {
  Bytes converted;
  bool multiByte = false;
  for (std::size_t i = 0; i < value.size();) {
    const auto lead = static_cast<unsigned char>(value[i]);
    if (lead < 0x80) {
      converted += static_cast<char>(lead);
      ++i;
      continue;
    }
    // The length of the sequence, and the least character it may stand for.
    const std::size_t length = lead >= 0xF5   ? 0
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC2 ? 2
                                              : 0;
    if (length == 0 || i + length > value.size()) return value;
    char32_t character = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(value[i + k]);
      if ((next & 0xC0) != 0x80) return value;
      character = character << 6 | (next & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return value;
    const std::optional<unsigned char> byte = cp437Byte(character);
    converted += byte ? static_cast<char>(*byte) : '?';
    multiByte = true;
    i += length;
  }
  return multiByte ? converted : value;
}

}  // namespace wirpel
