#pragma once

#include "platform/platform.h"

namespace wirpel {

// What a sysop can look at from the command line: a bulletin as callers see it,
// the ANSI bulletin as an HTML page, the list as JSON.
enum class ShowFormat { Ansi, Plain, Html, Json };

// Writes the bulletin of `format` (Ansi or Plain; the list views are in
// show_list.h) from the bulletin directory to the console as a caller's terminal
// would take it: CP437 turned into UTF-8 where the console shows UTF-8 (control
// bytes, colour sequences among them, as they are), the end marker line left out.
// Writes no file and takes no lock. The exit status: 0, or 1 with a line on
// standard error where there is no bulletin to show, or standard output did not
// take the whole of it.
int showBulletin(Platform& platform, ShowFormat format);

}  // namespace wirpel
