#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/field_reader.h"

namespace wirpel {

inline const Bytes kConfigFileName = "WIRPEL.CFG";
inline const Bytes kDoorFileName = "DOOR.SYS";

// The four values of the configuration file, one field each.
struct Settings {
  Bytes sysopName;
  Bytes recordSysop;  // "Y" or "y": the sysop's calls count like any other
  Bytes bulletinDir;
  Bytes boardName;
  bool operator==(const Settings&) const = default;
};

// The caller as the board's drop file gives them.
struct DoorCaller {
  Bytes baud;
  Bytes name;
  Bytes city;
  Bytes state;
  Bytes calls;
  // City and state as one text: city, ", ", state.
  Bytes fromText() const { return city + ", " + state; }
  bool operator==(const DoorCaller&) const = default;
};

// Whether the sysop's own calls count like any other ("Y" or "y").
inline bool recordsSysop(const Settings& settings) {
  return settings.recordSysop == "Y" || settings.recordSysop == "y";
}

// The most of WIRPEL.CFG the program reads: what lies past it is never read.
inline constexpr std::size_t kConfigFileCap = 64 * 1024;

// WIRPEL.CFG as read: the sysop's name and the board's name turned from UTF-8 into
// CP437 as the drop file's values are (cp437FromUtf8), so that the sysop test and
// the bulletins see CP437 whichever the sysop's editor wrote; the bulletin
// directory stays the bytes the file system names.
struct ConfigFile {
  Settings settings;
  Bytes sysopNameRead, boardNameRead;  // lines 1 and 4 as written, before they were turned
};
// Reads the first four fields of WIRPEL.CFG at `path`; throws the failure that
// stopped it: the platform's, or one naming the file by `shownPath` (the path
// messages show). A UTF-8 byte order mark at its very start is no part of the first
// value. Where `text` is given, the bytes read land there too, less that mark.
ConfigFile readConfigFile(Platform& platform, const Bytes& path = kConfigFileName,
                          const Bytes& shownPath = kConfigFileName, Bytes* text = nullptr);

// The lines of a text file's bytes, as its fields are read: its data ends at a
// 0x1A; a line ends at a CR (an LF right after it belongs to the line end), or, in
// a file with no CR at all, at each LF.
std::vector<std::string_view> linesOf(std::string_view data);

// How a drop file's lines end (`data`: its bytes after a byte order mark). Its data
// ends at a 0x1A. Where it holds more lone LFs (an LF not after a CR) than CRs, its
// lines end at each LF and every CR in it is dropped; otherwise a line ends at each
// CR (an LF right after it belongs to the line end) and a lone LF inside a line is
// dropped. So one stray CR in an LF file, or one lone LF in a CR LF file, changes
// nothing of how the rest is read.
struct DoorLineEnds {
  bool atLf = false;  // the lines end at each LF
  // The lines that end otherwise: where the lines end at each LF, the ones (counted
  // by LF) that hold a CR; else the ones that end with an LF alone, counted as each
  // CR, CR LF or lone LF ending a line (as the board meant them).
  std::vector<int> otherwise;
};
DoorLineEnds doorLineEnds(std::string_view data);

// The drop file a run reads: `given` (from --door) names it or the directory that
// holds it; without it, the run's own directory holds it. In a directory, of the
// files named DOOR.SYS in any case the one written last is taken (the board writes
// it anew for every call; an older one is a leftover), on equal times the exact
// name first, then the others in byte order.
Bytes findDoorFile(Platform& platform, const Bytes& given);

// DOOR.SYS as read, in one pass: the caller's name as read (line 10), and the rest
// of the caller for the list (lines 2, 10, 11 and 16) where the file holds them. Its
// lines end as doorLineEnds says.
// Each line is read as a file of its own that ends with the line's CR LF, so that
// nothing reaches past its line and an empty line is an empty value: the first
// field of each, and of line 11 the city and the state (a third or later field
// joins the state after one blank; `, ` is an empty city and an empty state). The caller's values that are UTF-8
// are turned into CP437 (the name as read stays for the sysop test).
struct DoorFile {
  Bytes node;  // line 4, the node number, or empty
  Bytes name;
  std::optional<DoorCaller> caller;  // where the file holds 16 lines or more
  int lines = 0;                     // the lines its data holds; none where it was not read
  Bytes shown;                       // the path messages show it by
  int placeFields = 0;               // the fields line 11 held
  // Lines 11 and 16 as the file holds them, where it does.
  Bytes placeLine, callsLine;
  Bytes nameLine;  // line 10 as the file holds it
  // The file as a drop file to keep (--keep-door): every line the program reads
  // (2, 4, 10, 11 and 16) as it was read, every other one (the password, the phone
  // numbers) empty, each ended as the file ends its lines (LF where they end at each
  // LF, else CR LF). Read again, it gives what the file gave.
  Bytes linesRead;
};
// Throws the failure that stopped it before the name: the platform's, or one naming
// the file by `shownPath` (the path messages show). Where `text` is given, the bytes
// read land there too, less a byte order mark at the very start.
DoorFile readDoorFile(Platform& platform, const Bytes& path = kDoorFileName, const Bytes& shownPath = kDoorFileName,
                      Bytes* text = nullptr);

// A value turned from UTF-8 into CP437 where it is valid UTF-8 holding at least one
// character of more than one byte: each character that CP437 has gets its byte,
// every other one becomes '?'. Anything else is returned as it is.
Bytes cp437FromUtf8(const Bytes& value);
// The characters of a value that cp437FromUtf8 turns into '?', each once, in the
// order they come; none where it does not turn the value.
std::u32string charactersCp437Lacks(const Bytes& value);

}  // namespace wirpel
