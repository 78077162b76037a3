#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "input/board_files.h"
#include "platform/platform.h"
#include "run/console_screen.h"

namespace wirpel {

// The name of the run's file that `target` (--keep-door) is: one of `runFiles`,
// the log or a lock file the run holds, compared by identity with all held open
// at once (one not made yet, by where it would be made). Nothing where it is
// none of them: the run may keep the drop file there, as far as that goes.
std::optional<Bytes> keptDoorClash(Platform& platform, const ReplaceTarget& target, const std::vector<Bytes>& runFiles,
                                   const Bytes& log);

// One run, from the banner to the exit: rebuilds the bulletins from the caller
// list, then adds the caller to it. Every failure ends in a message; the run
// always ends by itself, and the exit code is always 0.
class RunSequence {
 public:
  // `door`: the drop file or its directory as --door gives it; empty for the run's
  // own directory. `log`: a file to add a line to about what the run did, or empty.
  // `keepDoor`: a file to keep the drop file's lines read in (DoorFile::linesRead),
  // or empty. `quiet`: nothing is shown unless anything goes wrong or is skipped
  // (ConsoleScreen).
  explicit RunSequence(Platform& platform, Bytes door = {}, Bytes log = {}, Bytes keepDoor = {}, bool quiet = false)
      : platform_(platform), door_(std::move(door)), log_(std::move(log)), keepDoor_(std::move(keepDoor)),
        quiet_(quiet) {}
  // Runs every step and returns the exit code.
  int run();

 private:
  class Writer;  // the committer that writes the plan
  // Reads, plans, then commits the plan.
  void steps(ConsoleScreen& screen);
  void commit(ConsoleScreen& screen, const struct Plan& plan);
  void notRecorded(const Failure& failure) {
    result_ = "not recorded: " + failure.explain() + (failure.note().empty() ? "" : ": " + failure.note());
  }
  // Shows a step's failure as the table says, and keeps it for the log.
  void fail(ConsoleScreen& screen, const struct StepFailure& failed);
  void writeLog(ConsoleScreen& screen);
  void keepDoorFile(const struct Reading& reading);

  Platform& platform_;
  Bytes door_;
  Bytes log_;
  Bytes keepDoor_;
  bool quiet_;
  std::optional<Failure> keepFailure_;  // why the drop file was not kept
  // What the run did, for the log: the caller as read, and the result.
  Bytes node_;
  std::optional<Bytes> caller_;
  Bytes result_ = "not recorded";
  // The run's files the log must not be, as far as the run has found them.
  std::vector<Bytes> files_;
  // The run's one reading of the clock, once it has read it.
  std::optional<LocalTime> clock_;
  // The lock files of directories the run went on in unlocked (no locks there).
  std::vector<Bytes> lockless_;
};

// How long a run waits for another node's run to finish with the files they share.
inline constexpr int kLockWaitSeconds = 30;

}  // namespace wirpel
