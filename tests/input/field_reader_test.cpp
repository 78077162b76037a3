/*
 * Checks how a file's bytes are cut into fields by FieldReader, and how readWhole limits what it
 * takes in. A table of inputs runs through one parameterized test, which drains each file until
 * readField fails and compares the fields and the failure number. Separate tests cover what the
 * table cannot: atEnd between reads, files larger than a buffer, a read error during open, and the
 * cap. Files live in a FakePlatform, which can also shorten reads, inject failures and count
 * calls.
 */
#include "input/field_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fake_platform.h"
#include "support/bytes.h"

namespace wirpel::testing {
namespace {

struct FieldCase {
  const char* rule;
  std::string input;
  std::vector<std::string> fields;  // all the fields the file yields, in order
};
// GoogleTest finds this by argument-dependent lookup and prints the rule for a failing row instead
// of the struct's raw bytes.
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.rule; }

// Drains the file and leaves the number of the failure that ended it in endNumber. readField
// throws before push_back runs, so the result holds only fields that were delivered.
std::vector<std::string> allFields(FakePlatform& platform, const std::string& input,
                                   int* endNumber) {
  platform.putFile("F.TXT", input);
  FieldReader reader = FieldReader::open(platform, "F.TXT");
  std::vector<std::string> fields;
  for (;;) {
    try {
      fields.push_back(reader.readField());
    } catch (const Failure& failure) {
      *endNumber = failure.number();
      // The failed read and atEnd must agree: once a read has failed, there is nothing left to
      // deliver.
      EXPECT_TRUE(reader.atEnd());
      return fields;
    }
    // Stops a reader that never reports the end. The result then has 101 fields, more than any row
    // expects, and endNumber keeps the caller's value, so the test fails instead of hanging.
    if (fields.size() > 100) return fields;
  }
}

class FieldReaderRules : public ::testing::TestWithParam<FieldCase> {};

// The same fields however the file arrives: whole, or a few bytes a read, so that
// every rule meets the buffer's border.
TEST_P(FieldReaderRules, YieldsTheFieldsThenFailsWithInputPastEnd) {
  for (const std::size_t readLimit : {0, 1, 2, 3}) {
    SCOPED_TRACE("bytes a read: " + std::to_string(readLimit));
    FakePlatform platform;
    platform.limitReads(readLimit);
    int endNumber = 0;
    const std::vector<std::string> fields = allFields(platform, GetParam().input, &endNumber);
    // Must be an ASSERT: the loop below indexes both vectors by the same i, and a shorter expected
    // list would be read out of range.
    ASSERT_EQ(fields.size(), GetParam().fields.size()) << GetParam().rule;
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_BYTES(fields[i], GetParam().fields[i]) << i;
    EXPECT_EQ(endNumber, failure::kInputPastEnd);
  }
}

const std::string kLongLine(300, 'x');
const std::string kQuote = "\"";

// Some rows differ by one byte for a reason. After "a\r\n", two blanks yield no further field but
// a tab yields an empty one. A tab before a quote is skipped, yet the quote no longer opens a
// quoted field, so the comma splits x,y" in two. Literals are split after \x1a because a hex
// escape would otherwise swallow the following c, d, e or f, and the NUL row passes its length, 5,
// because a plain literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldReaderRules,
    ::testing::Values(
        FieldCase{"comma and blank", "Springfield, IL\r\n", {"Springfield", "IL"}},
        FieldCase{"comma, no blank", "Springfield,IL\r\nNEXT\r\n", {"Springfield", "IL", "NEXT"}},
        FieldCase{"line without comma", "JOHN SMITH\r\n", {"JOHN SMITH"}},
        FieldCase{"blank lines are fields", "\r\n   \r\n", {"", ""}},
        FieldCase{"empty between commas", "a,,b\r\n", {"a", "", "b"}},
        FieldCase{"comma at line end", "abc,\r\nx\r\n", {"abc", "", "x"}},
        FieldCase{"comma at line start", ",abc\r\n", {"", "abc"}},
        FieldCase{"leading blanks and tab", "  \tabc\r\n", {"abc"}},
        FieldCase{"trailing blanks go, tabs stay", "abc   \r\nabc\t\r\nNEW  YORK\r\n",
                  {"abc", "abc\t", "NEW  YORK"}},
        FieldCase{"quoted comma", "\"Smith, John\"\r\n", {"Smith, John"}},
        FieldCase{"quoted blanks kept", "\"  a  \"\r\n", {"  a  "}},
        FieldCase{"blanks then comma after quote", "\"a\"   ,b\r\n", {"a", "b"}},
        FieldCase{"text after closing quote", "\"ab\"cd\r\n", {"ab", "cd"}},
        FieldCase{"doubled quote is no escape", "\"a\"\"b\"\r\n", {"a", "b"}},
        FieldCase{"line end inside quotes", "\"a\r\nb\"\r\n", {"a\r\nb"}},
        FieldCase{"end inside quotes", "\"abc", {"abc"}},
        FieldCase{"quote inside a field", "ab\"c\r\n", {"ab\"c"}},
        FieldCase{"tab makes the quote ordinary", "\t\"x,y\"\r\n", {"x", "y\""}},
        FieldCase{"CR alone ends a line", "abc\rdef\r\n", {"abc", "def"}},
        FieldCase{"LF inside a CR file is dropped", "abc\ndef\r\n", {"abcdef"}},
        FieldCase{"CR after LF is dropped", "abc\n\rdef\r\n", {"abcdef"}},
        FieldCase{"CR CR LF", "abc\r\r\nx\r\n", {"abc", "", "x"}},
        FieldCase{"NUL dropped", std::string("a\0b\r\n", 5), {"ab"}},
        FieldCase{"0x1A ends the data", "abc\r\n\x1a" "def\r\n", {"abc"}},
        FieldCase{"0x1A inside a field", "ab\x1a" "cd", {"ab"}},
        FieldCase{"a long field is not cut", kLongLine + "\r\n", {kLongLine}},
        FieldCase{"empty file", "", {}},
        FieldCase{"no line end at the end", "abc", {"abc"}},
        FieldCase{"comma at the end of the file", "abc,", {"abc"}},
        FieldCase{"blank line before the end", "a\r\n\r\n", {"a", ""}},
        FieldCase{"only blanks left", "a\r\n  ", {"a"}},
        FieldCase{"a tab left", "a\r\n\t", {"a", ""}},
        // A file with no CR at all takes each LF as a line end.
        FieldCase{"LF-only lines", "JOHN SMITH\nSPRINGFIELD, IL\n\n2400\n",
                  {"JOHN SMITH", "SPRINGFIELD", "IL", "", "2400"}},
        FieldCase{"LF-only, up to a 0x1A", "a\nb\n\x1a" "c\r\n", {"a", "b"}},
        FieldCase{"LF-only, quoted", "\"x, y\"\nz\n", {"x, y", "z"}}));

