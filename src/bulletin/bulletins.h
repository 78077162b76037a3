#pragma once

#include <functional>
#include <vector>

#include "list/caller_record.h"
#include "platform/platform.h"

namespace wirpel {

// Both bulletins' bytes: the header, a row a record in list order, the end marker.
struct BulletinTexts {
  Bytes ansi, plain;
};
BulletinTexts bulletinTexts(const std::vector<CallerRecord>& records, const Bytes& boardName);

// Which bulletins were put in place.
struct BulletinsMade {
  bool ansi = false, plain = false;
};

// Writes both bulletins: each to its scratch file beside the old one and renamed in
// only when every byte was written, so that a caller shown a bulletin meanwhile, or
// a run that fails or dies on the way, sees the old bulletin or the new one, whole.
// Both scratch files are made first: a failure to make one is thrown, and neither
// bulletin is touched. After that each failure is told to `failed` where it happens
// and gives that bulletin up (its scratch file removed, the old one kept); the other
// goes on.
using BulletinFailed = std::function<void(const Failure&)>;
BulletinsMade writeBulletins(Platform& platform, const ReplaceTarget& ansi, const ReplaceTarget& plain,
                             const BulletinTexts& texts, const BulletinFailed& failed);

}  // namespace wirpel
