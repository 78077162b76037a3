#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "input/board_files.h"
#include "list/caller_record.h"

namespace wirpel {

// The one pass over the list: its records in list order, for the bulletins, and
// what the list's change needs from them, kept as they come (the count; the records
// a rotation keeps; while the list is not full, its bytes), so that memory stays
// flat however long the list is.
class ListPass {
 public:
  explicit ListPass(FieldReader list);
  ListPass(const ListPass&) = delete;  // it keeps bytes in itself as they are read
  ListPass& operator=(const ListPass&) = delete;
  // Reads what a run decides on before it writes anything: the records up to the
  // 15th, or to the end of the records where there are fewer. `next` gives them
  // first, then reads on.
  void readAhead();
  // The next record; nothing at the end of the data or at the first record that
  // cannot be read (cut short, a read error), which ends the records. A record too
  // big to hold is never taken as an end: it throws 7 "Out of memory".
  std::optional<CallerRecord> next();
  // Reads the records that are left.
  void finish() {
    while (next()) {
    }
  }
  // The records read, counted up to 15: a full list is rotated.
  int count() const { return count_; }
  bool full() const { return count_ == kListCapacity; }
  FileId identify() const { return list_.identify(); }
  // What ended the records early: a record cut short (62), a read error. Nothing
  // where the data ended after a whole record.
  const std::optional<Failure>& endedBy() const { return end_; }
  // Records 2 to 15, as a rotation keeps them.
  const std::vector<CallerRecord>& kept() const { return kept_; }
  // Copies every byte of the file after the pass up to a 0x1A within its last 128
  // bytes to `fresh`, then the caller's record, and closes the file.
  void appendTo(class ReplacementWriter& fresh, const CallerRecord& caller);
  void close() { list_.close(); }

 private:
  std::optional<CallerRecord> read();
  FieldReader list_;
  int count_ = 0;
  std::deque<CallerRecord> ahead_;  // read by readAhead, not yet given by next
  std::vector<CallerRecord> kept_;   // records 2 to 15, as a rotation keeps them
  Bytes head_;                       // every byte read while fewer than 15 records were
  std::optional<Failure> end_;
  bool ended_ = false;
};

// A new list for a first run: the caller as its only record, behind a single space.
Bytes firstListBytes(const CallerRecord& caller);
// A full list rotated: the 14 records after the oldest, each cleaned as it was
// read, then the caller, so that the new list holds what reading it gives; anything
// after the 15th record is dropped.
Bytes rotatedListBytes(const ListPass& pass, const CallerRecord& caller);

}  // namespace wirpel
