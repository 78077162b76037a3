#pragma once

#include <cstddef>
#include <string_view>

#include "list/caller_record.h"

namespace wirpel {

inline const Bytes kAnsiBulletinName = "WIRPEL.ANS";
inline const Bytes kPlainBulletinName = "WIRPEL.ASC";

// Colour sequences of the ANSI bulletin.
namespace colour {
inline constexpr std::string_view kWhite = "\x1b[1;37m";
inline constexpr std::string_view kBlue = "\x1b[1;34m";
inline constexpr std::string_view kCyan = "\x1b[1;36m";
inline constexpr std::string_view kMagenta = "\x1b[1;35m";
inline constexpr std::string_view kYellow = "\x1b[1;33m";
inline constexpr std::string_view kGreen = "\x1b[1;32m";
inline constexpr std::string_view kBlink = "\x1b[1;5m";
inline constexpr std::string_view kReset = "\x1b[0m";
}  // namespace colour

// The line that ends both bulletins.
inline constexpr std::string_view kEndMarkerLine = "\x01\r\n";

// The six header lines: form feed, blank line, title with the board name, and the
// column captions in a double-line frame.
Bytes ansiHeader(const Bytes& boardName);
Bytes plainHeader(const Bytes& boardName);

// Column rules: blanks after a name of n bytes, the speed as shown, blanks between
// the place and the speed (span 27 in the ANSI row, 28 in the plain row), and
// blanks before the calls.
std::size_t nameGap(std::size_t n);
Bytes shownSpeed(const Bytes& baud);
std::size_t speedGap(std::size_t f, std::size_t b, std::size_t span);
bool isNewCaller(const Bytes& calls);
std::size_t callsGap(std::size_t c);

// How far a record's values move what follows them in its row, by the rules above
// (both bulletins move alike): against a row whose values fit their columns, in
// columns, right where positive, left where negative, 0 where the value fits.
struct ColumnMoves {
  int name = 0;   // the rest of the row, after a name of other than 5 to 20 bytes
  int place = 0;  // the speed and the calls, after a place of other than 6 to 21 bytes
  int speed = 0;  // the calls, after a speed of other than 1 or 3 to 5 bytes
  int calls = 0;  // the end of the calls against the end of the Calls column
  bool fit() const { return name == 0 && place == 0 && speed == 0 && calls == 0; }
};
ColumnMoves columnMoves(const CallerRecord& record);

// One record's row, ended by CR LF. Bytes below 0x20 and 0x7F in the record's
// values are shown as blanks, so that a caller's name cannot carry escape
// sequences or line ends into the bulletins; lengths stay as they are.
Bytes ansiRow(const CallerRecord& record);
Bytes plainRow(const CallerRecord& record);

}  // namespace wirpel
