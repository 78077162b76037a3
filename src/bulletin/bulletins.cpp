/*
 * Writes both bulletins side by side, each through its own writer. An empty writer marks a
 * bulletin that was given up or is finished, and later bytes for it are dropped. Rows go in
 * between construction and finish, which empties both writers.
 */
#include "bulletin/bulletins.h"

#include <utility>

#include "bulletin/bulletin_text.h"

namespace wirpel {

Bulletins::Bulletins(Platform& platform, const ReplaceTarget& ansi, const ReplaceTarget& plain,
                     const Bytes& boardName, Failed failed)
    : failed_(std::move(failed)) {
  ansi_.writer.emplace(platform, ansi);
  plain_.writer.emplace(platform, plain);
  append(ansi_, ansiHeader(boardName));
  append(plain_, plainHeader(boardName));
}

void Bulletins::append(Bulletin& bulletin, std::string_view bytes) {
  if (!bulletin.writer) return;
  try {
    bulletin.writer->append(bytes);
  } catch (const Failure& failure) {  // told; the scratch file goes, the old bulletin stays
    // Emptied before the handler is told, so the writer is gone even if the handler throws.
    bulletin.writer.reset();
    failed_(failure);
  }
}

void Bulletins::add(const CallerRecord& record) {
  if (ansi_.writer) append(ansi_, ansiRow(record));
  if (plain_.writer) append(plain_, plainRow(record));
}

void Bulletins::finish() {
  for (Bulletin* bulletin : {&ansi_, &plain_}) {
    append(*bulletin, kEndMarkerLine);
    if (!bulletin->writer) continue;
    try {
      bulletin->writer->commit(false);
      // Reached only when commit returns without a failure.
      bulletin->made = true;
    } catch (const Failure& failure) {  // told; the old bulletin stays
      failed_(failure);
    }
    bulletin->writer.reset();
  }
}

}  // namespace wirpel
