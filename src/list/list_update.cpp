#include "list/list_update.h"

#include <algorithm>

namespace wirpel {
namespace {

// How far from the end of the list a 0x1A may stand and still be only its end:
// appending starts at it.
constexpr std::size_t kEndOfDataReach = 128;

// The data's line ends each read as a CR LF: an LF alone, a CR alone, and an LF CR
// (as one line end), and how they ended.
Bytes crLfLines(std::string_view data, ListContents::LineEnds& ends) {
  Bytes text;
  text.reserve(data.size() + data.size() / 16);
  std::size_t crLf = 0, other = 0, lf = 0, cr = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char byte = data[i];
    if (byte != '\r' && byte != '\n') {
      text += byte;
      continue;
    }
    const bool pair = i + 1 < data.size() && data[i + 1] == (byte == '\r' ? '\n' : '\r');
    if (pair) ++i;
    (pair ? (byte == '\r' ? crLf : other) : (byte == '\n' ? lf : cr)) += 1;
    text += "\r\n";
  }
  using Ends = ListContents::LineEnds;
  const int kinds = (crLf > 0) + (other > 0) + (lf > 0) + (cr > 0);
  ends = kinds > 1 || other > 0 ? Ends::Mixed : lf > 0 ? Ends::Lf : cr > 0 ? Ends::Cr : Ends::CrLf;
  return text;
}

}  // namespace

ListContents listOfBytes(const Bytes& bytes, const Bytes& shownPath) {
  ListContents list;
  const std::size_t end = std::min(bytes.size(), bytes.find(kEndOfData));
  list.farEnd = end < bytes.size() && bytes.size() - end > kEndOfDataReach;
  const std::string_view data = std::string_view(bytes).substr(0, end);
  list.unended = !data.empty() && data.back() != '\n' && data.back() != '\r';
  list.text = crLfLines(data, list.lineEnds);
  FieldReader reader(list.text, shownPath);
  while (!reader.atEnd()) {
    try {
      const bool keeps = list.cleaned.size() < kListCapacity;  // only the first are rewritten
      CallerRecord kept;
      CallerRecord record = readCallerRecord(reader, keeps ? &kept : nullptr);
      list.records.push_back(std::move(record));
      if (keeps) list.cleaned.push_back(std::move(kept));
    } catch (const Failure& failure) {  // the data ends inside a record, or holds only blanks; memory ends the run
      if (failure.number() != failure::kInputPastEnd) throw;
      // Its first value, read again past the whole records: none where only blanks
      // are left.
      FieldReader again(list.text, shownPath);
      for (std::size_t field = 0; field < list.records.size() * 7; ++field) again.nextField();
      try {
        list.cutFirstValue = again.readField();
        list.cut = true;
      } catch (const Failure& none) {  // only blanks after the last record: no record cut
        if (none.number() != failure::kInputPastEnd) throw;
      }
      break;
    }
  }
  return list;
}

ListContents readList(Platform& platform, const Bytes& path, const Bytes& shownPath) {
  const WholeFile whole = readWhole(platform, path, kTextFileCap);
  ListContents list = listOfBytes(whole.bytes, shownPath);
  list.overCap = whole.overCap;
  list.readFailure = whole.failure;
  return list;
}

Bytes firstListBytes(const CallerRecord& caller) {
  // A new list begins with a blank before its first record's date (read back, it
  // is dropped with the leading blanks of the field).
  Bytes first(1, ' ');
  first += recordBytes(caller);
  return first;
}

Bytes changedListBytes(const ListContents& list, const CallerRecord& caller) {
  Bytes fresh;
  if (!list.full() && list.plain()) {
    fresh = list.text;
  } else {
    for (std::size_t at = list.full() ? 1 : 0; at < list.cleaned.size(); ++at) fresh += recordBytes(list.cleaned[at]);
  }
  fresh += recordBytes(caller);
  return fresh;
}

}  // namespace wirpel
