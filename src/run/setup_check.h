#pragma once

#include <utility>

#include "platform/platform.h"
#include "run/plan.h"

namespace wirpel {

// A dry run for setting up a board: reads WIRPEL.CFG, DOOR.SYS and WIRPEL.DAT in the
// current directory, looks at the bulletin directory, the list and the other nodes'
// runs, and tells what it found and what a run would do. Writes no file.
class SetupCheck {
 public:
  // `door`: the drop file or its directory as --door gives it; empty for the run's
  // own directory. `log`: the log a run would add a line to, or empty.
  SetupCheck(Platform& platform, Bytes door, Bytes log = {})
      : platform_(platform), door_(std::move(door)), log_(std::move(log)) {}
  // Returns 0 when a run would do its job, 1 where it finds a problem.
  int run();

 private:
  void say(std::string_view text);
  // A problem that keeps a run from recording the caller, and one that keeps it
  // from making the bulletins.
  void problem(std::string_view text);
  void bulletinProblem(std::string_view text);
  void verdict(bool sysopCall);
  void warn(std::string_view text);
  void warnAboutSettings(const Settings& settings, std::string_view text);
  void warnAboutCaller(const Settings& settings, const DoorFile& door);
  void warnAboutCaseVariants(const Bytes& name, const Bytes& read);
  bool replaceable(const Replacement& file, const Bytes& name, bool bulletin);

  Platform& platform_;
  Bytes door_;
  Bytes log_;
  bool problems_ = false;
  // Why a run would not record the caller, or keep the old bulletins: the first
  // problem of each kind.
  Bytes notRecorded_;
  Bytes bulletinsKept_;
};

}  // namespace wirpel
