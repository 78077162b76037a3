#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "input/board_files.h"
#include "platform/platform.h"
#include "run/console_screen.h"

namespace wirpel {

// One run, from the banner to the exit: rebuilds the bulletins from the caller
// list, then adds the caller to it. Every failure ends in a message; the run
// always ends by itself, and the exit code is always 0.
class RunSequence {
 public:
  // `door`: the drop file or its directory as --door gives it; empty for the run's
  // own directory. `log`: a file to add a line to about what the run did, or empty.
  // `keepDoor`: a file to keep the drop file's lines read in (DoorFile::linesRead),
  // or empty.
  explicit RunSequence(Platform& platform, Bytes door = {}, Bytes log = {}, Bytes keepDoor = {})
      : platform_(platform), door_(std::move(door)), log_(std::move(log)), keepDoor_(std::move(keepDoor)) {}
  // Runs every step and returns the exit code.
  int run();

 private:
  class Writer;  // the committer that writes the plan
  // Reads, plans, then commits the plan.
  void steps(ConsoleScreen& screen);
  void commit(ConsoleScreen& screen, const struct Plan& plan, class ListPass* pass, const Bytes& boardName);
  void notRecorded(const Failure& failure) { result_ = "not recorded: " + failure.explain(); }
  // Shows a step's failure as the table says, and keeps it for the log.
  void fail(ConsoleScreen& screen, const struct StepFailure& failed);
  void writeLog(ConsoleScreen& screen, bool retry = true);
  void keepDoorFile(const struct Reading& reading);

  Platform& platform_;
  Bytes door_;
  Bytes log_;
  Bytes keepDoor_;
  std::optional<Failure> keepFailure_;  // why the drop file was not kept
  // What the run did, for the log: the caller as read, and the result.
  Bytes node_;
  std::optional<Bytes> caller_;
  Bytes result_ = "not recorded";
  // The run's files the log must not be, as far as the run has found them.
  std::vector<Bytes> files_;
  // The lock files of directories the run went on in unlocked (no locks there).
  std::vector<Bytes> lockless_;
};

// How long a run waits for another node's run to finish with the files they share.
inline constexpr int kLockWaitSeconds = 30;

}  // namespace wirpel