TEST(FieldReader, AtEndLooksWithoutConsuming) {
  FakePlatform platform;
  platform.putFile("A", "a\r\n");
  platform.putFile("B", "a\r\n\r\n");
  platform.putFile("C", "abc\r\n\x1a" "def\r\n");
  FieldReader a = FieldReader::open(platform, "A");
  EXPECT_FALSE(a.atEnd());
  EXPECT_EQ(a.readField(), "a");
  EXPECT_TRUE(a.atEnd());
  FieldReader b = FieldReader::open(platform, "B");
  b.readField();
  // The second CR LF is still unread and counts as an empty field, so this is not yet the end.
  EXPECT_FALSE(b.atEnd());
  EXPECT_EQ(b.readField(), "");
  EXPECT_TRUE(b.atEnd());
  FieldReader c = FieldReader::open(platform, "C");
  c.readField();
  EXPECT_TRUE(c.atEnd());
}

TEST(FieldReader, ReadsThroughOneBufferAcrossChunkBorders) {
  // Fields of a large file come out whole across buffer borders, and the reads
  // are few and large.
  std::string input;
  std::vector<std::string> expected;
  // Every third field ends its line and the others end at a comma, so both separators fall at
  // shifting offsets.
  for (int i = 0; i < 40000; ++i) {
    expected.push_back("field" + std::to_string(i));
    input += expected.back() + (i % 3 == 0 ? "\r\n" : ",");
  }
  FakePlatform platform;
  platform.putFile("BIG", input);
  FieldReader reader = FieldReader::open(platform, "BIG");
  std::vector<std::string> got;
  while (!reader.atEnd()) got.push_back(reader.readField());
  EXPECT_EQ(got, expected);
  // The input is 442224 bytes and 442224 / 8192 is 53, so fewer than 55 platform calls are
  // allowed. Reading in much smaller pieces would break this.
  EXPECT_LT(platform.calls(), 2 + static_cast<int>(input.size() / 8192));
}

TEST(FieldReader, LooksFarAheadForACrBeforeTakingLfAsLineEnd) {
  // The first CR comes after more than a buffer of LF-only text: the file is read
  // by the byte rules, so the LFs are dropped.
  const std::string head = "a\nb";
  const std::string filler(200000, 'x');
  FakePlatform platform;
  int endNumber = 0;
  const auto fields = allFields(platform, head + filler + "\r\nz\r\n", &endNumber);
  // Taking the LF as a line end would give three fields: a, b with the filler, and z.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], "ab" + filler);
  EXPECT_EQ(fields[1], "z");
}

// The file is read whole when it is opened: a read error fails the open, closes the
// file, and is never taken for the end of the data.
TEST(FieldReader, AReadErrorFailsTheOpenAndClosesTheFile) {
  FakePlatform platform;
  platform.putFile("F", "abc\r\n");
  platform.failEvery(Call::Read, "F", failure::kAccessError);
  try {
    // The result is dropped on purpose: the failure has to come from open itself, before any field
    // is asked for.
    FieldReader::open(platform, "F");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    // The caught variable does not hide the failure in failure::kAccessError, since a name before
    // :: is looked up only among namespaces, types and templates.
    EXPECT_EQ(failure.number(), failure::kAccessError);
  }
  EXPECT_EQ(platform.openFiles(), 0u);
}

// What lies past the cap is never read.
TEST(FieldReader, ReadsNoFurtherThanItsCap) {
  FakePlatform platform;
  platform.putFile("F", "a\r\nb\r\n" + std::string(100, 'c'));
  // The two short lines are exactly 6 bytes, so the cap falls just before the first c of a
  // 106-byte file.
  const WholeFile whole = readWhole(platform, "F", 6);
  EXPECT_EQ(whole.bytes, "a\r\nb\r\n");
  EXPECT_TRUE(whole.overCap);
  // A cap equal to the file's size is not exceeded: overCap means that bytes remain beyond the
  // cap, not that the cap was reached.
  EXPECT_FALSE(readWhole(platform, "F", 106).overCap);
}

}  // namespace
}  // namespace wirpel::testing
