#pragma once

#include "platform/platform.h"

namespace wirpel {

// The list as it stands, newest last (what the bulletins of the next call show),
// with when it was last changed, written to the console: as a JSON object with one
// object a record, or as the ANSI bulletin on one HTML page. Writes no file and
// takes no lock. The exit status: 0, or 1 with a line on standard error where the
// configuration file or the list cannot be read, or standard output did not take
// the whole of it.
int showListAsJson(Platform& platform);
int showListAsPage(Platform& platform);

}  // namespace wirpel
