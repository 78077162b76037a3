#include "run/setup_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <tuple>

#include "input/cp437.h"

#include "bulletin/bulletin_text.h"
#include "list/list_update.h"
#include "run/console_screen.h"
#include "run/plan.h"
#include "run/run_sequence.h"
#include "run/step_failure.h"
#include "platform/files.h"

namespace wirpel {
namespace {

// Too many files open is mended by letting the run open more, wherever it meets it;
// any other failure by `mend`.
constexpr const char* kMoreFiles = "Let the run open more files at once.";
// What mends a drop file that ends before the caller.
constexpr const char* kShortDoorMend =
    "The program reads the first 16 lines of DOOR.SYS (the caller from lines 2, 10, 11 and 16): have the board write a "
    "DOOR.SYS of 16 lines or more.";
Bytes mendOr(const Failure& failure, Bytes mend) {
  return failure.number() == failure::kTooManyFiles ? Bytes(kMoreFiles) : mend;
}

// What a run would show: one of its messages, with the failure under it.
Bytes wouldShow(std::string_view message, const Failure& cause) {
  return "a run would show \"" + Bytes(message) + "\": " + visible(cause.explain());
}

// Items as a sentence: "a", "a and b", "a, b and c", the first ten at most.
Bytes sentence(const std::vector<Bytes>& items) {
  constexpr std::size_t kShown = 10;
  Bytes text;
  const std::size_t shown = std::min(items.size(), kShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += i + 1 == shown && items.size() <= kShown ? " and " : ", ";
    text += items[i];
  }
  if (items.size() > kShown) text += " and " + std::to_string(items.size() - kShown) + " more";
  return text;
}

// Line numbers as a sentence: "line 4", "lines 3, 5 and 9", the first ten at most.
Bytes lineNumbers(const std::vector<int>& numbers) {
  std::vector<Bytes> items;
  for (const int number : numbers) items.push_back(std::to_string(number));
  return (numbers.size() == 1 ? "line " : "lines ") + sentence(items);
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
  if (failed.failure.number() == failure::kTooManyFiles) tooFewFiles_ = true;
  const Bytes what = shown.message.empty() ? visible(failed.failure.explain()) : wouldShow(shown.message, failed.failure);
  problem(what + ". " + Bytes(mend), shown.recorded ? Outcome::BulletinsKept : Outcome::NotRecorded, shown.checkWhy);
}

// Something a run gets wrong without failing: said, and the exit status stays.
void SetupCheck::warn(std::string_view text) { say("warning: " + Bytes(text)); }

namespace {

// The outermost directory missing on the way to the directory `path` (itself
// included), or nothing where that directory is there.
std::optional<Bytes> firstMissing(Platform& platform, const Bytes& path) {
  std::optional<Bytes> missing;
  for (Bytes directory = path; platform.statusOf(directory).kind == Platform::Status::Kind::Missing;) {
    missing = directory;
    const Bytes up = platform.directoryPart(directory);
    if (up == directory || up.empty() || up == ".") break;
    directory = up;
  }
  return missing;
}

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

// A character as its code point: "U+2605".
Bytes codePoint(char32_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

// A line without its leading and trailing blanks.
std::string_view trimmedLine(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

}  // namespace

// WIRPEL.CFG holds one value a line; a comma ends a value, so that what follows it
// becomes the next one. The sysop's name and the board's name are shown turned into
// CP437, as a run takes them.
void SetupCheck::warnAboutSettings(const ConfigFile& config, std::string_view text) {
  const Settings& settings = config.settings;
  const std::vector<std::string_view> lines = linesOf(text);
  static constexpr const char* kWhat[] = {"the sysop's name", "the Y or N for the sysop's calls", "the bulletin directory"};
  for (std::size_t line = 0; line < 3 && line < lines.size(); ++line) {
    if (lines[line].find(',') == std::string_view::npos) continue;
    const Bytes shown = line == 0 ? cp437FromUtf8(Bytes(lines[line])) : Bytes(lines[line]);
    warn("line " + std::to_string(line + 1) + " of WIRPEL.CFG (" + kWhat[line] + ") holds a comma: \"" +
         readable(shown, utf8_) + "\"; a comma ends a value, so every line after it moves up one. Write it without the comma.");
    return;  // the values after it are shifted: nothing more to tell from them
  }
  if (settings.boardName.empty())
    warn("line 4 of WIRPEL.CFG (the board's name) is empty: the bulletins' title reads \"Wirpel Callers to \" with "
         "nothing after it. Write the board's name there.");
  const std::string_view answer = lines.size() > 1 ? trimmedLine(lines[1]) : "";
  if (answer != "Y" && answer != "y" && answer != "N" && answer != "n" && !answer.empty())
    warn("line 2 of WIRPEL.CFG is \"" + readable(answer, utf8_) + "\": only Y or y records the sysop's calls, anything else leaves them "
         "out. Write Y or N.");
  const Bytes boardLine = lines.size() > 3 ? cp437FromUtf8(Bytes(lines[3])) : Bytes();
  if (trimmedLine(boardLine) != settings.boardName && boardLine.find(',') != Bytes::npos)
    warn("the board name is cut at its comma: " + quoted(boardLine) + " shows as " + quoted(settings.boardName) +
         ". Write it without the comma.");
  // Characters CP437 lacks: each becomes '?'.
  for (const auto& [number, what, written, value] :
       {std::tuple{1, "the sysop's name", &config.sysopNameRead, &settings.sysopName},
        std::tuple{4, "the board's name", &config.boardNameRead, &settings.boardName}}) {
    const std::u32string lacking = charactersCp437Lacks(*written);
    if (lacking.empty()) continue;
    Bytes named;
    for (std::size_t i = 0; i < lacking.size(); ++i) {
      if (i > 0) named += i + 1 == lacking.size() ? " and " : ", ";
      named += codePoint(lacking[i]);
      if (utf8_) {
        named += " (";
        appendCharacter(named, lacking[i]);
        named += ')';
      }
    }
    warn("line " + std::to_string(number) + " of WIRPEL.CFG (" + what + ") holds " + named +
         (lacking.size() == 1 ? ", a character" : ", characters") + " CP437 lacks: a run reads it as " + quoted(*value) +
         ". Write it with characters CP437 has.");
  }
}

// What a run would record of the caller, where it is not what the board meant.
// `text`: the drop file's bytes after its byte order mark.
void SetupCheck::warnAboutCaller(const Settings& settings, const DoorFile& door, std::string_view text) {
  const Bytes name = cp437FromUtf8(door.name);  // as the sysop test takes it
  if (!recordsSysop(settings) && name != settings.sysopName && looseName(name) == looseName(settings.sysopName))
    warn("the caller " + quoted(name) + " differs from the sysop " + quoted(settings.sysopName) +
         " only in case or blanks, which count: a run records the call. Write line 1 of WIRPEL.CFG exactly as the board "
         "writes the name on line 10 of DOOR.SYS.");
  warnAboutLineEnds(text);
  const std::string_view nameLine = trimmedLine(door.nameLine);
  if (nameLine.find(',') != std::string_view::npos && !nameLine.starts_with('"'))
    warn("the caller's name on line 10 of DOOR.SYS holds a comma: " + quoted(Bytes(nameLine)) + " is recorded as " +
         quoted(name) + ", what stands before the comma. Have the board keep commas out of names.");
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

// The drop file's lines that end otherwise than most of them, and what that does.
void SetupCheck::warnAboutLineEnds(std::string_view text) {
  const DoorLineEnds ends = doorLineEnds(text);
  const std::vector<int>& other = ends.otherwise;
  if (other.empty()) return;
  const bool one = other.size() == 1;
  if (ends.atLf)
    warn("the drop file mixes line ends: " + lineNumbers(other) + (one ? " holds a CR" : " hold a CR") +
         ", the others end with LF alone; its lines are read at each LF and every CR is dropped. Have the board end "
         "every line alike.");
  else
    warn("the drop file mixes line ends: " + lineNumbers(other) + (one ? " ends" : " end") +
         " with LF alone, the others with CR LF; its lines are read at each CR, so that from line " +
         std::to_string(other.front()) + " on the values come from the wrong lines. Have the board end every line "
         "alike.");
}

// A record's values that will not fit their columns in the bulletins: a warning
// each, saying how far they move the rest of `row`.
void SetupCheck::warnAboutColumns(const CallerRecord& record, const Bytes& row) {
  const ColumnMoves moves = columnMoves(record);
  const auto n = record.name.size(), f = record.fromText.size(), b = record.baud.size(), c = record.calls.size();
  if (moves.name != 0)
    warn("the name " + quoted(record.name) + " (" + std::to_string(n) + " bytes; 5 to 20 fit) moves the rest of " +
         row + " " + columns(moves.name) + ". A name of 5 to 20 bytes keeps the columns.");
  if (moves.place != 0)
    warn("the place " + quoted(record.fromText) + " (" + std::to_string(f) + " bytes; 6 to 21 fit) moves the speed and "
         "the calls of " + row + " " + columns(moves.place) + ". Have the board ask callers for " +
         (moves.place > 0 ? "a shorter \"City, ST\"." : "\"City, ST\"."));
  if (moves.speed != 0)
    warn("the speed " + quoted(record.baud) + " (" + std::to_string(b) +
         " bytes; 1, or 3 to 5, fit) stands right after the place with no blank (" + quoted(record.fromText + record.baud) + ") and moves the calls of " + row + " " +
         columns(moves.speed) + ". Have the board write a speed of 3 to 5 digits on line 2 of DOOR.SYS.");
  if (moves.calls != 0)
    warn("the calls " + quoted(record.calls) + " (" + std::to_string(c) + " bytes; up to 5 fit) end " + row + " " +
         columns(moves.calls) + " of the Calls column. The bulletins show them as they are.");
}

// What a run that changes the list does with one that is not plain: it writes it
// whole from its records.
void SetupCheck::warnAboutList(const ListContents& list) {
  using Ends = ListContents::LineEnds;
  if (list.lineEnds != Ends::CrLf) {
    const char* ends = list.lineEnds == Ends::Lf ? "LF line ends (copied through a text transfer?)"
                       : list.lineEnds == Ends::Cr ? "CR line ends"
                                                   : "mixed line ends (CR LF, LF and CR)";
    warn("WIRPEL.DAT has " + Bytes(ends) + ": the next run rewrites it with CR LF.");
  }
  if (list.cut)
    warn("WIRPEL.DAT ends inside a record (its first value " + quoted(list.cutFirstValue) +
         "): the record is cut short, and the next run rewrites the list without it.");
  else if (list.unended || list.farEnd)
    warn("WIRPEL.DAT holds bytes after its last record: the next run rewrites it from its records.");
  if (list.overCap)
    warn("WIRPEL.DAT is longer than 1 MiB: only its records in the first MiB are read, and the next run rewrites it "
         "from them; the rest is dropped.");
}

// Several files of one name in different case in `directory` (the run's own when
// empty): the drop file is the newest of them, the others are read from the exact
// name, else from the first in byte order.
void SetupCheck::warnAboutCaseVariants(const Bytes& directory, const Bytes& name, const Bytes& read) {
  const std::vector<Platform::Variant> variants =
      warnAboutForeignVariants(directory, name, read, platform_.caseVariants(directory, name));
  const Bytes where =
      directory.empty() ? Bytes() : " in " + visible(platform_.pathFrom(platform_.currentDirectory(), directory));
  if (variants.size() < 2) return;
  Bytes names;
  for (const Platform::Variant& variant : variants) names += (names.empty() ? "" : ", ") + visible(variant.name);
  warn("several files named " + name + where + " in different case: " + names + "; " + visible(read) +
       " is the one read. Remove the others.");
}

// Another user's file in a case of its own is never taken for the board's: each one
// passed over for `read`, the name a run uses, is named. The others are given.
std::vector<Platform::Variant> SetupCheck::warnAboutForeignVariants(const Bytes& directory, const Bytes& name,
                                                                    const Bytes& read,
                                                                    std::vector<Platform::Variant> variants) {
  std::erase_if(variants, [&](const Platform::Variant& variant) {
    if (!variant.foreign || variant.name == read) return false;
    warn(visible(platform_.pathFrom(platform_.currentDirectory(), platform_.fileIn(directory, variant.name))) +
         " belongs to another user: a run passes it over as a file named " + name + ".");
    return true;
  });
  return variants;
}

// The name a file of the run's own directory is read by: the exact one, else the
// first of its case variants.
Bytes SetupCheck::nameRead(const Bytes& name) {
  std::vector<Platform::Variant> variants = platform_.caseVariants("", name);
  std::erase_if(variants, [](const Platform::Variant& variant) { return variant.foreign; });
  if (variants.empty()) return name;
  for (const Platform::Variant& variant : variants)
    if (variant.name == name) return name;
  return variants.front().name;
}

// Whether a file can be replaced as a run replaces it: the file itself, its
// directory and the scratch name beside it.
bool SetupCheck::replaceable(const Replacement& file, const WriteFacts::Target& facts, std::uint32_t runUser,
                             const Bytes& name, Outcome outcome, std::size_t bytes) {
  const Bytes why = outcome == Outcome::NotRecorded ? name + " could not be replaced" : name + " could not be written";
  if (!file.sameFileAs.empty()) {
    problem(name + " is the same file as " + file.sameFileAs + " (a link): a run would refuse to write it. Remove the link " +
                visible(platform_.pathFrom(platform_.currentDirectory(), file.target.path)) + ".",
            outcome, why);
    return false;
  }
  // A leftover at the scratch name that no run can remove (immutable, append-only)
  // is in the way of every run.
  if (facts.leftoverFixed) {
    const Bytes scratch = platform_.pathFrom(platform_.currentDirectory(), file.target.scratch);
    problem(name + " cannot be replaced: a leftover " + visible(platform_.lastPart(scratch)) +
                " is immutable or append-only, and a run cannot remove it to make its own. chattr -i -a " +
                visible(scratch) + " and removing it mend it.",
            outcome, why);
    return false;
  }
  if (const std::optional<Failure>& obstacle = facts.obstacle) {
    const Bytes path = platform_.pathFrom(platform_.currentDirectory(), file.target.file);
    if (file.target.standing == ReplaceTarget::Standing::ReadOnly && file.target.user != runUser && runUser != 0) {
      // Not the run's user's to make writable: its owner is another user (root may).
      const Bytes user = visible(platform_.userName(runUser));
      problem(name + " is read-only: a run would refuse to replace it. It belongs to " +
                  visible(platform_.userName(file.target.user)) + ": chown " + user + " " + visible(path) +
                  ((file.target.mode & 0222) == 0 ? ", then " + visible(platform_.conventions().makeWritable) + visible(path) : "") +
                  " (as root) mends it.",
              outcome, name + " is read-only");
    } else if (file.target.standing == ReplaceTarget::Standing::ReadOnly) {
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
  return roomFor(file, facts, name, bytes, outcome, why);
}

// Whether the file system and the run's limits take `bytes` written to `file`: the
// free space of its directory as the run's user may use it, and the file-size
// limit. Nothing to ask where the run writes nothing to it (`bytes` 0).
bool SetupCheck::roomFor(const Replacement& file, const WriteFacts::Target& facts, const Bytes& name, std::size_t bytes,
                         Outcome outcome, const Bytes& why) {
  if (bytes == 0 || file.target.inPlace() || !facts.room) return true;
  const Bytes path = platform_.pathFrom(platform_.currentDirectory(), file.target.file);
  const Bytes directory = platform_.directoryPart(path);
  const Platform::Room& room = *facts.room;
  const std::uint64_t needed = (bytes + room.blockSize - 1) / room.blockSize * room.blockSize;
  if (room.freeBytes && needed > *room.freeBytes) {
    problem(name + " cannot be written: the file system of " + visible(directory) + " has " +
                std::to_string(*room.freeBytes) + " bytes free, and the new " + name + " takes " + std::to_string(needed) +
                ": a run would fail with \"Disk full (error 61)\". Free some space there.",
            outcome, why + " (the disk is full)");
    return false;
  }
  if (room.fileSizeLimit && bytes > *room.fileSizeLimit) {
    problem(name + " cannot be written: the new " + name + " is " + std::to_string(bytes) +
                " bytes, over the file-size limit of " + std::to_string(*room.fileSizeLimit) +
                " bytes this run was started under (ulimit -f): a run would fail with \"Disk full (error 61)\". "
                "Start the board's runs without that limit.",
            outcome, why + " (over the file-size limit)");
    return false;
  }
  return true;
}

// A lock file others may open can be held by a user who may not write the board's
// files, which keeps every run waiting. A run tightens one of its own user's (as
// root, any); one of another user's is only told.
void SetupCheck::warnAboutLockFile(const Bytes& directory, const WriteFacts::Lock& facts, std::uint32_t runUser) {
  const Bytes lockFile = platform_.fileIn(directory, kLockFileName);
  const Platform::Status& lock = facts.file;
  if (lock.kind != Platform::Status::Kind::Regular || lock.owner == runUser || runUser == 0) return;
  const std::uint32_t mode = facts.groupWrites ? 0660 : 0600;
  if ((lock.mode & 0777 & ~mode) == 0) return;
  const Bytes path = platform_.pathFrom(platform_.currentDirectory(), lockFile);
  warn(visible(path) + " may be opened by others than its owner " + visible(platform_.userName(lock.owner)) +
       ", who could hold its lock and keep every run waiting, and a run cannot tighten it. chmod " +
       (mode == 0660 ? "660 " : "600 ") + visible(path) + " (as its owner or root) mends it.");
}

// The file --keep-door names, looked at as a run looks at it: never one of the
// run's files, and one the run may replace.
void SetupCheck::warnAboutKeptDoor(const WriteFacts::KeptDoor& kept) {
  const Bytes where = "a run would not keep the drop file in " + visible(kept.target.shown) + ": ";
  keepsNoDoor_ = kept.failure || kept.clash || kept.obstacle;  // a quiet run shows that all the same
  if (kept.failure)  // too many files open to tell it apart from the run's
    return warn(where + visible(kept.failure->explain()) + ". " + kMoreFiles);
  if (kept.clash) {
    warn(where + "it is " + visible(*kept.clash) + ", one of the run's own files. Give --keep-door a file of its own.");
  } else if (const std::optional<Failure>& obstacle = kept.obstacle) {
    const bool readOnly = kept.target.standing == ReplaceTarget::Standing::ReadOnly;
    warn(where + visible(obstacle->describe()) + (readOnly ? " (it is read-only)" : "") + ". The run records the caller all the same.");
  }
}

// Whether the run may open the files it needs at once (`ulimit -n`), told from
// what this check could open when it started, as the run starts. A run holds each
// directory it works in open (the program directory, the drop file's, each it
// locks), and a lock file for each directory it locks; on top of them it opens the
// list to read it, then both bulletins' scratch files at once, then the list's.
void SetupCheck::warnAboutDescriptors(const Plan& plan, const Bytes& doorPath) {
  if (!descriptorsAtStart_ || plan.course == Plan::Course::ListFailure) return;
  const int left = *descriptorsAtStart_;
  std::vector<Bytes> directories;
  for (const Bytes& directory : plan.lockDirs) directories.push_back(platform_.wholePath(directory));
  directories.push_back(platform_.wholePath(platform_.directoryPart(doorPath)));
  std::sort(directories.begin(), directories.end());
  directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
  const int held = static_cast<int>(directories.size() + plan.lockDirs.size());
  // The log, last: open beside them (and its directory, where that is another one),
  // with one of the run's files at a time to tell them apart.
  if (!log_.empty()) {
    const Bytes logDirectory = platform_.wholePath(platform_.directoryPart(log_));
    const int forLog =
        held + (std::binary_search(directories.begin(), directories.end(), logDirectory) ? 2 : 3);
    if (left < forLog) {
      warn("a run would skip the log: the run may open too few files at once (ulimit -n) to write it. It needs " +
           std::to_string(forLog) + " besides those it starts with and may open " + std::to_string(left) + ". " +
           kMoreFiles);
      skipsLog_ = true;
    }
  }
  const bool bulletins = plan.bulletinsLeft() == Plan::Leaves::Nothing && !plan.bulletinProblem;
  const int needed = held + (bulletins ? 2 : 1);
  if (left >= needed) return;
  const Bytes where = left < held       ? Bytes("locking ...\" as it locks its directories")
                      : left < held + 1 ? Bytes("opening ...\" as it reads WIRPEL.DAT")
                                        : Bytes("replacing ...\" as it writes the bulletins");
  const Bytes text = "the run may open too few files at once (ulimit -n): it needs " + std::to_string(needed) +
                     " besides those it starts with and may open " + std::to_string(left) +
                     ", so it would meet \"Too many files (error 67) while " + where + ". " + kMoreFiles;
  tooFewFiles_ = true;
  if (left >= held + 1)
    problem(text, Outcome::BulletinsKept, "the run may open too few files at once to write them");
  else
    problem(text, Outcome::NotRecorded, "the run may open too few files at once");
}

// Root's runs are not the board's: what they meet is not what the board's user meets.
void SetupCheck::warnAboutRoot(const Bytes& home) {
  if (platform_.runUser() != 0) return;
  const Platform::Status directory = platform_.statusOf(home);
  if (directory.kind != Platform::Status::Kind::Directory || directory.owner == 0) return;
  // A user without a name here (a network share's squashed root, a server's own
  // user) is no one to run the check as.
  const Bytes name = platform_.userName(directory.owner);
  if (name == std::to_string(directory.owner)) return;
  const Bytes user = visible(name);
  warn("the board's runs are " + user + "'s: `runuser -u " + user + " -- wirpel --check` shows what they meet.");
}

// Whether a missing part of a path is a drive ("D:\\"), on a system that has drives.
bool SetupCheck::isDrive(const Bytes& missing) const {
  return platform_.conventions().slashOptions && missing.size() <= 3 && missing.size() >= 2 && missing[1] == ':';
}

// What a missing part of a path is: a drive the machine lacks, or a directory.
Bytes SetupCheck::missingWords(const Bytes& missing) {
  if (isDrive(missing)) return "there is no drive " + visible(missing.substr(0, 2)) + " on this machine";
  Bytes words = visible(missing) + " does not exist";
  if (platform_.lastPart(missing) == "~")
    words += " (a ~ the shell did not turn into a home directory: write the whole path)";
  return words;
}

// What mends a failure to read the configuration or the drop file.
Bytes SetupCheck::mendForInput(const Failure& failure, const Bytes& path, bool config) {
  const int number = failure.number();
  if (number == failure::kTooManyFiles) return kMoreFiles;
  if (config && number == failure::kFileNotFound)
    return "The program reads WIRPEL.CFG from the directory it runs in, and " +
           visible(platform_.directoryPart(path)) + " holds none: cd to the program directory (the one with WIRPEL.CFG) "
           "first, or write WIRPEL.CFG here as four lines: the sysop's name, Y or N for the sysop's calls, the bulletin "
           "directory, the board's name.";
  if (config && number == failure::kInputPastEnd)
    return "Write WIRPEL.CFG as four lines: the sysop's name, Y or N for the sysop's calls, the bulletin directory, the "
           "board's name.";
  if (!config && (number == failure::kFileNotFound || number == failure::kPathNotFound)) {
    if (const std::optional<Bytes> missing = firstMissing(platform_, platform_.directoryPart(path)))
      return "The path's directory is missing: " + missingWords(*missing) +
             ". Give --door the directory the board writes the drop file into (or the drop file), as it names it.";
  }
  if (!config && number == failure::kFileNotFound)
    return door_.empty() ? "Have the board write DOOR.SYS here, or give its path with --door PATH."
                         : "Give --door the path of the drop file the board writes, or of its directory.";
  if (!config && number == failure::kInputPastEnd) return kShortDoorMend;
  return "Let the board's user read " + visible(path) + ".";
}

// The bulletin directory that cannot be found: what line 3 of WIRPEL.CFG should say.
Bytes SetupCheck::mendForBulletinDir(const Bytes& written, const Bytes& path, const std::optional<Bytes>& missing) {
  const bool windows = platform_.conventions().slashOptions;
  const bool dosPath = written.find('\\') != Bytes::npos || (written.size() >= 2 && written[1] == ':');
  if (dosPath && !windows)
    return "Line 3 of WIRPEL.CFG holds a DOS path, " + quoted(written) +
           ": write the bulletin directory as this system names it (as /home/bbs/bulletins).";
  if (missing && missing->size() < path.size()) {
    const Bytes words = missingWords(*missing);
    if (isDrive(*missing))
      return "The bulletin directory's drive is missing: " + words + ". Write a directory on a drive it has on line 3 "
             "of WIRPEL.CFG, or connect the drive first.";
    return "Its directory is missing too: " + words + ". Make them (mkdir " + Bytes(windows ? "" : "-p ") + visible(path) +
           ") or write the right one on line 3 of WIRPEL.CFG.";
  }
  return "Make the directory (mkdir " + visible(path) + ") or write the right one on line 3 of WIRPEL.CFG.";
}

WriteFacts lookAtWrites(Platform& platform, const Plan& plan, const Reading& reading, const Bytes& log,
                        const Bytes& keepDoor) {
  WriteFacts facts;
  facts.runUser = platform.runUser();
  Files files(platform);
  const std::vector<Bytes> runFiles = runFilesOf(reading);
  for (const Bytes& directory : plan.lockDirs) {
    WriteFacts::Lock& lock = facts.locks.emplace_back();
    const Bytes lockFile = platform.fileIn(directory, kLockFileName);
    try {
      lock.state = files.probeLock(directory);
      if (lock.state == Files::LockState::NoLockFile) lock.cannotMake = files.probeReplacement(files.examine(lockFile));
    } catch (const Failure& failure) {  // the system's want (too many files open): the run's lock fails the same
      lock.failure = failure;
    }
    lock.file = platform.statusOf(lockFile);
    // How a run would tighten it matters only where it cannot.
    if (lock.file.kind == Platform::Status::Kind::Regular && lock.file.owner != facts.runUser && facts.runUser != 0)
      lock.groupWrites = (platform.statusOf(directory).mode & 020) != 0;
    lock.reach = platform.lockReach(directory);
  }
  // Each file as a run would replace it: each look made only where the ones before
  // it leave it standing.
  auto lookAt = [&](const Replacement& file, std::size_t bytes) {
    WriteFacts::Target target;
    if (!file.sameFileAs.empty()) return target;
    if (!file.target.inPlace()) {
      const Platform::Status leftover = platform.statusOf(file.target.scratch);
      target.leftoverFixed = leftover.kind != Platform::Status::Kind::Missing &&
                             (leftover.fixed.value_or(false) || platform.fixedByFlag(file.target.scratch));
      if (target.leftoverFixed) return target;
    }
    target.obstacle = files.probeReplacement(file.target);
    if (!target.obstacle && bytes != 0 && !file.target.inPlace())
      target.room = platform.roomIn(
          platform.directoryPart(platform.pathFrom(platform.currentDirectory(), file.target.file)));
    return target;
  };
  if (plan.bulletinDirFailure) {
    facts.bulletinDirMissing = firstMissing(platform, plan.bulletinDir);
  } else {
    facts.ansiVariants = platform.caseVariants(plan.bulletinDir, kAnsiBulletinName);
    facts.plainVariants = platform.caseVariants(plan.bulletinDir, kPlainBulletinName);
    facts.ansi = lookAt(plan.ansi, plan.bulletins.ansi.size());
    facts.plain = lookAt(plan.plain, plan.bulletins.plain.size());
  }
  facts.list = lookAt(plan.list, plan.listBytes.size());
  if (!log.empty()) {
    try {
      facts.logRefusal = files.probeLog(log, runFiles);
    } catch (const Failure& failure) {  // too many files open to tell it apart from the run's
      facts.logRefusal = failure;
    }
  }
  if (!keepDoor.empty()) {
    WriteFacts::KeptDoor& kept = facts.keptDoor.emplace();
    kept.target = files.examine(keepDoor);
    std::vector<Bytes> withLocks = runFiles;
    for (const Bytes& path : {keepDoor, kept.target.file})  // the lock the run takes for it
      withLocks.push_back(platform.fileIn(platform.directoryPart(path), kLockFileName));
    try {
      kept.clash = keptDoorClash(platform, kept.target, withLocks, log);
    } catch (const Failure& failure) {  // too many files open to tell it apart from the run's
      kept.failure = failure;
    }
    if (!kept.failure && !kept.clash) kept.obstacle = files.probeReplacement(kept.target);
  }
  return facts;
}

// The committer that writes nothing and looks at nothing: it words each lock and
// each file the plan takes or writes as the facts looked at before tell whether a
// run could, the list's records as a run's bulletins get them, and the failure that
// stops the course with what mends it. What this course leaves for a later run (the
// plan says why) is told all the same: the next run of this setup takes and writes it.
class SetupCheck::Printer final : public Committer {
 public:
  Printer(SetupCheck& check, const WriteFacts& facts, const Settings& settings, const Bytes& listPath)
      : check_(check), facts_(facts), settings_(settings), listPath_(listPath) {}
  void locks(const Plan& plan, bool) override;
  void stop(const StepFailure& failure) override {
    check_.failed(failure, failure.step == Step::Caller
                               ? Bytes(kShortDoorMend)
                               : mendOr(failure.failure, "Let the board's user read " + visible(listPath_) + "."));
  }
  void bulletins(const Plan& plan, bool) override {
    rows(plan);
    if (plan.bulletinDirFailure) {
      check_.problem("the bulletin directory: " + visible(plan.bulletinDirFailure->explain()) + ". " +
                         mendOr(*plan.bulletinDirFailure, check_.mendForBulletinDir(settings_.bulletinDir, plan.bulletinDir,
                                                                                    facts_.bulletinDirMissing)),
                     Outcome::BulletinsKept, "the bulletin directory " + visible(plan.bulletinDir) + " cannot be found");
    } else {
      check_.warnAboutForeignVariants(plan.bulletinDir, kAnsiBulletinName, kAnsiBulletinName, facts_.ansiVariants);
      check_.warnAboutForeignVariants(plan.bulletinDir, kPlainBulletinName, kPlainBulletinName, facts_.plainVariants);
      if (check_.replaceable(plan.ansi, facts_.ansi, facts_.runUser, kAnsiBulletinName, Outcome::BulletinsKept,
                             plan.bulletins.ansi.size()) &
          check_.replaceable(plan.plain, facts_.plain, facts_.runUser, kPlainBulletinName, Outcome::BulletinsKept,
                             plan.bulletins.plain.size()))
        check_.say("Bulletin directory " + visible(plan.bulletinDir) + ": the bulletins can be written.");
    }
  }
  void list(const Plan& plan, bool) override {
    check_.replaceable(plan.list, facts_.list, facts_.runUser, kListFileName, Outcome::NotRecorded,
                       plan.listBytes.size());
  }
  // The records the bulletins are rebuilt from.
  int records() const { return records_; }

 private:
  // The list's records as a run's bulletins get them, a row each: none yet on a
  // first run.
  void rows(const Plan& plan);

  SetupCheck& check_;
  const WriteFacts& facts_;
  const Settings& settings_;
  const Bytes& listPath_;
  int records_ = 0;
};

// Another node's run holding a lock makes a run wait; where a directory cannot be
// locked, nodes are not kept apart there.
void SetupCheck::Printer::locks(const Plan& plan, bool) {
  bool held = false;
  bool unseen = false;  // a lock that could not be looked at
  for (std::size_t at = 0; at < plan.lockDirs.size(); ++at) {
    const Bytes& directory = plan.lockDirs[at];
    const WriteFacts::Lock& lock = facts_.locks[at];
    if (lock.failure) {  // the system's want (too many files open): the run's lock fails the same
      check_.tooFewFiles_ = true;
      const Bytes lockFile = Bytes(kLockFileName) + " in " + visible(directory);
      check_.problem(lockFile + " cannot be opened: " + visible(lock.failure->explain()) + ". " + kMoreFiles,
                     Outcome::NotRecorded, lockFile + " cannot be opened");
      unseen = true;
      continue;
    }
    switch (*lock.state) {
      case Files::LockState::Free:
        break;
      case Files::LockState::Held:
        held = true;
        check_.warn("another node's run holds " + visible(directory) + " now; a run would wait for it up to " +
                    std::to_string(kLockWaitSeconds) + " seconds.");
        break;
      case Files::LockState::NoLockFile:
        if (const std::optional<Failure>& obstacle = lock.cannotMake) {
          check_.warn("no run can make " + Bytes(kLockFileName) + " in " + visible(directory) + ": " +
                      visible(obstacle->explain()) + "; nodes running at once there would not be kept apart. Let the "
                      "board's user write " + visible(directory) + ".");
        } else {
          check_.say("The first run makes " + Bytes(kLockFileName) + " in " + visible(directory) +
                     ", the lock that keeps nodes apart.");
        }
        break;
      case Files::LockState::Unavailable:
        check_.warn(Bytes(kLockFileName) + " in " + visible(directory) +
                    " cannot be locked: the file system has no locks. A run goes on unlocked there, which is safe for "
                    "one node at a time on one machine; nodes running at once there would not be kept apart.");
        check_.unlocked_ = true;
        break;
      case Files::LockState::Unusable:
        check_.problem(Bytes(kLockFileName) + " in " + visible(directory) +
                           " cannot be used (a directory, a link, a socket, or a file the run's user may not write): a "
                           "run would fail there with \"Permission denied (error 70)\". Remove it or let the run's user "
                           "write it.",
                       Outcome::NotRecorded, Bytes(kLockFileName) + " in " + visible(directory) + " cannot be used");
        break;
    }
  }
  if (!held && !unseen) check_.say("No other node's run holds the files now.");
  for (std::size_t at = 0; at < plan.lockDirs.size(); ++at)
    check_.warnAboutLockFile(plan.lockDirs[at], facts_.locks[at], facts_.runUser);
  // Nodes on other machines are kept apart only where the locks reach the server.
  for (std::size_t at = 0; at < plan.lockDirs.size(); ++at) {
    const Bytes& directory = plan.lockDirs[at];
    const Platform::LockReach& reach = facts_.locks[at].reach;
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

void SetupCheck::Printer::rows(const Plan& plan) {
  if (plan.newList) return check_.say("No list " + visible(listPath_) + " yet: a run makes it.");
  if (!plan.listRead) return;  // a list that cannot be opened: the course stops before it
  // Rows already listed stay as they are until they leave the list: one line for them all.
  std::vector<Bytes> offRows;
  for (const CallerRecord& record : plan.listRead->records) {
    ++records_;
    const ColumnMoves moves = columnMoves(record);
    if (moves.fit()) continue;
    std::vector<Bytes> values;
    if (moves.name != 0) values.push_back("the name");
    if (moves.place != 0) values.push_back("the place");
    if (moves.speed != 0) values.push_back("the speed");
    if (moves.calls != 0) values.push_back("the calls");
    offRows.push_back(std::to_string(records_) + " (" + sentence(values) + ")");
  }
  if (!offRows.empty())
    check_.warn(std::to_string(offRows.size()) + (offRows.size() == 1 ? " row" : " rows") +
                " of the bulletins from the list will not line up: " + (offRows.size() == 1 ? "row " : "rows ") +
                sentence(offRows) + (offRows.size() == 1 ? " holds" : " hold") +
                " values that do not fit their columns. They stay so until those callers leave the list.");
  check_.say("Read the list " + visible(listPath_) + ": " + std::to_string(records_) +
             (records_ == 1 ? " record" : " records"));
  check_.warnAboutList(*plan.listRead);
}

int SetupCheck::run() {
  descriptorsAtStart_ = platform_.descriptorsLeft();  // before this check opens anything, as a run starts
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
  warnAboutRoot(dirs.homeDir());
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
  std::vector<Platform::Variant> doorVariants =
      doorInDirectory ? platform_.caseVariants(doorDir, kDoorFileName) : std::vector<Platform::Variant>();
  std::erase_if(doorVariants, [](const Platform::Variant& variant) { return variant.foreign; });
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
    warnAboutSettings(reading.config, text);
  } catch (const Failure& failure) {
    failed(StepFailure{Step::Config, failure}, mendForInput(failure, configPath, true));
    return finish(Plan::Leaves::Nothing);
  }

  bool doorRead = false;      // the caller whole
  bool doorReadAtAll = false;  // the name at least
  reading.doorPath = doorPath;
  Bytes doorText;
  try {
    reading.door = readDoorFile(platform_, doorPath, doorShown, &doorText);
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
    warnAboutCaller(settings, reading.door, doorText);
  } catch (const Failure& failure) {
    failed(StepFailure{Step::Door, failure}, mendForInput(failure, doorShown, false));
    warnAboutLineEnds(doorText);  // where the lines it read ended early
  }

  // What a run finds of its files, looked at without its locks, and what it does.
  try {
    findFiles(platform_, dirs, reading, Files(platform_).examine(kListFileName), kListFileName, false);
  } catch (const Failure& failure) {  // the clock, or a look the system had no means for: the run meets it too
    if (failure.number() == failure::kTooManyFiles) tooFewFiles_ = true;
    problem(visible(failure.explain()) + ". " + mendOr(failure, "A run stops there before it records the caller."),
            Outcome::NotRecorded, visible(failure.explain()));
    return finish(Plan::Leaves::Stopped);
  }
  const Plan plan = wirpel::plan(reading);
  sysopCall_ = doorReadAtAll && plan.course == Plan::Course::Sysop;
  if (doorRead && plan.caller && !sysopCall_)
    warnAboutColumns(*plan.caller, "the caller's row (the last of the bulletins after the next call)");

  // What each write would meet, looked at once; then the plan committed dry: each
  // lock and each file told from those facts, the list's records as the bulletins
  // get them, the failure that stops the course.
  const Bytes listPath = platform_.fileIn(dirs.homeDir(), nameRead(kListFileName));
  const WriteFacts facts = lookAtWrites(platform_, plan, reading, log_, doorReadAtAll ? keepDoor_ : Bytes());
  Printer printer(*this, facts, settings, listPath);
  commit(plan, printer);
  if (!sysopCall_) warnAboutDescriptors(plan, doorPath);
  // The log as a run would meet it: a run skips one it may not write.
  if (facts.logRefusal && !skipsLog_) {
    warn("a run would skip the log: " + visible(facts.logRefusal->explain()) + ".");
    skipsLog_ = true;
  }
  if (facts.keptDoor) warnAboutKeptDoor(*facts.keptDoor);
  // Bulletins a run would keep where it cannot write them, or none yet to keep.
  const bool bulletinsThere = plan.ansi.target.exists || plan.plain.target.exists;
  if (sysopCall_) {
    say("The caller is the sysop: a run would show \"" + Bytes(kSysopNoticeText) + "\" and change nothing.");
  } else if (plan.course == Plan::Course::CreateList && !problems_) {
    say(bulletinsThere ? "A run would create WIRPEL.DAT with the caller and leave the bulletins alone."
                       : "A run would create WIRPEL.DAT with the caller and make no bulletins yet: the next run makes "
                         "them.");
  } else if (!problems_) {
    const int records = printer.records();
    say(Bytes(bulletinsThere ? "A run would rebuild both bulletins from " : "A run would make both bulletins from ") +
        std::to_string(records) + (records == 1 ? " record" : " records") +
        ", then " +
        (plan.course != Plan::Course::RotateList ? "add the caller as record " + std::to_string(records + 1) + "."
         : records == kListCapacity              ? "drop the oldest record and add the caller last."
                                                 : "keep records 2 to 15 and add the caller last."));
  }
  return finish(plan.bulletinsLeft(), bulletinsThere);
}

// The verdict, the first thing that stands in the way named; 1 where any problem stands.
int SetupCheck::finish(Plan::Leaves bulletinsLeft, bool bulletinsThere) {
  // A run short of files before its log is shorter still at the log, its last file.
  if (tooFewFiles_ && !log_.empty() && !skipsLog_) {
    warn("a run would skip the log: the run may open too few files at once (ulimit -n) to write it. " +
         Bytes(kMoreFiles));
    skipsLog_ = true;
  }
  // A quiet run shows all a run shows where anything it meets goes wrong or is
  // skipped: the sysop's run meets only the log, a first run no bulletins.
  if (quiet_) {
    const bool shows = sysopCall_ ? skipsLog_ || keepsNoDoor_
                                  : notRecorded_ || (bulletinsKept_ && bulletinsLeft != Plan::Leaves::FirstRun) ||
                                        skipsLog_ || keepsNoDoor_ || unlocked_;
    say(shows ? "With --quiet a run would still show the banner and what goes wrong, as without it."
              : "With --quiet a run would show nothing.");
  }
  if (sysopCall_) {
    say("A run would change nothing: the caller is the sysop, whose calls line 2 of WIRPEL.CFG leaves out; log on as "
        "another user to see a call recorded.");
  } else if (notRecorded_) {
    say("A run would not record the caller: " + *notRecorded_ + ".");
  } else if (bulletinsKept_) {
    if (!bulletinsThere)
      say("A run would record the caller but make no bulletins: " + *bulletinsKept_ +
          (bulletinsLeft == Plan::Leaves::FirstRun ? " (the first run makes none; the runs after it would make none either)."
                                                   : "."));
    else
      say("A run would record the caller but keep the old bulletins: " + *bulletinsKept_ +
          (bulletinsLeft == Plan::Leaves::FirstRun ? " (the first run makes no bulletins; the runs after it would keep none)."
                                                   : "."));
  } else {
    say("A run would succeed.");
  }
  platform_.console().flush();
  return problems_ ? 1 : 0;
}

}  // namespace wirpel
