#pragma once

#include "platform/platform.h"

namespace wirpel {

// What a sysop can look at from the command line: a bulletin as callers see it,
// the ANSI bulletin as an HTML page, the list as JSON. AnsiBytes and PlainBytes are
// the bulletins as a board sends them down the caller's line: CP437 whatever the
// locale.
enum class ShowFormat { Ansi, Plain, Html, Json, AnsiBytes, PlainBytes };

// Writes the bulletin of `format` (Ansi, Plain, AnsiBytes or PlainBytes; the list
// views are in show_list.h) from the bulletin directory to the console as a
// caller's terminal would take it: CP437 turned into UTF-8 where the console shows
// UTF-8 (control bytes, colour sequences among them, as they are), the end marker
// line left out. AnsiBytes and PlainBytes write the file's bytes as they are, in
// any locale, and nothing at all where there is no bulletin yet (a caller's
// terminal then gets no word meant for the sysop, and a logon event no failure).
// Writes no file and takes no lock. The exit status: 0, or 1 with a line on
// standard error where there is no bulletin to show (for AnsiBytes and PlainBytes
// only where it cannot be read), or standard output did not take the whole of it.
int showBulletin(Platform& platform, ShowFormat format);

}  // namespace wirpel
