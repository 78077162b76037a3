#include "run/setup_check.h"

#include <algorithm>
#include <cctype>

#include "input/cp437.h"

#include "bulletin/bulletin_text.h"
#include "list/list_update.h"
#include "run/console_screen.h"
#include "run/plan.h"
#include "run/run_sequence.h"
#include "run/step_failure.h"

namespace wirpel {
namespace {

// Too many files open is mended by letting the run open more, wherever it meets it;
// any other failure by `mend`.
constexpr const char* kMoreFiles = "Let the run open more files at once.";
Bytes mendOr(const Failure& failure, Bytes mend) {
  return failure.number() == failure::kTooManyFiles ? Bytes(kMoreFiles) : mend;
}

// What a run would show: one of its messages, with the failure under it.
Bytes wouldShow(std::string_view message, const Failure& cause) {
  return "a run would show \"" + Bytes(message) + "\": " + visible(cause.explain());
}

// Line numbers as a sentence: "line 4", "lines 3, 5 and 9", the first ten at most.
Bytes lineNumbers(const std::vector<int>& numbers) {
  constexpr std::size_t kShown = 10;
  Bytes text = numbers.size() == 1 ? "line " : "lines ";
  const std::size_t shown = std::min(numbers.size(), kShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += i + 1 == shown && numbers.size() <= kShown ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  if (numbers.size() > kShown) text += " and " + std::to_string(numbers.size() - kShown) + " more";
  return text;
}

// The lines (from 1) of a text with CR line ends that end with LF alone. Its lines
// are read at each CR, so that such a line and the next are read as one.
std::vector<int> lfOnlyLines(std::string_view data) {
  data = data.substr(0, data.find(kEndOfData));
  std::vector<int> lines;
  if (data.find('\r') == std::string_view::npos) return lines;
  int line = 1;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\r') {
      if (i + 1 < data.size() && data[i + 1] == '\n') ++i;
      ++line;
    } else if (data[i] == '\n') {
      lines.push_back(line++);
    }
  }
  return lines;
}

Bytes columns(int count) {
  const int size = count < 0 ? -count : count;
  return std::to_string(size) + (size == 1 ? " column " : " columns ") + (count < 0 ? "left" : "right");
}

}  // namespace

Bytes SetupCheck::quoted(const Bytes& value) const {
  Bytes text(1, '"');
  text += readable(value, utf8_);
  text += '"';
  return text;
}

void SetupCheck::say(std::string_view text) {
  platform_.console().write(text);
  platform_.console().newLine();
}

void SetupCheck::problem(std::string_view text, Outcome outcome, std::string_view why) {
  problems_ = true;
  say("Problem: " + Bytes(text));
  std::optional<Bytes>& first = outcome == Outcome::NotRecorded ? notRecorded_ : bulletinsKept_;
  if (!first) first = Bytes(why);
}

// A failure a run would meet at a step, as the table of steps shows it: the message
// a run would show (or the failure itself), then what mends it.
void SetupCheck::failed(const StepFailure& failed, std::string_view mend) {
  const StepShown& shown = shownFor(failed.step);
  const Bytes what = shown.message.empty() ? visible(failed.failure.explain()) : wouldShow(shown.message, failed.failure);
  problem(what + ". " + Bytes(mend), shown.recorded ? Outcome::BulletinsKept : Outcome::NotRecorded, shown.checkWhy);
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
  const std::vector<std::string_view> lines = linesOf(text);
  static constexpr const char* kWhat[] = {"the sysop's name", "the Y or N for the sysop's calls", "the bulletin directory"};
  for (std::size_t line = 0; line < 3 && line < lines.size(); ++line) {
    if (lines[line].find(',') == std::string_view::npos) continue;
    warn("line " + std::to_string(line + 1) + " of WIRPEL.CFG (" + kWhat[line] + ") holds a comma: \"" +
         readable(lines[line], utf8_) + "\"; a comma ends a value, so every line after it moves up one. Write it without the comma.");
    return;  // the values after it are shifted: nothing more to tell from them
  }
  const std::string_view answer = lines.size() > 1 ? trimmedLine(lines[1]) : "";
  if (answer != "Y" && answer != "y" && answer != "N" && answer != "n" && !answer.empty())
    warn("line 2 of WIRPEL.CFG is \"" + readable(answer, utf8_) + "\": only Y or y records the sysop's calls, anything else leaves them "
         "out. Write Y or N.");
  if (lines.size() > 3 && trimmedLine(lines[3]) != settings.boardName && lines[3].find(',') != std::string_view::npos)
    warn("the board name is cut at its comma: " + quoted(Bytes(lines[3])) + " shows as " + quoted(settings.boardName) +
         ". Write it without the comma.");
}

