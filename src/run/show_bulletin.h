#pragma once

#include "platform/platform.h"

namespace wirpel {

// What a sysop can look at from the command line: a bulletin as callers see it,
// the ANSI bulletin as an HTML page, the list as JSON.
enum class ShowFormat { Ansi, Plain, Html, Json };

// Writes the bulletin of `format` from the bulletin directory to the console as a
// caller's terminal would take it: CP437 turned into UTF-8 where the console shows
// UTF-8 (control bytes, colour sequences among them, as they are), the end marker
// line left out. HTML and JSON show the list as it stands, newest last (what the
// bulletins of the next call show): as the ANSI bulletin on one HTML page, or as
// a JSON object; both with when the list was last changed. Writes no file and
// takes no lock. The exit status: 0, or 1 with a line on standard error where
// there is no bulletin to show, the list cannot be read, or standard output did
// not take the whole of it.
int showBulletin(Platform& platform, ShowFormat format);

}  // namespace wirpel
