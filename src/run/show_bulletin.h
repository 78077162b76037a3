#pragma once

#include "platform/platform.h"

namespace wirpel {

// The bulletins a sysop can look at from the command line.
enum class ShowFormat { Ansi, Plain };

// Writes the bulletin of `format` from the bulletin directory to the console as a
// caller's terminal would take it: CP437 turned into UTF-8 where the console shows
// UTF-8 (control bytes, colour sequences among them, as they are), the end marker
// line left out. Writes no file and takes no lock. The exit status: 0, or 1 with a
// line on standard error where there is no bulletin to show.
int showBulletin(Platform& platform, ShowFormat format);

}  // namespace wirpel