// What a run would record of the caller, where it is not what the board meant.
// `text`: the drop file's bytes after its byte order mark.
void SetupCheck::warnAboutCaller(const Settings& settings, const DoorFile& door, std::string_view text) {
  if (!recordsSysop(settings) && door.name != settings.sysopName && looseName(door.name) == looseName(settings.sysopName))
    warn("the caller " + quoted(cp437FromUtf8(door.name)) + " differs from the sysop " + quoted(settings.sysopName) +
         " only in case or blanks, which count: a run records the call. Write line 1 of WIRPEL.CFG exactly as the board "
         "writes the name on line 10 of DOOR.SYS.");
  const std::vector<int> lfOnly = lfOnlyLines(text);
  if (!lfOnly.empty())
    warn("the drop file mixes line ends: " + lineNumbers(lfOnly) + (lfOnly.size() == 1 ? " ends" : " end") +
         " with LF alone, the others with CR LF; its lines are read at each CR, so that from line " +
         std::to_string(lfOnly.front()) + " on the values come from the wrong lines. Have the board end every line "
         "alike.");
  if (!door.caller) return;
  const DoorCaller& caller = *door.caller;
  const std::string_view callsLine = trimmedLine(door.callsLine);
  if (callsLine.find(',') != std::string_view::npos) {
    warn("the calls on line 16 of DOOR.SYS hold a comma: " + quoted(Bytes(callsLine)) + " is recorded as " +
         quoted(caller.calls) + ". Have the board write the number of calls without a separator.");
  } else if (!isWholeNumber(caller.calls)) {
    warn("the calls " + quoted(caller.calls) + " (line 16 of DOOR.SYS) are not a whole number: the drop file's lines "
         "look shifted (IcyBoard's writer leaves out line 5), and the name and the place may come from the wrong lines "
         "too. The bulletins would show them as they are.");
  }
  const std::string_view placeLine = trimmedLine(door.placeLine);
  // `, ` is a board that asks for neither; a city with nothing after its comma is a caller's.
  if (door.placeFields == 2 && caller.state.empty() && !caller.city.empty())
    warn("the place " + quoted(Bytes(placeLine)) + " (line 11 of DOOR.SYS) has nothing after its comma: it shows as " +
         quoted(caller.fromText()) + ". Have the board ask callers for \"City, ST\".");
  else if (door.placeFields == 1)
    warn("the place " + quoted(caller.city) + " (line 11 of DOOR.SYS) has no comma: it shows as " +
         quoted(caller.fromText()) + ". Have the board ask callers for \"City, ST\".");
  if (door.placeFields > 2)
    warn("the place on line 11 of DOOR.SYS has " + std::to_string(door.placeFields - 1) + " commas: it shows as " +
         quoted(caller.fromText()) + ". Have the board ask callers for \"City, ST\".");
}

