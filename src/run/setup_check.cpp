#include "run/setup_check.h"

#include <algorithm>

#include "bulletin/bulletin_text.h"
#include "dirs/directory_switch.h"
#include "input/board_files.h"
#include "list/caller_record.h"
#include "run/console_screen.h"
#include "run/run_sequence.h"

namespace wirpel {
namespace {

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

// A board that writes "door.sys" beside a stale "DOOR.SYS" is read from the exact name.
void SetupCheck::warnAboutCaseVariants(const Bytes& name) {
  const std::vector<Bytes> variants = platform_.caseVariants(name);
  if (variants.size() < 2) return;
  Bytes names;
  for (const Bytes& variant : variants) names += (names.empty() ? "" : ", ") + visible(variant);
  const bool exact = std::find(variants.begin(), variants.end(), name) != variants.end();
  say("Warning: several files named " + name + " in different case: " + names + "; " +
      visible(exact ? name : variants.front()) + " is the one read.");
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
  for (const Bytes& name : {kConfigFileName, kDoorFileName, kListFileName}) warnAboutCaseVariants(name);

  Settings settings;
  try {
    settings = readSettings(platform_);
    say("WIRPEL.CFG: sysop " + quoted(settings.sysopName) + ", the sysop's calls " +
        (recordsSysop(settings) ? "recorded" : "not recorded") +
        ", bulletins in " + quoted(settings.bulletinDir) + ", board " + quoted(settings.boardName));
  } catch (const Failure& failure) {
    problem("a run would show \"Error opening file WIRPEL.CFG.\": " + visible(failure.describe()));
    console.flush();
    return 1;
  }

  DoorCaller caller;
  try {
    caller = readDoorCaller(platform_);
    say("DOOR.SYS: caller " + quoted(caller.name) + " from " + quoted(caller.fromText()) + ", speed " +
        quoted(caller.baud) + ", calls " + quoted(caller.calls));
  } catch (const Failure& failure) {
    problem("a run would show \"Error opening file DOOR.SYS.\": " + visible(failure.describe()));
  }
  const bool sysopCall = !problems_ && !recordsSysop(settings) &&
                         caller.name == settings.sysopName;

  // The list: missing (a first run), or counted as a run counts it.
  int records = -1;
  try {
    FieldReader list = FieldReader::open(platform_, kListFileName);
    records = 0;
    try {
      while (!list.atEnd() && records < kListCapacity) {
        readCallerRecord(list);
        ++records;
      }
    } catch (const Failure&) {
      say("WIRPEL.DAT: its last record is cut short; a run appends after it.");
    }
    say("WIRPEL.DAT: " + std::to_string(records) + (records == kListCapacity ? " records or more" : " records"));
  } catch (const Failure& failure) {
    if (failure.number() != failure::kFileNotFound) problem(visible(failure.describe()));
  }
  if (!platform_.writable(kListFileName)) problem("WIRPEL.DAT cannot be replaced here (permissions).");

  // The bulletin directory, reached as a run reaches it.
  try {
    dirs.takeDrives(settings.bulletinDir);
    dirs.moveToBulletin();
    const bool canWrite = platform_.writable(kAnsiBulletinName) && platform_.writable(kPlainBulletinName);
    dirs.moveHome();
    if (canWrite) {
      say("Bulletin directory " + visible(dirs.pathOf(settings.bulletinDir)) + ": the bulletins can be written.");
    } else {
      problem("the bulletins cannot be written in " + visible(dirs.pathOf(settings.bulletinDir)) + ".");
    }
  } catch (const Failure& failure) {
    problem("the bulletin directory: " + visible(failure.describe()));
    try {
      dirs.moveHome();
    } catch (const Failure&) {
    }
  }

  // Another node's run holding the files makes a run wait.
  try {
    platform_.lockDirectoryOf(kListFileName, 0);
    if (!settings.bulletinDir.empty()) platform_.lockDirectory(dirs.pathOf(settings.bulletinDir), 0);
    say("No other node's run holds the files now.");
  } catch (const Failure&) {
    say("Warning: another node's run holds the files now; a run would wait for it up to " +
        std::to_string(kLockWaitSeconds) + " seconds.");
  }
  platform_.unlockAll();

  if (sysopCall) {
    say("The caller is the sysop: a run would show \"Sysop log on detected... Doing Nothing.\" and change nothing.");
  } else if (records < 0 && !problems_) {
    say("A run would create WIRPEL.DAT with the caller and leave the bulletins alone.");
  } else if (records >= 0 && !problems_) {
    say("A run would rebuild both bulletins from " + std::to_string(records) + " records, then " +
        (records == kListCapacity ? "drop the oldest record and add the caller last."
                                  : "add the caller as record " + std::to_string(records + 1) + "."));
  }
  say(problems_ ? "A run would not succeed." : "A run would succeed.");
  console.flush();
  return problems_ ? 1 : 0;
}

}  // namespace wirpel
