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
  // own directory. `log`: the log a run would add a line to, or empty. `quiet`: the
  // run is quiet, and the check says whether it would show anything. `keepDoor`: the
  // file --keep-door names, or empty.
  SetupCheck(Platform& platform, Bytes door, Bytes log = {}, bool quiet = false, Bytes keepDoor = {})
      : platform_(platform), door_(std::move(door)), log_(std::move(log)), quiet_(quiet), keepDoor_(std::move(keepDoor)) {}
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
  void warnAboutSettings(const ConfigFile& config, std::string_view text);
  void warnAboutCaller(const Settings& settings, const DoorFile& door, std::string_view text);
  void warnAboutLineEnds(std::string_view text);
  void warnAboutColumns(const CallerRecord& record, const Bytes& row);
  void warnAboutList(const struct ListContents& list);
  void warnAboutCaseVariants(const Bytes& directory, const Bytes& name, const Bytes& read);
  std::vector<Platform::Variant> warnAboutForeignVariants(const Bytes& directory, const Bytes& name, const Bytes& read);
  Bytes nameRead(const Bytes& name);
  // `bytes`: what the run writes to it, or 0 where this course writes nothing.
  bool replaceable(const Replacement& file, const Bytes& name, Outcome outcome, std::size_t bytes);
  bool roomFor(const Replacement& file, const Bytes& name, std::size_t bytes, Outcome outcome, const Bytes& why);
  void warnAboutLockFile(const Bytes& directory);
  void warnAboutKeptDoor(const Reading& reading);
  void warnAboutRoot(const Bytes& home);
  void warnAboutDescriptors(const Plan& plan, const Bytes& doorPath);
  std::optional<Bytes> firstMissing(const Bytes& path);
  bool isDrive(const Bytes& missing) const;
  Bytes missingWords(const Bytes& missing);
  Bytes mendForInput(const Failure& failure, const Bytes& path, bool config);
  Bytes mendForBulletinDir(const Bytes& written, const Bytes& path);
  // `bulletinsThere`: bulletins of an earlier run are there to keep.
  int finish(Plan::Leaves bulletinsLeft, bool bulletinsThere = true);

  Platform& platform_;
  Bytes door_;
  Bytes log_;
  bool quiet_;
  std::optional<int> descriptorsAtStart_;  // the files this check could open when it started
  Bytes keepDoor_;
  bool problems_ = false;
  bool skipsLog_ = false;  // a run would skip the log, and say so
  // A run would meet too many files open (67) on its way: the log, last, needs more.
  bool tooFewFiles_ = false;
  bool unlocked_ = false;  // a run would go on unlocked, and say so
  bool utf8_ = false;
  bool sysopCall_ = false;
  std::optional<Bytes> notRecorded_, bulletinsKept_;  // the first problem's why, for the verdict
};

}  // namespace wirpel
