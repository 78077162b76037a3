#pragma once

#include <optional>

#include "list/caller_record.h"

namespace wirpel {

// How a list update ended: nothing, or the failure that led to the door file
// failure message (shown with it as its cause). Any other failure is thrown and
// reported as unhandled.
using ListUpdate = std::optional<Failure>;

// The first run: the list does not exist. Writes the caller as the only record,
// behind a single space. The list appears whole or not at all, and a list that
// is there after all is never replaced.
ListUpdate createCallerList(Platform& platform);

// Counts the list, then appends the caller (fewer than 15 records) or rotates the
// list through WIRPEL.DA1 (15 records), keeping the 15 most recent callers.
ListUpdate updateCallerList(Platform& platform);

}  // namespace wirpel
