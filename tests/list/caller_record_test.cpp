#include "list/caller_record.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "support/board.h"
#include "support/bytes.h"

namespace wirpel::testing {
namespace {

const DoorCaller kJohn{"2400", "JOHN SMITH", "SPRINGFIELD", "IL", "37"};

TEST(CallerRecord, IsSixLines) {
  EXPECT_BYTES(recordBytes(newCallerRecord(kJohn, LocalTime{1994, 6, 15, 21, 7, 59, 62})),
               "06-15-94\r\n21:08\r\nJOHN SMITH\r\nSPRINGFIELD, IL\r\n2400\r\n37\r\n");
}

struct ReadBackCase {
  std::string bytes;
  std::vector<CallerRecord> records;  // what the file delivers before the end
};
void PrintTo(const ReadBackCase& c, std::ostream* out) { *out << escaped(c.bytes.substr(0, 40)); }

class CallerRecordReading : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(CallerRecordReading, DeliversWholeRecordsOnly) {
  FakePlatform platform;
  platform.putFile("L", GetParam().bytes);
  FieldReader reader = FieldReader::open(platform, "L");
  for (const CallerRecord& expected : GetParam().records) EXPECT_EQ(readCallerRecord(reader), expected);
  EXPECT_THROW(readCallerRecord(reader), Failure);
}

CallerRecord record(std::string from, std::string baud = "2400", std::string calls = "37") {
  return CallerRecord{"06-15-94", "21:08", "JOHN SMITH", std::move(from), std::move(baud), std::move(calls)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallerRecordReading,
    ::testing::Values(
        // The first-run list, leading space and all.
        ReadBackCase{" 06-15-94\r\n21:08\r\nJOHN SMITH\r\nSPRINGFIELD, IL\r\n2400\r\n37\r\n",
                     {record("SPRINGFIELD, IL")}},
        ReadBackCase{recordBytes(record("SPRINGFIELD IL, 555-1212")), {record("SPRINGFIELD IL, 555-1212")}},
        ReadBackCase{recordBytes(record(", IL")), {record(", IL")}},
        ReadBackCase{recordBytes(record("A, B", "")) + recordBytes(record("C, D")),
                     {record("A, B", ""), record("C, D")}},
        // A from text without a comma shifts the rest: one record, then the end.
        ReadBackCase{recordBytes(record("SPRINGFIELD IL")) + recordBytes(record("X, Y")),
                     {CallerRecord{"06-15-94", "21:08", "JOHN SMITH", "SPRINGFIELD IL, 2400", "37",
                                   "06-15-94"}}},
        // A record cut off by the end of the file is not delivered.
        ReadBackCase{recordBytes(record("A, B")) + "06-15-94\r\n21:08\r\nJOHN\r\n", {record("A, B")}}));

// Quoted door fields can hold line ends and commas; the record keeps its six lines
// and its one comma, and the record after it stays in step.
TEST(CallerRecord, ValuesFromQuotedDoorFieldsReadBackAsWritten) {
  FakePlatform platform;
  std::string door = doorSys("\"EVIL", "X\" Y, ZZ", "\"24,00\"", "\"3\r\n7\"");
  platform.putFile("DOOR.SYS", door);
  const CallerRecord caller = newCallerRecord(*readDoorFile(platform).caller, LocalTime{1994, 6, 15, 21, 7, 59, 62});
  // Each line is read on its own: a quote never reaches past its line.
  EXPECT_BYTES(recordBytes(caller), "06-15-94\r\n21:08\r\nEVIL\r\nX\" Y, ZZ\r\n24 00\r\n3\r\n");

  platform.putFile("DOOR.SYS", doorSys("\"  Smith, John \"", "\" Spring,field \"", "2400", "37"));
  const CallerRecord quoted = newCallerRecord(*readDoorFile(platform).caller, LocalTime{1994, 6, 15, 21, 7, 59, 62});
  EXPECT_EQ(quoted.name, "Smith  John");
  EXPECT_EQ(quoted.fromText, "Spring field, ");

  platform.putFile("L", recordBytes(caller) + recordBytes(quoted) + recordBytes(record("A, B")));
  FieldReader reader = FieldReader::open(platform, "L");
  EXPECT_EQ(readCallerRecord(reader), caller);
  EXPECT_EQ(readCallerRecord(reader), quoted);
  EXPECT_EQ(readCallerRecord(reader), record("A, B"));
  EXPECT_TRUE(reader.atEnd());
}

TEST(CallerRecord, FirstRunListIsAtEndAfterItsRecord) {
  FakePlatform platform;
  platform.putFile("L", " " + recordBytes(record("SPRINGFIELD, IL")));
  FieldReader reader = FieldReader::open(platform, "L");
  readCallerRecord(reader);
  EXPECT_TRUE(reader.atEnd());
}

struct StampCase {
  LocalTime clock;
  const char* date;
  const char* time;
};
void PrintTo(const StampCase& c, std::ostream* out) { *out << c.date << " " << c.time; }

class Stamping : public ::testing::TestWithParam<StampCase> {};

TEST_P(Stamping, RoundsToTheNearestSecondFromOneReading) {
  const Stamp stamp = stampFor(GetParam().clock);
  EXPECT_EQ(stamp.date, GetParam().date);
  EXPECT_EQ(stamp.time, GetParam().time);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Stamping,
    ::testing::Values(StampCase{{1994, 6, 15, 21, 7, 59, 62}, "06-15-94", "21:08"},
                      StampCase{{1994, 6, 15, 9, 5, 59, 50}, "06-15-94", "09:06"},
                      StampCase{{1994, 6, 15, 9, 5, 59, 49}, "06-15-94", "09:05"},
                      StampCase{{1999, 12, 31, 12, 0, 0, 0}, "12-31-99", "12:00"},
                      StampCase{{2000, 1, 1, 0, 0, 0, 0}, "01-01-00", "00:00"},
                      // The last half second of a day is the first minute of the next.
                      StampCase{{1999, 12, 31, 23, 59, 59, 50}, "01-01-00", "00:00"},
                      StampCase{{2024, 2, 28, 23, 59, 59, 99}, "02-29-24", "00:00"},
                      StampCase{{2026, 12, 22, 23, 59, 59, 49}, "12-22-26", "23:59"}));

}  // namespace
}  // namespace wirpel::testing
