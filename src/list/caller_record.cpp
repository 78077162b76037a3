#include "list/caller_record.h"

#include <chrono>
#include <cstdio>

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

LocalTime roundedToSecond(const LocalTime& clock) {
  using namespace std::chrono;
  LocalTime rounded = clock;
  rounded.hundredths = 0;
  if (clock.hundredths < 50) return rounded;
  rounded.second += 1;
  if (rounded.second < 60) return rounded;
  rounded.second = 0;
  if (++rounded.minute < 60) return rounded;
  rounded.minute = 0;
  if (++rounded.hour < 24) return rounded;
  rounded.hour = 0;
  const year_month_day next = year_month_day(
      sys_days(year_month_day{year(clock.year), month(static_cast<unsigned>(clock.month)), day(static_cast<unsigned>(clock.day))}) +
      days(1));
  rounded.year = static_cast<int>(next.year());
  rounded.month = static_cast<int>(static_cast<unsigned>(next.month()));
  rounded.day = static_cast<int>(static_cast<unsigned>(next.day()));
  return rounded;
}

Stamp stampFor(const LocalTime& clock) {
  const LocalTime t = roundedToSecond(clock);
  const int yearDigits = t.year % 100;
  return Stamp{twoDigits(t.month) + '-' + twoDigits(t.day) + '-' + twoDigits(yearDigits < 0 ? -yearDigits : yearDigits),
               twoDigits(t.hour) + ':' + twoDigits(t.minute)};
}

Bytes isoMoment(const LocalTime& t) {
  const int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return stamp;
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