// A record's values that will not fit their columns in the bulletins: a warning
// each, saying how far they move the rest of `row`.
void SetupCheck::warnAboutColumns(const CallerRecord& record, const Bytes& row) {
  constexpr int kNameColumns = 21, kSpan = 27, kCallsColumns = 7, kFitSpeed = 4;
  const auto n = record.name.size(), f = record.fromText.size(), b = record.baud.size(), c = record.calls.size();
  const auto width = [](std::size_t size) { return size == 1 ? 5 : static_cast<int>(size); };
  const auto speedEnd = [&](std::size_t baud) {
    return static_cast<int>(f + speedGap(f, baud, kSpan)) + width(baud);
  };
  if (const int moved = static_cast<int>(n + nameGap(n)) - kNameColumns; moved != 0)
    warn("the name " + quoted(record.name) + " (" + std::to_string(n) + " bytes; 5 to 20 fit) moves the rest of " +
         row + " " + columns(moved) + ". A name of 5 to 20 bytes keeps the columns.");
  if (const int moved = speedEnd(kFitSpeed) - kSpan; moved != 0)
    warn("the place " + quoted(record.fromText) + " (" + std::to_string(f) + " bytes; 6 to 21 fit) moves the speed and "
         "the calls of " + row + " " + columns(moved) + ". Have the board ask callers for " +
         (moved > 0 ? "a shorter \"City, ST\"." : "\"City, ST\"."));
  if (const int moved = speedEnd(b) - speedEnd(kFitSpeed); moved != 0)
    warn("the speed " + quoted(record.baud) + " (" + std::to_string(b) +
         " bytes; 1, or 3 to 5, fit) stands right after the place with no blank (" + quoted(record.fromText + record.baud) + ") and moves the calls of " + row + " " +
         columns(moved) + ". Have the board write a speed of 3 to 5 digits on line 2 of DOOR.SYS.");
  if (!isNewCaller(record.calls) && c > 5)
    warn("the calls " + quoted(record.calls) + " (" + std::to_string(c) + " bytes; up to 5 fit) end " + row + " " +
         columns(static_cast<int>(c + callsGap(c)) - kCallsColumns) + " of the Calls column. The bulletins show them "
         "as they are.");
}

// Several files of one name in different case in `directory` (the run's own when
// empty): the drop file is the newest of them, the others are read from the exact
// name, else from the first in byte order.
void SetupCheck::warnAboutCaseVariants(const Bytes& directory, const Bytes& name, const Bytes& read) {
  const std::vector<Platform::Variant> variants = platform_.caseVariants(directory, name);
  if (variants.size() < 2) return;
  Bytes names;
  for (const Platform::Variant& variant : variants) names += (names.empty() ? "" : ", ") + visible(variant.name);
  const Bytes where =
      directory.empty() ? Bytes() : " in " + visible(platform_.pathFrom(platform_.currentDirectory(), directory));
  warn("several files named " + name + where + " in different case: " + names + "; " + visible(read) +
       " is the one read. Remove the others.");
}

// The name a file of the run's own directory is read by: the exact one, else the
// first of its case variants.
Bytes SetupCheck::nameRead(const Bytes& name) {
  const std::vector<Platform::Variant> variants = platform_.caseVariants("", name);
  if (variants.empty()) return name;
  for (const Platform::Variant& variant : variants)
    if (variant.name == name) return name;
  return variants.front().name;
}

