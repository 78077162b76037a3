#include "list/caller_record.h"

#include <chrono>

namespace wirpel {
namespace {

Bytes twoDigits(int value) {
  const char digits[] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
  return Bytes(digits, 2);
}

// A value from the door file as the list may hold it. A quoted door field can hold
// a line end or a comma, which would split the value in two when it is read back,
// and every record after it would be read out of step: each becomes a blank. Then
// the blanks and tabs that reading would drop from the front, and the blanks from
// the end, go, so that the value reads back exactly as it is written.
Bytes listable(Bytes value) {
  for (char& byte : value)
    if (byte == '\r' || byte == '\n' || byte == ',') byte = ' ';
  const std::size_t first = value.find_first_not_of(" \t");
  if (first == Bytes::npos) return Bytes();
  return value.substr(first, value.find_last_not_of(' ') + 1 - first);
}

}  // namespace

Stamp stampFor(const LocalTime& clock) {
  using namespace std::chrono;
  int hour = clock.hour;
  int minute = clock.minute;
  int second = clock.second + (clock.hundredths >= 50 ? 1 : 0);
  year_month_day date{year(clock.year), month(static_cast<unsigned>(clock.month)),
                      day(static_cast<unsigned>(clock.day))};
  if (second == 60) {
    minute += 1;
    if (minute == 60) {
      minute = 0;
      hour += 1;
      if (hour == 24) {
        hour = 0;
        date = year_month_day(sys_days(date) + days(1));
      }
    }
  }
  const int yearDigits = static_cast<int>(date.year()) % 100;
  return Stamp{twoDigits(static_cast<int>(static_cast<unsigned>(date.month()))) + '-' +
                   twoDigits(static_cast<int>(static_cast<unsigned>(date.day()))) + '-' +
                   twoDigits(yearDigits < 0 ? -yearDigits : yearDigits),
               twoDigits(hour) + ':' + twoDigits(minute)};
}

CallerRecord newCallerRecord(const DoorCaller& caller, const LocalTime& clock) {
  Stamp stamp = stampFor(clock);
  return CallerRecord{std::move(stamp.date),
                      std::move(stamp.time),
                      listable(caller.name),
                      listable(caller.city) + ", " + listable(caller.state),
                      listable(caller.baud),
                      listable(caller.calls)};
}

Bytes recordBytes(const CallerRecord& record) {
  Bytes lines;
  lines.reserve(record.date.size() + record.time.size() + record.name.size() +
                record.fromText.size() + record.baud.size() + record.calls.size() + 12);
  for (const Bytes* value : {&record.date, &record.time, &record.name, &record.fromText,
                             &record.baud, &record.calls}) {
    lines += *value;
    lines += "\r\n";
  }
  return lines;
}

CallerRecord readCallerRecord(FieldReader& reader, CallerRecord* kept) {
  CallerRecord record;
  record.date = reader.readField();
  record.time = reader.readField();
  record.name = reader.readField();
  const Bytes firstPart = reader.readField();
  const Bytes secondPart = reader.readField();
  record.baud = reader.readField();
  record.calls = reader.readField();
  record.fromText = firstPart + ", " + secondPart;
  if (kept != nullptr) *kept = keptRecord(record, firstPart, secondPart);
  return record;
}

CallerRecord keptRecord(const CallerRecord& read, const Bytes& city, const Bytes& state) {
  return CallerRecord{listable(read.date), listable(read.time), listable(read.name),
                      listable(city) + ", " + listable(state), listable(read.baud), listable(read.calls)};
}

}  // namespace wirpel
