// Which files a run's paths stand for, the same on every system: only the
// primitives of platform.h are used here.
#include "platform/platform.h"

namespace wirpel {

// Most runs' files are all different, and what the run has seen of them already
// says so without asking again. That is sound because an existing file keeps its
// identity as long as it exists, and two files that exist at once never share one:
// so where the identities the run saw (each of a file open at that moment, or its
// status at that moment) are all different, no name stood for another's file when it
// was seen, held open or not. A name changed since is a change while the run goes,
// which an answer from files held open could not rule out either: it would come
// before the files are replaced all the same. Equal identities are not trusted: one
// may be that of a file gone whose number another has taken since (a network server
// reuses numbers while its client caches what it said of a name), so any equality
// is asked again with every file held open at once.
std::vector<FileId> Platform::identifyTogether(const std::vector<Bytes>& paths) {
  std::vector<FileId> ids;
  std::vector<bool> held;  // of a file open now: an equality among those is one file
  for (const Bytes& path : paths) {
    std::optional<FileId> id = path.empty() ? FileId{} : heldIdentity(path);
    held.push_back(id.has_value());
    if (!id) id = seenIdentity(path);
    if (!id || (!id->known && !path.empty())) return identifyHeld(paths);  // not seen
    ids.push_back(*id);
  }
  for (const FileId& lock : heldLocks()) {
    ids.push_back(lock);
    held.push_back(true);
  }
  for (std::size_t one = 0; one < ids.size(); ++one) {
    for (std::size_t other = one + 1; other < ids.size(); ++other) {
      if (ids[one].known && ids[one] == ids[other] && !(held[one] && held[other])) return identifyHeld(paths);
    }
  }
  return ids;
}

std::vector<FileId> Platform::identifyHeld(const std::vector<Bytes>& paths) {
  std::vector<FileId> ids;
  std::vector<std::unique_ptr<Hold>> holds;  // let go once every file is identified
  for (const Bytes& path : paths) {
    if (path.empty()) {
      ids.emplace_back();
    } else if (const std::optional<FileId> open = heldIdentity(path)) {
      ids.push_back(*open);  // the file held open already under that name
    } else {
      Identified identified = identifyAndHold(path);
      ids.push_back(identified.id);
      if (identified.hold) holds.push_back(std::move(identified.hold));
    }
  }
  for (const FileId& lock : heldLocks()) ids.push_back(lock);
  return ids;
}

}  // namespace wirpel
