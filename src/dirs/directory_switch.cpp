/*
 * Fixes the base for relative paths, so it must precede any move.
 */
#include "dirs/directory_switch.h"

namespace wirpel {

// A later call replaces the stored home.
void DirectorySwitch::captureHome() { homeDir_ = platform_.currentDirectory(); }

}  // namespace wirpel
