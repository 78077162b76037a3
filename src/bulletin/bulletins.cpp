#include "bulletin/bulletins.h"

#include "bulletin/bulletin_text.h"

namespace wirpel {

Bulletins::Bulletins(Platform& platform, const ReplaceTarget& ansi, const ReplaceTarget& plain,
                     const Bytes& boardName) {
  ansi_.writer.emplace(platform, ansi);
  plain_.writer.emplace(platform, plain);
  ansi_.append(ansiHeader(boardName), problem_);
  plain_.append(plainHeader(boardName), problem_);
}

void Bulletins::Bulletin::append(std::string_view bytes, std::optional<Failure>& problem) {
  if (!writer) return;
  try {
    writer->append(bytes);
  } catch (const Failure& failure) {
    if (!problem) problem = failure;
    writer.reset();  // the scratch file goes; the old bulletin stays
  }
}

void Bulletins::add(const CallerRecord& record) {
  if (ansi_.writer) ansi_.append(ansiRow(record), problem_);
  if (plain_.writer) plain_.append(plainRow(record), problem_);
}

std::optional<Failure> Bulletins::finish() {
  for (Bulletin* bulletin : {&ansi_, &plain_}) {
    bulletin->append(kEndMarkerLine, problem_);
    if (!bulletin->writer) continue;
    try {
      bulletin->writer->commit(false);
      bulletin->made = true;
    } catch (const Failure& failure) {
      if (!problem_) problem_ = failure;
    }
    bulletin->writer.reset();
  }
  return problem_;
}

}  // namespace wirpel
