#pragma once

#include <optional>
#include <vector>

#include "dirs/home_directory.h"
#include "input/board_files.h"
#include "list/caller_record.h"

namespace wirpel {

// What a run has read before it changes anything.
struct Reading {
  ConfigFile config;
  DoorFile door;
  std::optional<FileId> list;  // the list's file; nothing when there is no list yet
  // Where the run found its inputs.
  Bytes configPath = kConfigFileName;
  Bytes doorPath;
};

// A file the run replaces: where it goes, and what stands in its way.
struct Replacement {
  ReplaceTarget target;
  Bytes sameFileAs;  // the other file of the run it is the same file as (a link), or empty
};

// What a run does with what it read, decided in one place for the run and for
// --check. The sysop's own calls are decided before anything else is read.
struct Plan {
  enum class Course { CreateList, UpdateList };
  Course course = Course::CreateList;
  Bytes bulletinDir;                           // the bulletin directory's path
  std::optional<Failure> bulletinDirFailure;   // missing, or not a directory: 76
  Replacement ansi, plain;                     // the two bulletins
  Replacement list;                            // WIRPEL.DAT
  std::vector<Bytes> lockFiles;                // of the directories the run locks
  // The first thing that stops the bulletins from being made, in the order the run
  // meets them: the directory, then each bulletin.
  std::optional<Failure> bulletinProblem() const;
};

// The sysop test: the caller is the sysop, and the sysop's calls are not recorded.
bool isSysopCall(const Settings& settings, const Bytes& callerName);

// Decides the run's course and looks at every file it would replace, the list as
// `list` found it. A file the run replaces is never one of its other files (the
// list, the configuration, the drop file, the other bulletin, a lock file), by any
// name: a bulletin that is one is refused, and so is a list that is one of the
// others but a bulletin. Never fails.
Plan makePlan(Platform& platform, const HomeDirectory& dirs, const Reading& reading, ReplaceTarget list);

// The files of a run but the log, by the paths it finds them at, for the log to be
// told apart from them: the list, the configuration, the drop file, the bulletins,
// the lock files.
std::vector<Bytes> runFilesOf(const Plan& plan, const Reading& reading);

}  // namespace wirpel
