#include "list/list_update.h"

#include <optional>

namespace wirpel {
namespace {

bool isEndOfData(const Failure& failure) { return failure.number() == failure::kInputPastEnd; }

// The caller, read again from the door file and stamped with the clock.
CallerRecord currentCaller(Platform& platform) {
  const DoorCaller caller = readDoorCaller(platform);
  return newCallerRecord(caller, platform.now());
}

ListUpdate appendCaller(Platform& platform) {
  try {  // door failure
    appendInOneStep(platform, kListFileName, recordBytes(currentCaller(platform)));
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

// A full list, rewritten without its oldest record and with the caller last.
class Rotation {
 public:
  explicit Rotation(Platform& platform) : platform_(platform) {}

  // Reopens the list, creates the scratch file and drops the oldest record.
  void begin() {
    list_ = FieldReader::open(platform_, kListFileName);
    scratch_ = File::create(platform_, kScratchFileName);
    readCallerRecord(*list_);
  }

  ListUpdate finish() {
    // The 14 records after the oldest go to the scratch file. Only the end of the
    // data ends the copying early: a read error or a failed write is reported and
    // the list keeps every byte it had.
    for (int i = 1; i < kListCapacity; ++i) {
      std::optional<CallerRecord> record = readUntilEnd(*list_);
      if (!record) break;
      writeCallerRecord(scratch_, *record);
    }
    // Rotation end.
    list_->close();
    scratch_.close();

    std::optional<FieldReader> copy;
    File fresh;
    try {  // door failure
      FieldReader door = FieldReader::open(platform_, kDoorFileName);
      scratch_ = File::openAppend(platform_, kScratchFileName);
      const DoorCaller caller = readDoorCaller(door);
      writeCallerRecord(scratch_, newCallerRecord(caller, platform_.now()));
      scratch_.close();
      copy = FieldReader::open(platform_, kScratchFileName);
      fresh = File::createReplacement(platform_, kListFileName);
    } catch (const Failure& failure) {
      return failure;
    }

    // Copy loop: the new list is written beside the old one and replaces it in one
    // step, so the list is never missing, short or torn.
    while (std::optional<CallerRecord> record = readUntilEnd(*copy)) {
      writeCallerRecord(fresh, *record);
    }
    // Copy end.
    copy->close();
    fresh.commit();
    platform_.remove(kScratchFileName);
    return std::nullopt;
  }

 private:
  // The next record, or nothing at the end of the data; other failures are thrown.
  static std::optional<CallerRecord> readUntilEnd(FieldReader& reader) {
    if (reader.atEnd()) return std::nullopt;  // as the read would fail, without throwing
    try {
      return readCallerRecord(reader);
    } catch (const Failure& failure) {
      if (!isEndOfData(failure)) throw;
      return std::nullopt;
    }
  }

  Platform& platform_;
  std::optional<FieldReader> list_;
  File scratch_;
};

}  // namespace

ListUpdate createCallerList(Platform& platform) {
  try {  // door failure
    const CallerRecord record = currentCaller(platform);
    // A new list begins with a blank before its first record's date (read back, it
    // is dropped with the leading blanks of the field).
    Bytes first(1, ' ');
    first += recordBytes(record);
    writeFileIfMissing(platform, kListFileName, first);
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

ListUpdate updateCallerList(Platform& platform) {
  std::optional<Rotation> rotation;
  try {  // count end: any failure leads to the append case
    FieldReader list = FieldReader::open(platform, kListFileName);
    int count = 0;
    while (!list.atEnd()) {
      readCallerRecord(list);
      if (++count == kListCapacity) break;
    }
    list.close();
    if (count == kListCapacity) {
      rotation.emplace(platform);
      rotation->begin();
    }
  } catch (const Failure&) {
    rotation.reset();
  }
  if (!rotation) return appendCaller(platform);
  return rotation->finish();
}

}  // namespace wirpel
