/*
 * Builds the header and the caller rows of the two bulletins, one with colour sequences and one
 * without. Both headers come from one routine that leaves the colours out for the plain form. A
 * row takes its values from rowParts, which blanks control bytes and works out the gaps from the
 * stored lengths, and the row functions join them. columnMoves applies the same gap rules to tell
 * how far a value that does not fit shifts the rest of its row. The functions share no state.
 */
#include "bulletin/bulletin_text.h"

namespace wirpel {
namespace {

constexpr std::string_view kTitle = "  Wirpel Callers to ";
constexpr std::string_view kCaptions[] = {" Date:     ", "Time:      ", "Name:            ",
                                          "From:                 ", "Baud:  ", "Calls: "};
// Equals the captions' lengths together, 11 + 11 + 17 + 22 + 7 + 7 = 75. Changing a caption
// without this number puts the right edge of the frame out of line.
constexpr std::size_t kFrameWidth = 75;
constexpr std::string_view kCrLf = "\r\n";

// CP437 double-line frame.
constexpr char kTopLeft = '\xc9';
constexpr char kTopRight = '\xbb';
constexpr char kBottomLeft = '\xc8';
constexpr char kBottomRight = '\xbc';
constexpr char kHorizontal = '\xcd';
constexpr char kVertical = '\xba';

Bytes frameLine(char left, char right) {
  Bytes line(1, left);
  line.append(kFrameWidth, kHorizontal);
  line += right;
  line += kCrLf;
  return line;
}

Bytes captions() {
  Bytes text;
  for (std::string_view caption : kCaptions) text += caption;
  return text;
}

// A caller's value as the bulletins show it: control bytes become blanks.
Bytes shown(const Bytes& value) {
  Bytes text = value;
  for (char& byte : text) {
    // Where char is signed, CP437 letters from 0x80 up would compare as negative, fall below 0x20
    // and be blanked.
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || code == 0x7f) byte = ' ';
  }
  return text;
}

Bytes blanks(std::size_t count) { return Bytes(count, ' '); }

// The values of a row, made safe to show, and the blanks between them.
struct RowParts {
  Bytes date, time, name, fromText, speed, calls;
  std::size_t nameBlanks;
  bool newCaller;
  std::size_t callsBlanks;
  std::size_t baudLength;  // the speed as stored, before "Local"
};

// The gaps are taken from the record's stored lengths. shown() replaces byte for byte, so they
// hold for the cleaned values too; only the speed can change length, hence the separate
// baudLength.
RowParts rowParts(const CallerRecord& record) {
  return RowParts{shown(record.date),     shown(record.time),
                  shown(record.name),     shown(record.fromText),
                  shown(shownSpeed(record.baud)), shown(record.calls),
                  nameGap(record.name.size()), isNewCaller(record.calls),
                  callsGap(record.calls.size()), record.baud.size()};
}

// The header lines; the ANSI one carries its colours, the plain one the same bytes
// without them.
Bytes header(const Bytes& boardName, bool inColour) {
  Bytes text;
  auto paint = [&](std::string_view colour) {
    if (inColour) text += colour;
  };
  paint(colour::kWhite);
  text += "\x0c";
  text += kCrLf;
  text += kCrLf;
  paint(colour::kWhite);
  text += kTitle;
  text += boardName;
  paint(colour::kBlue);
  text += kCrLf;
  text += frameLine(kTopLeft, kTopRight);
  text += kVertical;
  paint(colour::kCyan);
  text += captions();
  paint(colour::kBlue);
  text += kVertical;
  text += kCrLf;
  text += frameLine(kBottomLeft, kBottomRight);
  return text;
}

}  // namespace

Bytes ansiHeader(const Bytes& boardName) { return header(boardName, true); }
Bytes plainHeader(const Bytes& boardName) { return header(boardName, false); }


// A name of 5 to 20 bytes is padded to 21 columns: 11 bytes get 10 blanks. Other lengths get a
// fixed 16, so 25 bytes take 41 columns and push the rest of the row 20 to the right.
std::size_t nameGap(std::size_t n) { return n >= 5 && n <= 20 ? 21 - n : 16; }

Bytes shownSpeed(const Bytes& baud) { return baud.size() == 1 ? Bytes("Local") : baud; }

