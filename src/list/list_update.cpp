#include "list/list_update.h"

#include <algorithm>

#include "platform/file.h"

namespace wirpel {
namespace {

// The byte that ends the data of a file; appending starts at the first one within
// the last 128 bytes of the file.
constexpr std::size_t kEndOfDataReach = 128;

// The caller as the list records them, stamped with the run's reading of the clock.
std::optional<CallerRecord> callerRecord(const DoorFile& door, const LocalTime& clock) {
  if (!door.caller) return std::nullopt;
  return newCallerRecord(*door.caller, clock);
}

}  // namespace

ListPass::ListPass(FieldReader list) : list_(std::move(list)) { list_.keepBytes(&head_); }

std::optional<CallerRecord> ListPass::next() {
  if (ended_) return std::nullopt;
  try {
    if (!list_.atEnd()) {
      CallerRecord kept;
      CallerRecord record = readCallerRecord(list_, &kept);
      if (count_ < kListCapacity && ++count_ > 1) kept_.push_back(std::move(kept));
      if (count_ == kListCapacity && !head_.empty()) {  // full: its bytes are not needed
        list_.keepBytes(nullptr);
        Bytes().swap(head_);
      }
      return record;
    }
  } catch (const Failure& failure) {
    if (failure.number() == failure::kOutOfMemory) throw;
    end_ = failure;
  }
  ended_ = true;
  return std::nullopt;
}

DoorFileFailure ListUpdate::create() {
  const std::optional<CallerRecord> caller = callerRecord(door_, clock_);
  if (!caller) return door_.callerFailure;
  // A new list begins with a blank before its first record's date (read back, it
  // is dropped with the leading blanks of the field).
  Bytes first(1, ' ');
  first += recordBytes(*caller);
  replaceWith(platform_, list_, first, true, false);
  return std::nullopt;
}

DoorFileFailure ListUpdate::update(ListPass& pass) {
  pass.finish();
  const std::optional<CallerRecord> caller = callerRecord(door_, clock_);
  if (!caller) {
    pass.list_.close();
    return door_.callerFailure;
  }
  return pass.full() ? rotate(pass, *caller) : append(pass, *caller);
}

DoorFileFailure ListUpdate::append(ListPass& pass, const CallerRecord& caller) {
  // A list that could not be read whole is not appended to.
  if (pass.end_ && pass.end_->number() != failure::kInputPastEnd) throw *pass.end_;
  ReplacementWriter fresh(platform_, list_);
  // Every byte of the file, less the last 128 until the end is known.
  Bytes pending = std::move(pass.head_);
  auto take = [&](std::string_view bytes) {
    pending.append(bytes);
    if (pending.size() > 2 * ReplacementWriter::kBufferSize) {
      fresh.append(std::string_view(pending).substr(0, pending.size() - kEndOfDataReach));
      pending.erase(0, pending.size() - kEndOfDataReach);
    }
  };
  pass.list_.keepBytes(nullptr);
  pass.list_.readRest(take);
  pass.list_.close();
  const std::size_t tail = pending.size() - std::min(pending.size(), kEndOfDataReach);
  pending.resize(std::min(pending.size(), pending.find(kEndOfData, tail)));
  fresh.append(pending);
  fresh.append(recordBytes(caller));
  fresh.commit(true);
  return std::nullopt;
}

DoorFileFailure ListUpdate::rotate(ListPass& pass, const CallerRecord& caller) {
  pass.list_.close();
  // The 14 records after the oldest, each cleaned as it was read, then the caller:
  // the new list holds what reading it gives.
  Bytes fresh;
  for (const CallerRecord& record : pass.kept_) fresh += recordBytes(record);
  fresh += recordBytes(caller);
  try {  // where an earlier version rotated the list
    platform_.remove(kOldRotationFileName);
  } catch (const Failure&) {
  }
  ReplacementWriter writer(platform_, list_);
  writer.append(fresh);
  writer.commit(true);
  return std::nullopt;
}

}  // namespace wirpel
