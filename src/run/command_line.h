#pragma once

#include <span>

#include "platform/platform.h"

namespace wirpel {

// The program as started: with no argument (or one it does not know, such as the
// node number some boards pass to every event) the board's run; "--check" a dry
// run for setting up; "--help" (also "/?", on every system) and "--version" a few
// lines. Returns the exit code.
int runCommandLine(Platform& platform, std::span<const char* const> arguments);

inline constexpr std::string_view kVersion = "3.00";

}  // namespace wirpel
