#pragma once

#include <optional>
#include <utility>

#include "platform/platform.h"
#include "list/caller_record.h"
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
  // Returns 0 where nothing stands in a run's way, 1 where any problem does.
  int run();

 private:
  class Asker;  // the committer that only asks
  // What a problem keeps a run from doing.
  enum class Outcome { NotRecorded, BulletinsKept };
  void say(std::string_view text);
  // `why`: for the verdict, where it is the first problem of its outcome.
  void problem(std::string_view text, Outcome outcome, std::string_view why);
  void failed(const struct StepFailure& failed, std::string_view mend);
  void warn(std::string_view text);
  Bytes quoted(const Bytes& value) const;
  void warnAboutSettings(const Settings& settings, std::string_view text);
  void warnAboutCaller(const Settings& settings, const DoorFile& door, std::string_view text);
  void warnAboutColumns(const CallerRecord& record, const Bytes& row);
  void warnAboutCaseVariants(const Bytes& directory, const Bytes& name, const Bytes& read);
  std::vector<Platform::Variant> warnAboutForeignVariants(const Bytes& directory, const Bytes& name, const Bytes& read);
  Bytes nameRead(const Bytes& name);
  bool replaceable(const Replacement& file, const Bytes& name, Outcome outcome);
  Bytes mendForInput(const Failure& failure, const Bytes& path, bool config);
  Bytes mendForBulletinDir(const Bytes& written, const Bytes& path);
  int finish(Plan::Leaves bulletinsLeft);

  Platform& platform_;
  Bytes door_;
  Bytes log_;
  bool problems_ = false;
  bool utf8_ = false;
  bool sysopCall_ = false;
  std::optional<Bytes> notRecorded_, bulletinsKept_;  // the first problem's why, for the verdict
};

}  // namespace wirpel
