#include "run/setup_check.h"

#include <algorithm>

#include "bulletin/bulletin_text.h"
#include "list/list_update.h"
#include "run/console_screen.h"
#include "run/plan.h"
#include "run/run_sequence.h"

namespace wirpel {
namespace {

// What a run would show: one of its messages, with the failure under it.
Bytes wouldShow(std::string_view message, const Failure& cause) {
  return "a run would show \"" + Bytes(message) + "\": " + visible(cause.describe());
}

Bytes quoted(const Bytes& value) {
  Bytes text(1, '"');
  text += visible(value);
  text += '"';
  return text;
}

}  // namespace

void SetupCheck::say(std::string_view text) {
  platform_.console().write(text);
  platform_.console().newLine();
}

void SetupCheck::problem(std::string_view text) {
  problems_ = true;
  say("Problem: " + Bytes(text));
}

// Several files of one name in different case: the drop file is the newest of
// them, the others are read from the exact name.
void SetupCheck::warnAboutCaseVariants(const Bytes& name, const Bytes& read) {
  const std::vector<Platform::Variant> variants = platform_.caseVariants("", name);
  if (variants.size() < 2) return;
  Bytes names;
  bool exact = false;
  for (const Platform::Variant& variant : variants) {
    names += (names.empty() ? "" : ", ") + visible(variant.name);
    exact = exact || variant.name == name;
  }
  const Bytes chosen = !read.empty() ? read : exact ? name : variants.front().name;
  say("Warning: several files named " + name + " in different case: " + names + "; " + visible(chosen) +
      " is the one read.");
}

// Whether a file can be replaced as a run replaces it: the file itself, its
// directory and the scratch name beside it.
bool SetupCheck::replaceable(const Replacement& file, const Bytes& name) {
  if (!file.sameFileAs.empty()) {
    problem(name + " is the same file as " + file.sameFileAs + " (a link): a run would refuse to write it.");
    return false;
  }
  if (const std::optional<Failure> obstacle = platform_.probeReplacement(file.target)) {
    if (file.target.readOnly) {
      problem(name + " cannot be replaced here (permissions).");
    } else {
      problem(name + " cannot be replaced here: " + visible(obstacle->describe()));
    }
    return false;
  }
  return true;
}

int SetupCheck::run() {
  Console& console = platform_.console();
  DirectorySwitch dirs(platform_);
  try {
    dirs.captureHome();
  } catch (const Failure& failure) {
    problem(visible(failure.describe()));
    console.flush();
    return 1;
  }
  say("Checking the board in " + visible(dirs.homeDir()));
  const Bytes doorPath = findDoorFile(platform_, door_);
  warnAboutCaseVariants(kConfigFileName, "");
  if (door_.empty()) warnAboutCaseVariants(kDoorFileName, doorPath);
  warnAboutCaseVariants(kListFileName, "");

  Reading reading;
  const Settings& settings = reading.config.settings;
  try {
    reading.config = readConfigFile(platform_, kConfigFileName, platform_.fileIn(dirs.homeDir(), kConfigFileName));
    say("WIRPEL.CFG: sysop " + quoted(settings.sysopName) + ", the sysop's calls " +
        (recordsSysop(settings) ? "recorded" : "not recorded") +
        ", bulletins in " + quoted(settings.bulletinDir) + ", board " + quoted(settings.boardName));
  } catch (const Failure& failure) {
    problem(wouldShow(kConfigFailureText, failure));
    console.flush();
    return 1;
  }

  bool doorRead = false;
  try {
    reading.door = readDoorFile(platform_, doorPath, platform_.pathFrom(dirs.homeDir(), doorPath));
    if (reading.door.caller) {
      const DoorCaller& caller = *reading.door.caller;
      say("DOOR.SYS: caller " + quoted(caller.name) + " from " + quoted(caller.fromText()) + ", speed " +
          quoted(caller.baud) + ", calls " + quoted(caller.calls));
      doorRead = true;
    } else {
      problem(wouldShow(kDoorFailureText, *reading.door.callerFailure));
    }
  } catch (const Failure& failure) {
    problem(wouldShow(kDoorFailureText, failure));
  }
  const bool sysopCall = doorRead && isSysopCall(settings, reading.door.name);

  // The list: missing (a first run), or counted as a run counts it.
  int records = -1;
  try {
    ListPass list(FieldReader::open(platform_, kListFileName));
    reading.list = list.identify();
    list.finish();
    records = list.count();
    if (const std::optional<Failure>& end = list.endedBy()) {
      if (end->number() == failure::kInputPastEnd) {
        say("WIRPEL.DAT: its last record is cut short; a run appends after it.");
      } else {
        problem(visible(end->describe()));
      }
    }
    say("WIRPEL.DAT: " + std::to_string(records) + (records == kListCapacity ? " records or more" : " records"));
  } catch (const Failure& failure) {
    if (failure.number() != failure::kFileNotFound) problem(visible(failure.describe()));
  }

  const Plan plan = makePlan(platform_, dirs, reading, platform_.examine(kListFileName));
  replaceable(plan.list, kListFileName);
  if (plan.bulletinDirFailure) {
    problem("the bulletin directory: " + visible(plan.bulletinDirFailure->describe()));
  } else if (replaceable(plan.ansi, kAnsiBulletinName) && replaceable(plan.plain, kPlainBulletinName)) {
    say("Bulletin directory " + visible(plan.bulletinDir) + ": the bulletins can be written.");
  }

  // Another node's run holding the files makes a run wait; where the files cannot
  // be locked, nodes are not kept apart.
  std::vector<Bytes> directories{dirs.homeDir()};
  if (!plan.bulletinDirFailure && plan.bulletinDir != dirs.homeDir()) directories.push_back(plan.bulletinDir);
  bool held = false;
  for (const Bytes& directory : directories) {
    switch (platform_.probeLock(directory)) {
      case Platform::LockState::Free:
        break;
      case Platform::LockState::Held:
        held = true;
        say("Warning: another node's run holds " + visible(directory) + " now; a run would wait for it up to " +
            std::to_string(kLockWaitSeconds) + " seconds.");
        break;
      case Platform::LockState::NoLockFile:
        say("The first run makes " + Bytes(kLockFileName) + " in " + visible(directory) +
            ", the lock that keeps nodes apart.");
        break;
      case Platform::LockState::Unavailable:
        say("Warning: " + Bytes(kLockFileName) + " in " + visible(directory) +
            " cannot be made or locked: nodes running at once there would not be kept apart.");
        break;
    }
  }
  if (!held) say("No other node's run holds the files now.");
  if (sysopCall) {
    say("The caller is the sysop: a run would show \"" + Bytes(kSysopNoticeText) + "\" and change nothing.");
  } else if (plan.course == Plan::Course::CreateList && !problems_) {
    say("A run would create WIRPEL.DAT with the caller and leave the bulletins alone.");
  } else if (!problems_) {
    say("A run would rebuild both bulletins from " + std::to_string(records) + " records, then " +
        (records == kListCapacity ? "drop the oldest record and add the caller last."
                                  : "add the caller as record " + std::to_string(records + 1) + "."));
  }
  say(problems_ ? "A run would not succeed." : "A run would succeed.");
  console.flush();
  return problems_ ? 1 : 0;
}

}  // namespace wirpel
