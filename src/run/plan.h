#pragma once

#include <optional>
#include <vector>

#include "bulletin/bulletins.h"
#include "dirs/home_directory.h"
#include "input/board_files.h"
#include "list/caller_record.h"
#include "list/list_update.h"
#include "run/step_failure.h"

namespace wirpel {

// A file the run replaces: where it goes, its whole path for messages, and what
// stands in its way.
struct Replacement {
  ReplaceTarget target;
  Bytes shown;       // the whole path it was asked by
  Bytes sameFileAs;  // the other file of the run it is the same file as (a link), or empty
};

// What the run found of the files it changes, under its locks (--check looks
// without them): the list read whole, the bulletin directory and both bulletins,
// which of the run's files are one file, the clock. Bytes and facts only.
struct Found {
  std::optional<ListContents> list;    // nothing where there is no list yet
  std::optional<Failure> listFailure;  // a list that is there but cannot be opened
  Replacement listFile;
  Bytes bulletinDir;                          // the bulletin directory's path
  std::optional<Failure> bulletinDirFailure;  // missing, or not a directory: 76
  Replacement ansi, plain;
  // The directories the run locks, in its order (the program directory, the one
  // the list leads to where it is a link into another, then the bulletin directory
  // where it is another one and can be found), and the lock files the run holds.
  std::vector<Bytes> lockDirs;
  std::vector<Bytes> lockFiles;
  // The identities of the list, the configuration, the drop file, each bulletin,
  // then the lock files, asked of them all held open at once.
  std::vector<FileId> ids;
  LocalTime clock;  // the run's one reading of it
};

// What a run has read before it changes anything: the configuration and the drop
// file, then (unless the caller is the sysop) what it finds under its locks.
struct Reading {
  ConfigFile config;
  DoorFile door;
  Bytes configPath = kConfigFileName;
  Bytes doorPath;
  std::optional<Found> found;
};

// Looks at the files a run changes, `list` as its lock (or a look) found the list;
// `listName` names the list in a failure to open it. Reads the list whole, and the
// clock. `locked`: under the run's locks (else a look at the lock files tells them
// apart from the others, as holding them does). A failure of the clock or of a
// look is thrown.
void findFiles(Platform& platform, const HomeDirectory& dirs, Reading& reading, ReplaceTarget list,
               const Bytes& listName, bool locked = true);

// The directories a run locks, in its order: the program directory, the one the
// list leads to where it is a link into another, then the bulletin directory where
// it is another one and can be found (`bulletinDirFound`). The run and --check take
// them from here.
std::vector<Bytes> lockDirectories(Platform& platform, const HomeDirectory& dirs, const ReplaceTarget& list,
                                   const Bytes& bulletinDir, bool bulletinDirFound);

// What a run does with what it read, decided in one place for the run and for
// --check: the course, and every byte it writes. Bytes and facts only.
struct Plan {
  enum class Course {
    Sysop,        // the sysop's call: nothing changes
    CreateList,   // the first run: the list with the caller, no bulletins
    AppendList,   // the bulletins, then the caller after the list's records (written whole
                  // from its records where the list is not plain)
    RotateList,   // the bulletins, then the list without its oldest record, the caller last
    RefuseList,   // the bulletins; a list not read whole is not appended to: `failure`
    DoorFailure,  // the bulletins where there is a list; the drop file ends before the caller: `failure`
    ListFailure,  // a list that cannot be opened: nothing changes, `failure`
  };
  Course course = Course::ListFailure;
  std::vector<Bytes> lockDirs;         // the directories the run locks, in its order
  bool newList = false;                // no list yet: a run makes it
  std::optional<CallerRecord> caller;  // stamped with the run's clock
  std::optional<StepFailure> failure;  // what stops the course, where it is one that stops
  Bytes listBytes;                     // the whole new list, where the course writes it
  // The list as read: its records (those the bulletins show) and what was found of
  // its bytes; nothing where there is none yet or it cannot be opened.
  std::optional<ListContents> listRead;
  // The bulletins, rebuilt from the list's records.
  bool rebuildsBulletins = false;
  BulletinTexts bulletins;  // where they are rebuilt
  Replacement ansi, plain, list;
  // The first thing that stops the bulletins from being made, in the order the run
  // meets them: the directory, then each bulletin (the caller is recorded all the same).
  std::optional<StepFailure> bulletinProblem;
  Bytes bulletinDir;                          // the bulletin directory's path
  std::optional<Failure> bulletinDirFailure;  // missing, or not a directory
  // Why this course leaves the bulletins as they are, where it does: a later run of
  // this setup writes them all the same.
  enum class Leaves {
    Nothing,   // the bulletins are rebuilt
    Sysop,     // the sysop's call changes nothing; another caller's run rebuilds them
    FirstRun,  // a first run makes no bulletins; the runs after it rebuild them
    Stopped,   // a list that cannot be opened stops the run before them
  };
  Leaves bulletinsLeft() const {
    if (course == Course::Sysop) return Leaves::Sysop;
    if (course == Course::ListFailure) return Leaves::Stopped;
    return rebuildsBulletins ? Leaves::Nothing : Leaves::FirstRun;
  }
  // Whether the list is written.
  bool writesList() const {
    return course == Course::CreateList || course == Course::AppendList || course == Course::RotateList;
  }
};

// What commits a plan, told its files in the order a run writes them: one that
// writes them (the run), one that only prints whether each could be written, from
// what --check looked at before (--check). Each is told whether this course writes
// the file; --check tells of a file a later run of the setup writes too (the plan
// says why this one does not).
class Committer {
 public:
  virtual ~Committer() = default;
  // The directories the run locks (plan.lockDirs), before anything else: a run
  // holds them by now.
  virtual void locks(const Plan& plan, bool taken) = 0;
  // The failure that stops the course, when the run meets it: a list that cannot
  // be opened first, a drop file short of the caller or a damaged list after the
  // bulletins.
  virtual void stop(const StepFailure& failure) = 0;
  // Both bulletins in the bulletin directory (plan.bulletinDirFailure, where it
  // cannot be found).
  virtual void bulletins(const Plan& plan, bool written) = 0;
  // The list, the caller's record in it.
  virtual void list(const Plan& plan, bool written) = 0;
};

// The one walk over a plan: the run's commit and --check's dry one.
void commit(const Plan& plan, Committer& committer);

// The failure of a drop file that ends before the caller's place and calls, from
// what its reading found: nothing where it gave the caller, or was not read.
std::optional<StepFailure> callerFailureOf(const DoorFile& door);

// The sysop test: the caller is the sysop, and the sysop's calls are not recorded.
bool isSysopCall(const Settings& settings, const Bytes& callerName);

// Decides the run's course from what it read and found, and nothing else
// (`reading.found` is there). A file the run replaces is never one of its other
// files (the list, the configuration, the drop file, the other bulletin, a lock
// file), by any name: a bulletin that is one is refused, and so is a list that is
// one of the others but a bulletin.
Plan plan(const Reading& reading);

// The list as the plan has it, the only write of it: plan.listBytes written beside
// the list, flushed to disk and renamed in, so that the list is never missing,
// short or torn (a first run's never replaces a list that is there after all).
// Other courses write nothing.
void writeList(Platform& platform, const Plan& plan);

// The files of a run but the log, by the paths it finds them at, for the log to be
// told apart from them: the list, the configuration, the drop file, the bulletins,
// the lock files.
std::vector<Bytes> runFilesOf(const Reading& reading);

}  // namespace wirpel