// Whether a file can be replaced as a run replaces it: the file itself, its
// directory and the scratch name beside it.
bool SetupCheck::replaceable(const Replacement& file, const Bytes& name, Outcome outcome) {
  const Bytes why = outcome == Outcome::NotRecorded ? name + " could not be replaced" : name + " could not be written";
  const Bytes path = platform_.pathFrom(platform_.currentDirectory(), file.target.file);
  if (!file.sameFileAs.empty()) {
    problem(name + " is the same file as " + file.sameFileAs + " (a link): a run would refuse to write it. Remove the link " +
                visible(platform_.pathFrom(platform_.currentDirectory(), file.target.path)) + ".",
            outcome, why);
    return false;
  }
  if (const std::optional<Failure> obstacle = platform_.probeReplacement(file.target)) {
    const Bytes path = platform_.pathFrom(platform_.currentDirectory(), file.target.file);
    if (file.target.standing == ReplaceTarget::Standing::ReadOnly) {
      problem(name + " is read-only: a run would refuse to replace it. " + visible(platform_.conventions().makeWritable) +
                  visible(path) + " mends it.",
              outcome, name + " is read-only");
    } else if (file.target.standing == ReplaceTarget::Standing::FixedByFlag) {
      problem(name + " is immutable or append-only: a run would refuse to replace it. chattr -i -a " + visible(path) +
                  " mends it.",
              outcome, name + " is immutable or append-only");
    } else {
      const Bytes scratch = platform_.pathFrom(platform_.currentDirectory(), file.target.scratch);
      const Bytes mend = "Let the board's user write " + visible(platform_.directoryPart(path)) +
                         (obstacle->number() == failure::kAccessError ? " (and remove anything at " + visible(scratch) + ")."
                                                                      : ".");
      problem(name + " cannot be replaced here: " + visible(obstacle->explain()) + ". " + mend, outcome, why);
    }
    return false;
  }
  return true;
}

// What mends a failure to read the configuration or the drop file.
Bytes SetupCheck::mendForInput(const Failure& failure, const Bytes& path, bool config) {
  if (failure.number() == failure::kTooManyFiles) return kMoreFiles;
  if (config && (failure.number() == failure::kFileNotFound || failure.number() == failure::kInputPastEnd))
    return "Write WIRPEL.CFG as four lines: the sysop's name, Y or N for the sysop's calls, the bulletin directory, the "
           "board's name.";
  if (!config && failure.number() == failure::kFileNotFound)
    return door_.empty() ? "Have the board write DOOR.SYS here, or give its path with --door PATH."
                         : "Give --door the path of the drop file the board writes, or of its directory.";
  if (!config && failure.number() == failure::kInputPastEnd)
    return "Have the board write the whole DOOR.SYS (52 lines; the caller is read from lines 2, 10, 11 and 16).";
  return "Let the board's user read " + visible(path) + ".";
}

// The bulletin directory that cannot be found: what line 3 of WIRPEL.CFG should say.
Bytes SetupCheck::mendForBulletinDir(const Bytes& written, const Bytes& path) {
  const bool dosPath = written.find('\\') != Bytes::npos || (written.size() >= 2 && written[1] == ':');
  if (dosPath && !platform_.conventions().slashOptions)
    return "Line 3 of WIRPEL.CFG holds a DOS path, " + quoted(written) +
           ": write the bulletin directory as this system names it (as /home/bbs/bulletins).";
  return "Make the directory (mkdir " + visible(path) + ") or write the right one on line 3 of WIRPEL.CFG.";
}

// The committer that writes nothing: it asks each lock and each file the plan
// takes or writes whether a run could, reads the list's records as a run's
// bulletins get them, and tells the failure that stops the course with what mends
// it. What this course leaves for a later run (the plan says why) is asked all the
// same: the next run of this setup takes and writes it.
class SetupCheck::Asker final : public Committer {
 public:
  Asker(SetupCheck& check, const Settings& settings, const Bytes& doorShown, const Bytes& listPath, ListPass* pass)
      : check_(check), settings_(settings), doorShown_(doorShown), listPath_(listPath), pass_(pass) {}
  void locks(const Plan& plan, bool) override;
  void stop(const StepFailure& failure) override {
    check_.failed(failure, failure.step == Step::Caller
                               ? check_.mendForInput(failure.failure, doorShown_, false)
                               : mendOr(failure.failure, "Let the board's user read " + visible(listPath_) + "."));
  }
  void bulletins(const Plan& plan, bool) override {
    rows(plan);
    if (plan.bulletinDirFailure) {
      check_.problem("the bulletin directory: " + visible(plan.bulletinDirFailure->explain()) + ". " +
                         mendOr(*plan.bulletinDirFailure, check_.mendForBulletinDir(settings_.bulletinDir, plan.bulletinDir)),
                     Outcome::BulletinsKept, "the bulletin directory " + visible(plan.bulletinDir) + " cannot be found");
    } else if (check_.replaceable(plan.ansi, kAnsiBulletinName, Outcome::BulletinsKept) &
               check_.replaceable(plan.plain, kPlainBulletinName, Outcome::BulletinsKept)) {
      check_.say("Bulletin directory " + visible(plan.bulletinDir) + ": the bulletins can be written.");
    }
  }
  void list(const Plan& plan, bool) override { check_.replaceable(plan.list, kListFileName, Outcome::NotRecorded); }
  // The records the bulletins are rebuilt from.
  int records() const { return records_; }

