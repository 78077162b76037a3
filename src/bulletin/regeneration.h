#pragma once

#include <optional>

#include "dirs/directory_switch.h"
#include "input/board_files.h"

namespace wirpel {

// Rebuilds both bulletins in the bulletin directory from the list: headers, one row
// per record in list order, and the end marker line; ends in the home directory.
// Each bulletin is built beside the old one and takes its place once it is whole.
//
// A failure before the first record is read is thrown; the list is not touched and
// the old bulletins stay as they were.
// Reading past the end of the list, or any failure after that point, ends the rows
// and leads to the end markers. A failure while writing the end markers is
// returned, once, and that bulletin keeps its old contents; the pass still goes
// home, and a failure there is thrown.
std::optional<Failure> regenerateBulletins(Platform& platform, DirectorySwitch& dirs,
                                           const Settings& settings);

}  // namespace wirpel