// Ends the speed at column `span` of the place: f = 12, b = 4 and span 27 give 11 blanks. A
// one-byte speed counts as 5, the width of "Local". The largest widths, 21 and 5, still leave one
// blank of 27, so the unsigned subtraction cannot wrap with either bulletin's span.
std::size_t speedGap(std::size_t f, std::size_t b, std::size_t span) {
  if (b != 1 && b != 3 && b != 4 && b != 5) return 0;
  const std::size_t shownWidth = b == 1 ? 5 : b;
  const std::size_t fromWidth = f >= 6 && f <= 21 ? f : 6;
  return span - fromWidth - shownWidth;
}

bool isNewCaller(const Bytes& calls) { return calls == "1"; }

std::size_t callsGap(std::size_t c) { return c >= 1 && c <= 5 ? 7 - c : 2; }

ColumnMoves columnMoves(const CallerRecord& record) {
  constexpr std::size_t kSpan = 27;  // the ANSI row's: the plain row's is one more, which moves nothing
  constexpr int kNameColumns = 21, kCallsColumns = 7;
  // Any speed of 1 or 3 to 5 bytes would do. With one that fits, the place's move is measured free
  // of the record's own speed.
  const Bytes fitting = "2400";
  const auto size = [](const Bytes& value) { return static_cast<int>(value.size()); };
  // Where the speed ends, counted from where the place begins.
  const auto speedEnd = [&](const Bytes& baud) {
    return size(record.fromText) + static_cast<int>(speedGap(record.fromText.size(), baud.size(), kSpan)) +
           size(shownSpeed(baud));
  };
  ColumnMoves moves;
  moves.name = size(record.name) + static_cast<int>(nameGap(record.name.size())) - kNameColumns;
  moves.place = speedEnd(fitting) - static_cast<int>(kSpan);
  // Only the speed's own share is left, as the place's move cancels out. A 12-byte place with a
  // 6-byte speed gets no gap and ends at 18 instead of 27: a move of -9.
  moves.speed = speedEnd(record.baud) - speedEnd(fitting);
  if (!isNewCaller(record.calls) && !record.calls.empty())  // none leave the column empty
    moves.calls = size(record.calls) + static_cast<int>(callsGap(record.calls.size())) - kCallsColumns;
  return moves;
}

Bytes ansiRow(const CallerRecord& record) {
  const RowParts row = rowParts(record);
  Bytes line;
  line.reserve(160 + row.name.size() + row.fromText.size() + row.speed.size() + row.calls.size());
  line += colour::kWhite;
  line += row.date;
  line += blanks(3);
  line += colour::kCyan;
  line += row.time;
  line += blanks(2);
  line += colour::kMagenta;
  line += row.name;
  line += blanks(row.nameBlanks);
  line += colour::kYellow;
  line += row.fromText;
  // Needs the stored length: given the 5 bytes of "Local" the result would be the same, but other
  // callers of speedGap pass the stored one.
  line += blanks(speedGap(row.fromText.size(), row.baudLength, 27));
  line += colour::kWhite;
  line += row.speed;
  if (row.newCaller) {
    line += colour::kGreen;
    line += colour::kBlink;
    // Four blanks and the word fill the same 7 columns that callsGap gives a count of up to 5
    // digits.
    line += "    New";
    // Ends the blinking here, as the colours set by the next row would not switch it off.
    line += colour::kReset;
  } else {
    line += blanks(row.callsBlanks);
    line += colour::kCyan;
    line += row.calls;
  }
  line += kCrLf;
  return line;
}

Bytes plainRow(const CallerRecord& record) {
  const RowParts row = rowParts(record);
  Bytes line;
  line.reserve(100 + row.name.size() + row.fromText.size() + row.speed.size() + row.calls.size());
  line += ' ';
  // A longer date keeps its last eight bytes, where ansiRow shows it whole; a shorter one is not
  // padded.
  line += row.date.size() > 8 ? row.date.substr(row.date.size() - 8) : row.date;
  line += blanks(2);
  line += row.time;
  line += blanks(2);
  line += row.name;
  line += blanks(row.nameBlanks);
  line += row.fromText;
  // The span is 28 here against 27 in ansiRow, so the gap is one blank wider wherever speedGap
  // pads.
  line += blanks(speedGap(row.fromText.size(), row.baudLength, 28));
  line += row.speed;
  if (row.newCaller) {
    line += "    New";
  } else {
    line += blanks(row.callsBlanks);
    line += row.calls;
  }
  line += kCrLf;
  return line;
}


}  // namespace wirpel
