#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace wirpel {

// How far the locks of a file on the mount with the device number `major:minor`
// reach, read from the text of a Linux mount table (/proc/self/mountinfo: one mount
// a line, "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE SOURCE
// SUPEROPTIONS"). Where several mounts share the device, the last one counts. A
// device the table does not name, or a local file system, reaches everyone.
Platform::LockReach lockReachIn(std::string_view mountTable, std::uint32_t major, std::uint32_t minor);

}  // namespace wirpel
