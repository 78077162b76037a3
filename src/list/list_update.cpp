#include "list/list_update.h"

#include <algorithm>

#include "platform/file.h"

namespace wirpel {
namespace {

// The byte that ends the data of a file; appending starts at the first one within
// the last 128 bytes of the file.
constexpr std::size_t kEndOfDataReach = 128;

}  // namespace

ListPass::ListPass(FieldReader list) : list_(std::move(list)) { list_.keepBytes(&head_); }

void ListPass::readAhead() {
  while (!full()) {
    std::optional<CallerRecord> record = read();
    if (!record) return;
    ahead_.push_back(std::move(*record));
  }
}

std::optional<CallerRecord> ListPass::next() {
  if (!ahead_.empty()) {
    std::optional<CallerRecord> record = std::move(ahead_.front());
    ahead_.pop_front();
    return record;
  }
  return read();
}

std::optional<CallerRecord> ListPass::read() {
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
    end_ = failure;  // the records end here; the plan decides what that means
  }
  ended_ = true;
  return std::nullopt;
}

void ListPass::appendTo(ReplacementWriter& fresh, const CallerRecord& caller) {
  // Every byte of the file, less the last 128 until the end is known.
  Bytes pending = std::move(head_);
  auto take = [&](std::string_view bytes) {
    pending.append(bytes);
    if (pending.size() > 2 * ReplacementWriter::kBufferSize) {
      fresh.append(std::string_view(pending).substr(0, pending.size() - kEndOfDataReach));
      pending.erase(0, pending.size() - kEndOfDataReach);
    }
  };
  list_.keepBytes(nullptr);
  list_.readRest(take);
  list_.close();
  const std::size_t tail = pending.size() - std::min(pending.size(), kEndOfDataReach);
  pending.resize(std::min(pending.size(), pending.find(kEndOfData, tail)));
  fresh.append(pending);
  fresh.append(recordBytes(caller));
}

Bytes firstListBytes(const CallerRecord& caller) {
  // A new list begins with a blank before its first record's date (read back, it
  // is dropped with the leading blanks of the field).
  Bytes first(1, ' ');
  first += recordBytes(caller);
  return first;
}

Bytes rotatedListBytes(const ListPass& pass, const CallerRecord& caller) {
  Bytes fresh;
  for (const CallerRecord& record : pass.kept()) fresh += recordBytes(record);
  fresh += recordBytes(caller);
  return fresh;
}

}  // namespace wirpel
