#pragma once

#include <optional>
#include <vector>

#include "input/board_files.h"
#include "list/caller_record.h"

namespace wirpel {

// The one pass over the list: its records in list order, for the bulletins, and
// what the list step needs from them, kept as they come (the count; the records a
// rotation keeps; while the list is not full, its bytes), so that memory stays
// flat however long the list is.
class ListPass {
 public:
  explicit ListPass(FieldReader list);
  ListPass(const ListPass&) = delete;  // it keeps bytes in itself as they are read
  ListPass& operator=(const ListPass&) = delete;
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

 private:
  friend class ListUpdate;
  FieldReader list_;
  int count_ = 0;
  std::vector<CallerRecord> kept_;  // records 2 to 15, as a rotation keeps them
  Bytes head_;                       // every byte read while fewer than 15 records were
  std::optional<Failure> end_;
  bool ended_ = false;
};

// A failure of the list step that leads to the door file failure message (shown
// with it as its cause): a drop file that ends before the caller; nothing when
// the step did what it should. A failure reading or writing the list itself is
// thrown and reported as unhandled.
using DoorFileFailure = std::optional<Failure>;

// Changes the list for the caller, each change written beside the list, flushed to
// disk and renamed in, so that the list is never missing, short or torn.
class ListUpdate {
 public:
  // The caller is stamped with `clock`, the run's one reading of it.
  ListUpdate(Platform& platform, const ReplaceTarget& list, const DoorFile& door, const LocalTime& clock)
      : platform_(platform), list_(list), door_(door), clock_(clock) {}

  // The first run: the list does not exist. Writes the caller as the only record,
  // behind a single space. A list that is there after all is never replaced.
  DoorFileFailure create();
  // After the pass: with fewer than 15 records the caller is appended after what
  // the file holds (up to a 0x1A within its last 128 bytes); with 15 the list is
  // rewritten without its oldest record and with the caller last, and anything
  // after the 15th record is dropped.
  DoorFileFailure update(ListPass& pass);

 private:
  DoorFileFailure append(ListPass& pass, const CallerRecord& caller);
  DoorFileFailure rotate(ListPass& pass, const CallerRecord& caller);

  Platform& platform_;
  const ReplaceTarget& list_;
  const DoorFile& door_;
  LocalTime clock_;
};

}  // namespace wirpel