 private:
  // The list's records as a run's bulletins get them, a row each: none yet on a
  // first run.
  void rows(const Plan& plan);

  SetupCheck& check_;
  const Settings& settings_;
  const Bytes& doorShown_;
  const Bytes& listPath_;
  ListPass* pass_;
  int records_ = 0;
};

// Another node's run holding a lock makes a run wait; where a directory cannot be
// locked, nodes are not kept apart there.
void SetupCheck::Asker::locks(const Plan& plan, bool) {
  bool held = false;
  bool unseen = false;  // a lock that could not be looked at
  for (const Bytes& directory : plan.lockDirs) {
    std::optional<Platform::LockState> state;
    try {
      state = check_.platform_.probeLock(directory);
    } catch (const Failure& failure) {  // the system's want (too many files open): the run's lock fails the same
      const Bytes lockFile = Bytes(kLockFileName) + " in " + visible(directory);
      check_.problem(lockFile + " cannot be opened: " + visible(failure.explain()) + ". " + kMoreFiles,
                     Outcome::NotRecorded, lockFile + " cannot be opened");
      unseen = true;
      continue;
    }
    switch (*state) {
      case Platform::LockState::Free:
        break;
      case Platform::LockState::Held:
        held = true;
        check_.warn("another node's run holds " + visible(directory) + " now; a run would wait for it up to " +
                    std::to_string(kLockWaitSeconds) + " seconds.");
        break;
      case Platform::LockState::NoLockFile:
        if (const std::optional<Failure> obstacle = check_.platform_.probeReplacement(
                check_.platform_.examine(check_.platform_.fileIn(directory, kLockFileName)))) {
          check_.warn("no run can make " + Bytes(kLockFileName) + " in " + visible(directory) + ": " +
                      visible(obstacle->explain()) + "; nodes running at once there would not be kept apart. Let the "
                      "board's user write " + visible(directory) + ".");
        } else {
          check_.say("The first run makes " + Bytes(kLockFileName) + " in " + visible(directory) +
                     ", the lock that keeps nodes apart.");
        }
        break;
      case Platform::LockState::Unavailable:
        check_.warn(Bytes(kLockFileName) + " in " + visible(directory) +
                    " cannot be locked: the file system has no locks. A run goes on unlocked there, which is safe for "
                    "one node at a time on one machine; nodes running at once there would not be kept apart.");
        break;
      case Platform::LockState::Unusable:
        check_.problem(Bytes(kLockFileName) + " in " + visible(directory) +
                           " cannot be used (a directory, a link, a socket, or a file the run's user may not write): a "
                           "run would fail there with \"Permission denied (error 70)\". Remove it or let the run's user "
                           "write it.",
                       Outcome::NotRecorded, Bytes(kLockFileName) + " in " + visible(directory) + " cannot be used");
        break;
    }
  }
  if (!held && !unseen) check_.say("No other node's run holds the files now.");
  // Nodes on other machines are kept apart only where the locks reach the server.
  for (const Bytes& directory : plan.lockDirs) {
    const Platform::LockReach reach = check_.platform_.lockReach(directory);
    if (reach.kind == Platform::LockReach::Kind::Local)
      check_.warn(visible(directory) + " is on " + visible(reach.fileSystem) + " mounted with " + visible(reach.option) +
                  ": its locks stay on this machine, so nodes on other machines sharing it would not be kept apart. "
                  "Mount it without " + visible(reach.option) + ".");
    else if (reach.kind == Platform::LockReach::Kind::Unknown)
      check_.warn(visible(directory) + " is on " + visible(reach.fileSystem) + ", a network file system whose locks "
                  "may stay on this machine: nodes on other machines sharing it might not be kept apart. Share it over "
                  "NFS 4 or SMB 3, or run the nodes on one machine.");
  }
}

