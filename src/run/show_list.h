#pragma once

#include "platform/platform.h"
#include "run/show_bulletin.h"

namespace wirpel {

// Writes the list as it stands to the console, newest last (what the bulletins of
// the next call show), with when it was last changed: for ShowFormat::Json as a
// JSON object with one object a record, for ShowFormat::Html as the ANSI bulletin
// on one HTML page. Writes no file and takes no lock. The exit status: 0, or 1
// with a line on standard error where the list cannot be read or standard output
// did not take the whole of it.
int showList(Platform& platform, ShowFormat format);

}  // namespace wirpel
