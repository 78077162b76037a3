/*
 * Pins the exact bytes of the bulletins' text: the two headers, the ANSI and plain rows, and the
 * column rules that set the gaps in a row. Expected bytes are put together by hand from colour
 * sequences, text and counted blanks, so a change of one blank fails a test. The row cases run
 * through one parameterised test with two tables, worked examples and edge cases, while the gap
 * functions are also called directly at the limits of their ranges.
 */
#include "bulletin/bulletin_text.h"

#include <gtest/gtest.h>

#include "support/bytes.h"

namespace wirpel::testing {
namespace {

using namespace colour;

Bytes sp(std::size_t k) { return Bytes(k, ' '); }
Bytes cat(std::initializer_list<std::string_view> parts) {
  Bytes bytes;
  for (std::string_view part : parts) bytes += part;
  return bytes;
}

// The frame is 77 columns wide, two corners around 75 fill bytes. The captions are 75 bytes as
// well, so the side bars stand in line with the corners.
const Bytes kTop = "\xc9" + Bytes(75, '\xcd') + "\xbb\r\n";
const Bytes kBottom = "\xc8" + Bytes(75, '\xcd') + "\xbc\r\n";
const Bytes kCaptions = " Date:     Time:      Name:            From:                 Baud:  Calls: ";

TEST(BulletinHeaders, AreTheSixLinesForTheBoard) {
  EXPECT_BYTES(ansiHeader("Night Owl"),
               cat({kWhite, "\x0c\r\n", "\r\n", kWhite, "  Wirpel Callers to Night Owl", kBlue, "\r\n", kTop,
                    "\xba", kCyan, kCaptions, kBlue, "\xba\r\n", kBottom}));
  EXPECT_BYTES(plainHeader("Night Owl"),
               cat({"\x0c\r\n", "\r\n", "  Wirpel Callers to Night Owl\r\n", kTop, "\xba", kCaptions, "\xba\r\n",
                    kBottom}));
}

TEST(BulletinHeaders, TakeTheBoardNameAsItIs) {
  for (const Bytes& board : {Bytes(""), Bytes(70, 'N'), Bytes("\x8e\x99\x1b[5m,\x01")}) {
    // Without the name the plain header has 264 bytes: 3 + 2 for the first two lines, 20 + 2 for
    // the title line, and 79 each for the two frame lines and the captions. The five colour
    // sequences of the ANSI header add 35, which makes 299.
    EXPECT_EQ(ansiHeader(board).size(), 299 + board.size());
    EXPECT_EQ(plainHeader(board).size(), 264 + board.size());
    EXPECT_NE(ansiHeader(board).find("to " + board), Bytes::npos);
    // With its colours taken out the ANSI header must equal the plain one, so the text of the two
    // cannot drift apart.
    Bytes withoutColour = ansiHeader(board);
    for (std::string_view sequence : {kWhite, kBlue, kCyan}) {
      // The search starts from the front again after each erase, since a sequence can occur more
      // than once.
      for (auto at = withoutColour.find(sequence); at != Bytes::npos; at = withoutColour.find(sequence))
        withoutColour.erase(at, sequence.size());
    }
    if (board.find('\x1b') == Bytes::npos) {
      EXPECT_BYTES(withoutColour, plainHeader(board));
    }
  }
}

struct RowCase {
  const char* what;
  CallerRecord record;
  Bytes ansi;
  Bytes plain;
};
// googletest prints a parameter through this function; without it a failing case would be shown as
// a dump of its bytes.
void PrintTo(const RowCase& c, std::ostream* out) { *out << c.what; }

class BulletinRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(BulletinRows, AreLaidOutByByteLengths) {
  EXPECT_BYTES(ansiRow(GetParam().record), GetParam().ansi) << GetParam().what;
  EXPECT_BYTES(plainRow(GetParam().record), GetParam().plain) << GetParam().what;
}

// Gaps follow from byte lengths. JOHN SMITH takes 10 + 11 = 21 columns. SPRINGFIELD, IL with 2400
// takes 15 + 8 + 4 = 27 in the ANSI row and 15 + 9 + 4 = 28 in the plain one, and the calls take 5
// + 2 = 7. The long name, the long place and the six-byte speed fall outside these ranges, so
// their columns no longer line up with the other rows. A first call shows New in place of the
// number, with the gap of three digits.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, BulletinRows,
    ::testing::Values(
        RowCase{"ordinary",
                {"06-15-94", "21:08", "JOHN SMITH", "SPRINGFIELD, IL", "2400", "37"},
                cat({kWhite, "06-15-94", sp(3), kCyan, "21:08", sp(2), kMagenta, "JOHN SMITH", sp(11), kYellow,
                     "SPRINGFIELD, IL", sp(8), kWhite, "2400", sp(5), kCyan, "37\r\n"}),
                cat({sp(1), "06-15-94", sp(2), "21:08", sp(2), "JOHN SMITH", sp(11), "SPRINGFIELD, IL", sp(9),
                     "2400", sp(5), "37\r\n"})},
        RowCase{"local log-on",
                {"06-15-94", "21:40", "MARY JONES", "AUSTIN, TX", "0", "112"},
                cat({kWhite, "06-15-94", sp(3), kCyan, "21:40", sp(2), kMagenta, "MARY JONES", sp(11), kYellow,
                     "AUSTIN, TX", sp(12), kWhite, "Local", sp(4), kCyan, "112\r\n"}),
                cat({sp(1), "06-15-94", sp(2), "21:40", sp(2), "MARY JONES", sp(11), "AUSTIN, TX", sp(13),
                     "Local", sp(4), "112\r\n"})},
        RowCase{"first call",
                {"06-16-94", "08:05", "JANE ROE", "PORTLAND, OR", "14400", "1"},
                cat({kWhite, "06-16-94", sp(3), kCyan, "08:05", sp(2), kMagenta, "JANE ROE", sp(13), kYellow,
                     "PORTLAND, OR", sp(10), kWhite, "14400", kGreen, kBlink, sp(4), "New", kReset, "\r\n"}),
                cat({sp(1), "06-16-94", sp(2), "08:05", sp(2), "JANE ROE", sp(13), "PORTLAND, OR", sp(11),
                     "14400", sp(4), "New\r\n"})},
        RowCase{"long name",
                {"06-16-94", "09:30", "CHRISTOPHER WORTHINGTON", "BOSTON, MA", "300", "1234"},
                cat({kWhite, "06-16-94", sp(3), kCyan, "09:30", sp(2), kMagenta, "CHRISTOPHER WORTHINGTON", sp(16),
                     kYellow, "BOSTON, MA", sp(14), kWhite, "300", sp(3), kCyan, "1234\r\n"}),
                cat({sp(1), "06-16-94", sp(2), "09:30", sp(2), "CHRISTOPHER WORTHINGTON", sp(16), "BOSTON, MA",
                     sp(15), "300", sp(3), "1234\r\n"})},
        RowCase{"long place",
                {"06-16-94", "10:12", "AL", "SAN FRANCISCO BAY AREA, CA", "2400", "5"},
                cat({kWhite, "06-16-94", sp(3), kCyan, "10:12", sp(2), kMagenta, "AL", sp(16), kYellow,
                     "SAN FRANCISCO BAY AREA, CA", sp(17), kWhite, "2400", sp(6), kCyan, "5\r\n"}),
                cat({sp(1), "06-16-94", sp(2), "10:12", sp(2), "AL", sp(16), "SAN FRANCISCO BAY AREA, CA", sp(18),
                     "2400", sp(6), "5\r\n"})},
        RowCase{"six-byte speed",
                {"06-16-94", "11:47", "BOB KING", "DALLAS, TX", "115200", "12345"},
                cat({kWhite, "06-16-94", sp(3), kCyan, "11:47", sp(2), kMagenta, "BOB KING", sp(13), kYellow,
                     "DALLAS, TX", kWhite, "115200", sp(2), kCyan, "12345\r\n"}),
                cat({sp(1), "06-16-94", sp(2), "11:47", sp(2), "BOB KING", sp(13), "DALLAS, TX", "115200", sp(2),
                     "12345\r\n"})}));

// An ordinary plain row is 1 + 8 + 2 + 5 + 2 + 21 + 28 + 7 + 2 = 76 bytes, the last 2 being the
// line end. The ANSI row has 75 bytes of text and 42 of colour, 117 in all. AL from the long place
// is 17 bytes longer in both forms: 3 fewer for the name, 20 more for place and speed.
TEST(BulletinRows, WorkedExamplesHaveTheirByteCounts) {
  const std::pair<CallerRecord, std::pair<std::size_t, std::size_t>> rows[] = {
      {{"06-15-94", "21:08", "JOHN SMITH", "SPRINGFIELD, IL", "2400", "37"}, {117, 76}},
      {{"06-16-94", "08:05", "JANE ROE", "PORTLAND, OR", "14400", "1"}, {127, 76}},
      {{"06-16-94", "10:12", "AL", "SAN FRANCISCO BAY AREA, CA", "2400", "5"}, {134, 93}},
      {{"06-16-94", "11:47", "BOB KING", "DALLAS, TX", "115200", "12345"}, {106, 64}}};
  for (const auto& [record, sizes] : rows) {
    EXPECT_EQ(ansiRow(record).size(), sizes.first) << record.name;
    EXPECT_EQ(plainRow(record).size(), sizes.second) << record.name;
  }
}

TEST(ColumnRules, HaveFixedAnswersOutsideTheirRanges) {
  // A name of 5 to 20 bytes is filled up to 21 columns, so 20 bytes leave a gap of 1. Shorter and
  // longer names get 16.
  const std::pair<std::size_t, std::size_t> names[] = {{0, 16}, {4, 16}, {5, 16}, {20, 1}, {21, 16}, {40, 16}};
  for (const auto& [n, gap] : names) EXPECT_EQ(nameGap(n), gap) << n;

  struct Speed { std::size_t f, b, ansi, plain; };
  // A place of 6 to 21 bytes is filled up together with its speed: 27 - 6 - 4 = 17 and 27 - 21 - 5
  // = 1. Places of 5 and 22 bytes get the gap of a six-byte place. A one-byte speed counts as five
  // bytes, the length of Local, so {21, 1} gives 1 as well. Speeds of 0, 2 and 6 bytes get no gap.
  const Speed speeds[] = {{5, 4, 17, 18}, {22, 4, 17, 18}, {6, 4, 17, 18}, {21, 5, 1, 2},
                          {21, 1, 1, 2},  {10, 6, 0, 0},   {10, 2, 0, 0},  {10, 0, 0, 0}};
  for (const Speed& s : speeds) {
    EXPECT_EQ(speedGap(s.f, s.b, 27), s.ansi) << s.f << "," << s.b;
    EXPECT_EQ(speedGap(s.f, s.b, 28), s.plain) << s.f << "," << s.b;
  }

  // The length decides, not the value: 0, X and 1 are each one byte and turn into Local, while an
  // empty speed stays empty.
  for (const Bytes& baud : {Bytes("0"), Bytes("X"), Bytes("1")}) EXPECT_EQ(shownSpeed(baud), "Local");
  EXPECT_EQ(shownSpeed("Local"), "Local");
  EXPECT_EQ(shownSpeed(""), "");

  // Calls of 1 to 5 bytes are filled up to 7 columns: 7 - 1 = 6, 7 - 2 = 5, 7 - 5 = 2. No bytes or
  // six bytes get 2.
  const std::pair<std::size_t, std::size_t> calls[] = {{0, 2}, {1, 6}, {2, 5}, {5, 2}, {6, 2}};
  for (const auto& [c, gap] : calls) EXPECT_EQ(callsGap(c), gap) << c;
  // Compared as text and not as a number, so 01 is shown as it is and not as New.
  EXPECT_TRUE(isNewCaller("1"));
  EXPECT_FALSE(isNewCaller("01"));
}

// A second table for the same test needs a prefix of its own. The ten-byte date stays whole in the
// ANSI row, but the plain row keeps its last eight bytes, which gives -15-1994. Blanks replace
// control bytes one for one, so the seven-byte name with an escape sequence still gets 21 - 7 = 14
// blanks after it.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, BulletinRows,
    ::testing::Values(
        RowCase{"empty speed and calls",
                {"06-15-94", "21:08", "JOHN SMITH", "AUSTIN, TX", "", ""},
                cat({kWhite, "06-15-94", sp(3), kCyan, "21:08", sp(2), kMagenta, "JOHN SMITH", sp(11), kYellow,
                     "AUSTIN, TX", kWhite, sp(2), kCyan, "\r\n"}),
                cat({sp(1), "06-15-94", sp(2), "21:08", sp(2), "JOHN SMITH", sp(11), "AUSTIN, TX", sp(2), "\r\n"})},
        RowCase{"long and empty dates",
                {"06-15-1994", "", "", "", "Local", "01"},
                cat({kWhite, "06-15-1994", sp(3), kCyan, sp(2), kMagenta, sp(16), kYellow, sp(16), kWhite, "Local",
                     sp(5), kCyan, "01\r\n"}),
                cat({sp(1), "-15-1994", sp(2), sp(2), sp(16), sp(17), "Local", sp(5), "01\r\n"})},
        // Control bytes from callers are shown as blanks; lengths stay.
        RowCase{"escape sequences in a name",
                {"06-15-94", "21:08", "\x1b[2J\r\nX", "\x7fTOWN, ST\x01", "2400", "3\x1b"},
                cat({kWhite, "06-15-94", sp(3), kCyan, "21:08", sp(2), kMagenta, " [2J  X", sp(14), kYellow,
                     " TOWN, ST ", sp(13), kWhite, "2400", sp(5), kCyan, "3 \r\n"}),
                cat({sp(1), "06-15-94", sp(2), "21:08", sp(2), " [2J  X", sp(14), " TOWN, ST ", sp(14), "2400",
                     sp(5), "3 \r\n"})},
        RowCase{"code page letters pass",
                {"06-15-94", "21:08", "J\x94RG M\x81LLER", "K\x99LN, NRW", "2400", "2"},
                cat({kWhite, "06-15-94", sp(3), kCyan, "21:08", sp(2), kMagenta, "J\x94RG M\x81LLER", sp(10),
                     kYellow, "K\x99LN, NRW", sp(14), kWhite, "2400", sp(6), kCyan, "2\r\n"}),
                cat({sp(1), "06-15-94", sp(2), "21:08", sp(2), "J\x94RG M\x81LLER", sp(10), "K\x99LN, NRW", sp(15),
                     "2400", sp(6), "2\r\n"})}));

}  // namespace
}  // namespace wirpel::testing