void SetupCheck::Asker::rows(const Plan& plan) {
  if (plan.newList) return check_.say("No list " + visible(listPath_) + " yet: a run makes it.");
  if (!pass_) return;  // a list that cannot be opened: the course stops before it
  while (const std::optional<CallerRecord> record = pass_->next())
    check_.warnAboutColumns(*record, "row " + std::to_string(++records_) + " of the bulletins");
  if (const std::optional<Failure>& end = pass_->endedBy(); end && end->number() == failure::kInputPastEnd)
    check_.say("WIRPEL.DAT: its last record is cut short; a run appends after it.");
  check_.say("Read the list " + visible(listPath_) + ": " + std::to_string(records_) +
             (records_ == 1 ? " record" : " records"));
}

int SetupCheck::run() {
  Console& console = platform_.console();
  utf8_ = console.showsUtf8();
  HomeDirectory dirs(platform_);
  try {
    dirs.captureHome();
  } catch (const Failure& failure) {
    problem(visible(failure.explain()) + ". Start the run in a directory the board's user can reach.",
            Outcome::NotRecorded, "the run's directory cannot be found");
    return finish(Plan::Leaves::Nothing);
  }
  say("Checking the board in " + visible(dirs.homeDir()));
  // The drop file: in the run's directory, in the one --door names, or the file it names.
  Bytes doorDir;
  bool doorInDirectory = door_.empty();
  if (!door_.empty()) {
    try {
      platform_.findDirectory(door_);
      doorDir = door_;
      doorInDirectory = true;
    } catch (const Failure&) {  // not a directory: --door names the file itself, and reading it says what is wrong
    }
  }
  const Bytes doorPath = findDoorFile(platform_, door_);
  const Bytes doorShown = platform_.pathFrom(dirs.homeDir(), doorPath);
  const std::vector<Platform::Variant> doorVariants =
      doorInDirectory ? platform_.caseVariants(doorDir, kDoorFileName) : std::vector<Platform::Variant>();
  warnAboutCaseVariants("", kConfigFileName, nameRead(kConfigFileName));
  if (doorInDirectory) warnAboutCaseVariants(doorDir, kDoorFileName, platform_.lastPart(doorPath));
  warnAboutCaseVariants("", kListFileName, nameRead(kListFileName));

  Reading reading;
  const Settings& settings = reading.config.settings;
  const Bytes configPath = platform_.fileIn(dirs.homeDir(), nameRead(kConfigFileName));
  try {
    Bytes text;
    reading.config = readConfigFile(platform_, kConfigFileName, platform_.fileIn(dirs.homeDir(), kConfigFileName), &text);
    say("Read the configuration " + visible(configPath) + ": sysop " + quoted(settings.sysopName) + ", the sysop's calls " +
        (recordsSysop(settings) ? "recorded" : "not recorded") +
        ", bulletins in " + quoted(settings.bulletinDir) + ", board " + quoted(settings.boardName));
    warnAboutSettings(settings, text);
  } catch (const Failure& failure) {
    failed(StepFailure{Step::Config, failure}, mendForInput(failure, configPath, true));
    return finish(Plan::Leaves::Nothing);
  }

  bool doorRead = false;      // the caller whole
  bool doorReadAtAll = false;  // the name at least
  reading.doorPath = doorPath;
  try {
    Bytes text;
    reading.door = readDoorFile(platform_, doorPath, doorShown, &text);
    doorReadAtAll = true;
    const Bytes newest = doorVariants.size() > 1 ? " (the newest of " + std::to_string(doorVariants.size()) + " named " +
                                                       kDoorFileName + " in some case)"
                                                 : Bytes();
    if (reading.door.caller) {
      const DoorCaller& caller = *reading.door.caller;
      say("Read the drop file " + visible(doorShown) + newest + ": caller " + quoted(caller.name) + " from " +
          quoted(caller.fromText()) + ", speed " + quoted(caller.baud) + ", calls " + quoted(caller.calls));
      doorRead = true;
    } else {
      say("Read the drop file " + visible(doorShown) + newest + ": caller " + quoted(cp437FromUtf8(reading.door.name)));
    }
    warnAboutCaller(settings, reading.door, text);
  } catch (const Failure& failure) {
    failed(StepFailure{Step::Door, failure}, mendForInput(failure, doorShown, false));
  }

  // What a run finds of its files, looked at without its locks, and what it does.
  findFiles(platform_, dirs, reading, platform_.examine(kListFileName), kListFileName);
  const Plan plan = wirpel::plan(reading);
  sysopCall_ = doorReadAtAll && plan.course == Plan::Course::Sysop;
  if (doorRead && plan.caller && !sysopCall_)
    warnAboutColumns(*plan.caller, "the caller's row (the last of the bulletins after the next call)");

  // The plan committed dry: each lock and each file asked, the list's records read
  // as the bulletins get them, the failure that stops the course told.
  const Bytes listPath = platform_.fileIn(dirs.homeDir(), nameRead(kListFileName));
  std::optional<ListPass>& list = reading.found->list;
  Asker asker(*this, settings, doorShown, listPath, list ? &*list : nullptr);
  commit(plan, asker);
  // The log as a run would meet it: a run skips one it may not write.
  if (!log_.empty()) {
    if (const std::optional<Failure> refusal = platform_.probeLog(log_, runFilesOf(reading)))
      warn("a run would skip the log: " + visible(refusal->explain()) + ".");
  }
  if (sysopCall_) {
    say("The caller is the sysop: a run would show \"" + Bytes(kSysopNoticeText) + "\" and change nothing.");
  } else if (plan.course == Plan::Course::CreateList && !problems_) {
    say("A run would create WIRPEL.DAT with the caller and leave the bulletins alone.");
  } else if (!problems_) {
    const int records = asker.records();
    say("A run would rebuild both bulletins from " + std::to_string(records) + (records == 1 ? " record" : " records") +
        ", then " +
        (plan.course != Plan::Course::RotateList ? "add the caller as record " + std::to_string(records + 1) + "."
         : records == kListCapacity              ? "drop the oldest record and add the caller last."
                                                 : "keep records 2 to 15 and add the caller last."));
  }
  return finish(plan.bulletinsLeft());
}

// The verdict, the first thing that stands in the way named; 1 where any problem stands.
int SetupCheck::finish(Plan::Leaves bulletinsLeft) {
  if (sysopCall_) {
    say("A run would change nothing: the caller is the sysop, whose calls line 2 of WIRPEL.CFG leaves out; log on as "
        "another user to see a call recorded.");
  } else if (notRecorded_) {
    say("A run would not record the caller: " + *notRecorded_ + ".");
  } else if (bulletinsKept_) {
    say("A run would record the caller but keep the old bulletins: " + *bulletinsKept_ +
        (bulletinsLeft == Plan::Leaves::FirstRun ? " (the first run makes no bulletins; the runs after it would keep none)." : "."));
  } else {
    say("A run would succeed.");
  }
  platform_.console().flush();
  return problems_ ? 1 : 0;
}

}  // namespace wirpel
