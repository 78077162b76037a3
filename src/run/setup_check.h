#pragma once

#include <optional>
#include <utility>

#include "platform/files.h"
#include "platform/platform.h"
#include "list/caller_record.h"
#include "run/plan.h"

namespace wirpel {

// What --check knows of the system about each write a run makes, looked at once
// before its dry commit, which only words the plan and these: what taking each
// lock, replacing each file, appending to the log and keeping the drop file would
// meet now, the room each write has, and the run's user. Bytes and facts only. The
// run gathers none of it: it writes, and meets what it meets.
struct WriteFacts {
  // A directory the run locks, as plan.lockDirs gives them (one each, in their order).
  struct Lock {
    std::optional<Files::LockState> state;  // nothing where it could not be looked at
    std::optional<Failure> failure;         // why not: the system's want (too many files open)
    std::optional<Failure> cannotMake;      // none there yet: what keeps a run from making it
    Platform::Status file;                  // the lock file as it is
    bool groupWrites = false;  // the directory gives its group write (asked where the lock file is another user's)
    Platform::LockReach reach;
  };
  std::vector<Lock> locks;
  // A file the run replaces (a bulletin where the bulletin directory is found).
  struct Target {
    bool leftoverFixed = false;           // a leftover at its scratch name no run can remove
    std::optional<Failure> obstacle;      // what else stands in the way of replacing it
    std::optional<Platform::Room> room;   // its directory's, where the run writes bytes to it
  };
  Target ansi, plain, list;
  std::vector<Platform::Variant> ansiVariants, plainVariants;  // the bulletins' names in any case
  std::optional<Bytes> bulletinDirMissing;  // the outermost missing directory on the way to one not found
  std::optional<Failure> logRefusal;        // why a run would skip the log it is given
  // The file --keep-door names, where the drop file is read to keep.
  struct KeptDoor {
    ReplaceTarget target;
    std::optional<Bytes> clash;       // the run's own file it is
    std::optional<Failure> failure;   // too many files open to tell
    std::optional<Failure> obstacle;  // what stands in the way of replacing it
  };
  std::optional<KeptDoor> keptDoor;
  std::uint32_t runUser = 0;
};

// Looks at what each write of `plan` would meet, in the order a run makes them: the
// lock directories, the bulletins, the list, then the log `log` (where one is
// given) and the file `keepDoor` (where one is given). Never fails: a look the
// system has no means for is held as its failure.
WriteFacts lookAtWrites(Platform& platform, const Plan& plan, const Reading& reading, const Bytes& log,
                        const Bytes& keepDoor);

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
  class Printer;  // the committer that only prints, from the plan and its WriteFacts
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
  // `variants`: those of `name` in `directory`.
  std::vector<Platform::Variant> warnAboutForeignVariants(const Bytes& directory, const Bytes& name, const Bytes& read,
                                                          std::vector<Platform::Variant> variants);
  Bytes nameRead(const Bytes& name);
  // `bytes`: what the run writes to it, or 0 where this course writes nothing.
  bool replaceable(const Replacement& file, const WriteFacts::Target& facts, std::uint32_t runUser, const Bytes& name,
                   Outcome outcome, std::size_t bytes);
  bool roomFor(const Replacement& file, const WriteFacts::Target& facts, const Bytes& name, std::size_t bytes,
               Outcome outcome, const Bytes& why);
  void warnAboutLockFile(const Bytes& directory, const WriteFacts::Lock& lock, std::uint32_t runUser);
  void warnAboutKeptDoor(const WriteFacts::KeptDoor& kept);
  void warnAboutRoot(const Bytes& home);
  void warnAboutDescriptors(const Plan& plan, const Bytes& doorPath);
  bool isDrive(const Bytes& missing) const;
  Bytes missingWords(const Bytes& missing);
  Bytes mendForInput(const Failure& failure, const Bytes& path, bool config);
  // `missing`: the outermost missing directory on the way to `path`, if any.
  Bytes mendForBulletinDir(const Bytes& written, const Bytes& path, const std::optional<Bytes>& missing);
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
  bool keepsNoDoor_ = false;  // a run would not keep the drop file --keep-door names, and say so
  // A run would meet too many files open (67) on its way: the log, last, needs more.
  bool tooFewFiles_ = false;
  bool unlocked_ = false;  // a run would go on unlocked, and say so
  bool utf8_ = false;
  bool sysopCall_ = false;
  std::optional<Bytes> notRecorded_, bulletinsKept_;  // the first problem's why, for the verdict
};

}  // namespace wirpel
