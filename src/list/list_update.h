#pragma once

#include <optional>
#include <vector>

#include "input/board_files.h"
#include "list/caller_record.h"

namespace wirpel {

// The list as read whole (up to its cap): its records, and what its change needs
// from them. Only bytes and facts: nothing open.
struct ListContents {
  // How the list's lines end before its end of data.
  enum class LineEnds {
    CrLf,   // every one CR LF (or none at all)
    Lf,     // LF alone, as a text transfer or an editor leaves them
    Cr,     // CR alone
    Mixed,  // some one way, some another
  };
  std::vector<CallerRecord> records;  // every whole record, in list order
  // The first 15 records as a rewrite keeps them (each value cleaned: see keptRecord).
  std::vector<CallerRecord> cleaned;
  // The data before its end (a 0x1A), each line end read as a CR LF.
  Bytes text;
  LineEnds lineEnds = LineEnds::CrLf;
  bool overCap = false;  // longer than kTextFileCap: the rest was not read
  // The data ends inside a record (before its last value): it is cut, and not one
  // of `records`. Its first value, where it has one.
  bool cut = false;
  Bytes cutFirstValue;
  // A read that failed part way: the records are those of the bytes before it.
  std::optional<Failure> readFailure;
  // Its last byte before the end of its data is no line end.
  bool unended = false;
  // A 0x1A further than 128 bytes from its end: bytes after it that appending
  // would keep beyond the end of the data.
  bool farEnd = false;

  bool full() const { return records.size() >= kListCapacity; }
  // The records counted up to 15.
  // A list that a new record is appended to as it stands: CR LF line ends, every
  // record whole, ended by a line end, read to its end. Any other is written whole
  // from its records by the run that changes it.
  bool plain() const {
    return lineEnds == LineEnds::CrLf && !cut && !unended && !farEnd && !overCap && !readFailure;
  }
};

// Reads the list at `path` whole (kTextFileCap at most) and its records; `shownPath`
// names it in its failures. A list that cannot be opened throws the platform's
// failure; one whose read fails part way keeps the failure (readFailure).
ListContents readList(Platform& platform, const Bytes& path, const Bytes& shownPath);
// The records of a list's bytes, as readList reads them.
ListContents listOfBytes(const Bytes& bytes, const Bytes& shownPath);

// A new list for a first run: the caller as its only record, behind a single space.
Bytes firstListBytes(const CallerRecord& caller);
// The list with the caller added: a full one rotated (the 14 records after the
// oldest, each cleaned as it was read, then the caller; anything after the 15th
// record dropped); a plain one with the caller appended after its data (a 0x1A
// that ended it dropped); any other written whole from its records, each cleaned,
// then the caller.
Bytes changedListBytes(const ListContents& list, const CallerRecord& caller);

}  // namespace wirpel
