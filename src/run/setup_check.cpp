#include "run/setup_check.h"

#include <algorithm>
#include <cctype>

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

// Something a run gets wrong without failing: said, and the exit status stays.
void SetupCheck::warn(std::string_view text) { say("warning: " + Bytes(text)); }

namespace {

// A name as the sysop test would not tell it apart: letters in one case, no blanks.
Bytes looseName(const Bytes& name) {
  Bytes loose;
  for (const char byte : name)
    if (byte != ' ' && byte != '\t') loose += static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
  return loose;
}

bool isWholeNumber(const Bytes& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A line without its leading and trailing blanks.
std::string_view trimmedLine(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

}  // namespace

// WIRPEL.CFG holds one value a line; a comma ends a value, so that what follows it
// becomes the next one.
void SetupCheck::warnAboutSettings(const Settings& settings, std::string_view text) {
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  const std::vector<std::string_view> lines = linesOf(text);
  static constexpr const char* kWhat[] = {"the sysop's name", "the Y or N for the sysop's calls", "the bulletin directory"};
  for (std::size_t line = 0; line < 3 && line < lines.size(); ++line) {
    if (lines[line].find(',') == std::string_view::npos) continue;
    warn("line " + std::to_string(line + 1) + " of WIRPEL.CFG (" + kWhat[line] + ") holds a comma: \"" +
         visible(lines[line]) + "\"; a comma ends a value, so every line after it moves up one. Write it without the comma.");
    return;  // the values after it are shifted: nothing more to tell from them
  }
  const std::string_view answer = lines.size() > 1 ? trimmedLine(lines[1]) : "";
  if (answer != "Y" && answer != "y" && answer != "N" && answer != "n" && !answer.empty())
    warn("line 2 of WIRPEL.CFG is \"" + visible(answer) + "\": only Y or y records the sysop's calls, anything else leaves them "
         "out. Write Y or N.");
  if (lines.size() > 3 && trimmedLine(lines[3]) != settings.boardName && lines[3].find(',') != std::string_view::npos)
    warn("the board name is cut at its comma: \"" + visible(lines[3]) + "\" shows as \"" + visible(settings.boardName) +
         "\". Write it without the comma.");
}

// What a run would record of the caller, where it is not what the board meant.
void SetupCheck::warnAboutCaller(const Settings& settings, const DoorFile& door) {
  if (!recordsSysop(settings) && door.name != settings.sysopName && looseName(door.name) == looseName(settings.sysopName))
    warn("the caller \"" + visible(door.name) + "\" differs from the sysop \"" + visible(settings.sysopName) +
         "\" only in case or blanks, which count: a run records the call. Write line 1 of WIRPEL.CFG exactly as the board "
         "writes the name on line 10 of DOOR.SYS.");
  if (!door.caller) return;
  const DoorCaller& caller = *door.caller;
  if (!isWholeNumber(caller.calls))
    warn("the calls \"" + visible(caller.calls) + "\" (line 16 of DOOR.SYS) are not a whole number: the drop file's lines "
         "look shifted (IcyBoard's writer leaves out line 5), and the name and the place may come from the wrong lines "
         "too. The bulletins would show them as they are.");
  if (door.placeFields == 1)
    warn("the place \"" + visible(caller.city) + "\" (line 11 of DOOR.SYS) has no comma: it shows as \"" +
         visible(caller.fromText()) + "\". Have the board ask callers for \"City, ST\".");
  if (door.placeFields > 2)
    warn("the place on line 11 of DOOR.SYS has " + std::to_string(door.placeFields - 1) + " commas: it shows as \"" +
         visible(caller.fromText()) + "\". Have the board ask callers for \"City, ST\".");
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
  warn("several files named " + name + " in different case: " + names + "; " + visible(chosen) +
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
      const Bytes path = platform_.pathFrom(platform_.currentDirectory(), file.target.file);
      problem(name + " is read-only: a run would refuse to replace it. " + visible(platform_.conventions().makeWritable) +
              visible(path) + " mends it.");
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
    Bytes text;
    reading.config = readConfigFile(platform_, kConfigFileName, platform_.fileIn(dirs.homeDir(), kConfigFileName), &text);
    say("WIRPEL.CFG: sysop " + quoted(settings.sysopName) + ", the sysop's calls " +
        (recordsSysop(settings) ? "recorded" : "not recorded") +
        ", bulletins in " + quoted(settings.bulletinDir) + ", board " + quoted(settings.boardName));
    warnAboutSettings(settings, text);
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
    warnAboutCaller(settings, reading.door);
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
    say("WIRPEL.DAT: " + std::to_string(records) +
        (records == kListCapacity ? " records or more" : records == 1 ? " record" : " records"));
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
        warn("another node's run holds " + visible(directory) + " now; a run would wait for it up to " +
             std::to_string(kLockWaitSeconds) + " seconds.");
        break;
      case Platform::LockState::NoLockFile:
        say("The first run makes " + Bytes(kLockFileName) + " in " + visible(directory) +
            ", the lock that keeps nodes apart.");
        break;
      case Platform::LockState::Unavailable:
        warn(Bytes(kLockFileName) + " in " + visible(directory) +
             " cannot be made or locked: nodes running at once there would not be kept apart.");
        break;
    }
  }
  if (!held) say("No other node's run holds the files now.");
  // Nodes on other machines are kept apart only where the locks reach the server.
  for (const Bytes& directory : directories) {
    const Platform::LockReach reach = platform_.lockReach(directory);
    if (reach.kind == Platform::LockReach::Kind::Local)
      warn(visible(directory) + " is on " + visible(reach.fileSystem) + " mounted with " + visible(reach.option) +
           ": its locks stay on this machine, so nodes on other machines sharing it would not be kept apart. Mount it "
           "without " + visible(reach.option) + ".");
    else if (reach.kind == Platform::LockReach::Kind::Unknown)
      warn(visible(directory) + " is on " + visible(reach.fileSystem) + ", a network file system whose locks may stay on "
           "this machine: nodes on other machines sharing it might not be kept apart. Share it over NFS 4 or SMB 3, or "
           "run the nodes on one machine.");
  }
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
