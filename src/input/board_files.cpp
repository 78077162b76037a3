#include "input/board_files.h"

#include "platform/operation.h"

#include <algorithm>
#include <array>
#include <vector>

#include "input/cp437.h"

namespace wirpel {
namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
// More than any drop file holds; what is past it is never read.
constexpr std::size_t kDoorFileLimit = 1 << 20;
constexpr int kNameLine = 10;
constexpr int kCallerLines = 16;

}  // namespace

std::vector<std::string_view> linesOf(std::string_view data) {
  data = data.substr(0, data.find(kEndOfData));
  const char end = data.find('\r') == std::string_view::npos ? '\n' : '\r';
  std::vector<std::string_view> lines;
  while (!data.empty()) {
    const std::size_t at = data.find(end);
    lines.push_back(data.substr(0, at));
    if (at == std::string_view::npos) break;
    data.remove_prefix(at + 1);
    if (end == '\r' && !data.empty() && data.front() == '\n') data.remove_prefix(1);
  }
  return lines;
}

ConfigFile readConfigFile(Platform& platform, const Bytes& path, const Bytes& name, Bytes* text) {
  FieldReader config = FieldReader::open(platform, path, name);
  config.skipByteOrderMark();
  config.keepBytes(text);
  ConfigFile file{{}, config.identify()};
  file.settings.sysopName = config.readField();
  file.settings.recordSysop = config.readField();
  file.settings.bulletinDir = config.readField();
  file.settings.boardName = config.readField();
  config.close();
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
  const std::vector<Platform::Variant> variants = platform.caseVariants(directory, kDoorFileName);
  if (variants.empty()) return platform.fileIn(directory, kDoorFileName);
  const Platform::Variant* newest = &variants.front();
  for (const Platform::Variant& variant : variants) {
    const bool later = variant.modified > newest->modified;
    const bool exactOnATie = variant.modified == newest->modified && variant.name == kDoorFileName;
    if (later || exactOnATie) newest = &variant;
  }
  return platform.fileIn(directory, newest->name);
}

DoorFile readDoorFile(Platform& platform, const Bytes& path, const Bytes& name, Bytes* text) {
  DoorFile file;
  Bytes data;
  File door;
  try {
    door = File::openRead(platform, path);
  } catch (const Failure& failure) {
    throw Failure(failure.number(), verb(Op::Open) + name);
  }
  try {
    file.id = door.identify();
    char chunk[16 * 1024];
    while (data.size() < kDoorFileLimit && data.find(kEndOfData) == Bytes::npos) {
      const std::size_t got = door.read(chunk, sizeof chunk);
      if (got == 0) break;
      data.append(chunk, got);
    }
    door.close();
  } catch (const Failure& failure) {
    throw Failure(failure.number(), verb(Op::Read) + name);
  }
  if (text) *text = data;
  std::string_view bytes(data);
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  const std::vector<std::string_view> lines = linesOf(bytes);
  file.linesRead = onlyLinesRead(bytes);
  // The fields of line `number` (from 1), read as a file of its own that ends with
  // the line's CR LF: an empty line, or one of blanks, is one empty field, and in a
  // file with CRs an LF alone inside the line is dropped, as everywhere in it.
  Bytes withEnd;
  auto line = [&](int number) {
    if (static_cast<std::size_t>(number) > lines.size()) throw Failure(failure::kInputPastEnd, "reading " + name);
    withEnd.assign(lines[static_cast<std::size_t>(number) - 1]);
    withEnd += "\r\n";
    return FieldReader::fromBytes(withEnd, name);
  };
  // A field of such a line. A quote left open runs to the end of its line, and the
  // line's end is no part of the value.
  auto field = [](auto&& reader) {
    Bytes value = reader.readField();
    if (value.ends_with("\r\n")) value.resize(value.size() - 2);
    return value;
  };

  DoorCaller caller;
  caller.baud = field(line(2));
  if (lines.size() >= 4) file.node = field(line(4));
  file.name = caller.name = field(line(kNameLine));
  try {  // the rest is needed only when the caller is recorded
    FieldReader place = line(11);
    caller.city = field(place);
    file.placeFields = 1;
    if (!place.atEnd()) caller.state = field(place), ++file.placeFields;
    while (!place.atEnd()) {
      caller.state += ' ';
      caller.state += field(place);
      ++file.placeFields;
    }
    caller.calls = field(line(kCallerLines));
    for (Bytes* value : {&caller.baud, &caller.name, &caller.city, &caller.state, &caller.calls})
      *value = cp437FromUtf8(*value);
    file.caller = std::move(caller);
  } catch (const Failure& failure) {
    file.callerFailure = failure;
  }
  return file;
}

Bytes onlyLinesRead(std::string_view text) {
  constexpr std::array<std::size_t, 5> kLinesRead = {2, 4, kNameLine, 11, kCallerLines};
  const std::string_view end = text.substr(0, text.find(kEndOfData)).find('\r') == std::string_view::npos ? "\n" : "\r\n";
  Bytes kept;
  std::size_t number = 0;
  for (const std::string_view line : linesOf(text)) {
    if (std::find(kLinesRead.begin(), kLinesRead.end(), ++number) != kLinesRead.end()) kept += line;
    kept += end;
  }
  return kept;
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
