#pragma once

#include <utility>

#include "platform/platform.h"
#include "run/console_screen.h"

namespace wirpel {

// One run, from the banner to the exit: rebuilds the bulletins from the caller
// list, then adds the caller to it. Every failure ends in a message; the run
// always ends by itself, and the exit code is always 0.
class RunSequence {
 public:
  // `door`: the drop file or its directory as --door gives it; empty for the run's
  // own directory.
  explicit RunSequence(Platform& platform, Bytes door = {}) : platform_(platform), door_(std::move(door)) {}
  // Runs every step and returns the exit code.
  int run();

 private:
  void steps(ConsoleScreen& screen);
  Platform& platform_;
  Bytes door_;
};

// How long a run waits for another node's run to finish with the files they share.
inline constexpr int kLockWaitSeconds = 30;

}  // namespace wirpel
