#pragma once

#include <functional>
#include <optional>

#include "list/caller_record.h"
#include "platform/file.h"

namespace wirpel {

// Both bulletins, made as the list is read: each is written through a large buffer
// to its scratch file beside the old one (header, a row a record, end marker) and
// renamed in only when every byte was written, so that a caller shown a bulletin
// meanwhile, or a run that fails or dies on the way, sees the old bulletin or the
// new one, whole.
class Bulletins {
 public:
  // Told each failure of a bulletin where it happens. That bulletin is given up
  // (its scratch file removed, the old one kept); the other goes on.
  using Failed = std::function<void(const Failure&)>;
  // Makes both scratch files with their headers. A failure to make one is thrown,
  // and neither bulletin is touched.
  Bulletins(Platform& platform, const ReplaceTarget& ansi, const ReplaceTarget& plain, const Bytes& boardName,
            Failed failed);
  // One record's row in each.
  void add(const CallerRecord& record);
  // The end marker in each, and each whole bulletin renamed in.
  void finish();
  // Whether each bulletin was put in place by `finish`.
  bool ansiMade() const { return ansi_.made; }
  bool plainMade() const { return plain_.made; }

 private:
  struct Bulletin {
    std::optional<ReplacementWriter> writer;
    bool made = false;
  };
  void append(Bulletin& bulletin, std::string_view bytes);
  Bulletin ansi_, plain_;
  Failed failed_;
};

}  // namespace wirpel
