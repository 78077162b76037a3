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
  // own directory.
  SetupCheck(Platform& platform, Bytes door) : platform_(platform), door_(std::move(door)) {}
  // Returns 0 when a run would succeed, 1 otherwise.
  int run();

 private:
  void say(std::string_view text);
  void problem(std::string_view text);
  void warn(std::string_view text);
  void warnAboutSettings(const Settings& settings, std::string_view text);
  void warnAboutCaller(const Settings& settings, const DoorFile& door);
  void warnAboutCaseVariants(const Bytes& name, const Bytes& read);
  bool replaceable(const Replacement& file, const Bytes& name);

  Platform& platform_;
  Bytes door_;
  bool problems_ = false;
};

}  // namespace wirpel
