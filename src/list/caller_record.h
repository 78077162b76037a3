#pragma once

#include "input/board_files.h"

namespace wirpel {

inline const Bytes kListFileName = "WIRPEL.DAT";
// Where earlier versions rotated the list; one left behind is removed.
inline const Bytes kOldRotationFileName = "WIRPEL.DA1";
inline constexpr int kListCapacity = 15;

// One caller in the list: six text values, stored as six lines.
struct CallerRecord {
  Bytes date;  // MM-DD-YY
  Bytes time;  // HH:MM
  Bytes name;
  Bytes fromText;
  Bytes baud;
  Bytes calls;
  bool operator==(const CallerRecord&) const = default;
};

// A clock reading rounded to the nearest second (its hundredths 0): a rounding that
// carries past 23:59:59 gives 00:00:00 of the next day. The offset stays.
LocalTime roundedToSecond(const LocalTime& clock);

// The date and time a call is stamped with: the clock rounded to the nearest
// second, as MM-DD-YY and HH:MM.
struct Stamp {
  Bytes date;
  Bytes time;
};
Stamp stampFor(const LocalTime& clock);

// A moment as ISO 8601 with its offset: "2026-12-24T04:32:10+01:00" (the seconds as
// the reading has them).
Bytes isoMoment(const LocalTime& time);

// The caller from the door file, stamped with one reading of the clock. Every CR,
// LF and comma in the caller's values becomes a blank, so that the record reads
// back as it was written: the comma between city and state is its only one.
CallerRecord newCallerRecord(const DoorCaller& caller, const LocalTime& clock);

// The six lines of a record, each ended by CR LF.
Bytes recordBytes(const CallerRecord& record);

// Reads seven fields (the from text splits at its comma) and joins the from text
// again. Throws the reader's failure; the fields read before it are lost. Where
// `kept` is given, it receives the record as the list can hold it again (see
// `keptRecord`).
CallerRecord readCallerRecord(FieldReader& reader, CallerRecord* kept = nullptr);

// A record read from the list as a rewrite of the list keeps it: each value cleaned
// as a caller's values are (a comma, CR or LF becomes a blank, and the blanks that
// reading would drop go), the from text's two parts each on its own, so that a
// value the file held quoted ("SMITH, JOHN") reads back as one value and the
// records after it stay in step. A record without such bytes is kept as it is.
CallerRecord keptRecord(const CallerRecord& read, const Bytes& city, const Bytes& state);

}  // namespace wirpel
