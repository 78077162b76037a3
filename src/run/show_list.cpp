#include "run/show_list.h"

#include <optional>
#include <string>

#include "bulletin/bulletin_text.h"
#include "bulletin/web_forms.h"
#include "dirs/home_directory.h"
#include "input/board_files.h"
#include "list/list_update.h"
#include "run/console_screen.h"

namespace wirpel {
namespace {

// The list as it stands (what the bulletins of the next call show), oldest first,
// read as the bulletins read it: they end at the first record that cannot be
// read. Nothing in `list` where there is no list yet; a list that cannot be opened
// is said on standard error.
bool openList(Console& console, Platform& platform, const HomeDirectory& dirs, std::optional<ListContents>& list) {
  try {
    list.emplace(readList(platform, kListFileName, platform.fileIn(dirs.homeDir(), kListFileName)));
  } catch (const Failure& failure) {
    if (failure.number() == failure::kFileNotFound) return true;
    console.writeError(visible(failure.describe()));
    return false;
  }
  return true;
}

// The list's records, none where there is no list yet.
const std::vector<CallerRecord>& recordsOf(const std::optional<ListContents>& list) {
  static const std::vector<CallerRecord> none;
  return list ? list->records : none;
}

// When the list was last changed, as ISO 8601 with its offset; empty without a list.
std::string updatedOf(Platform& platform, const std::optional<ListContents>& list) {
  if (!list) return {};
  const std::optional<LocalTime> written = platform.lastWritten(kListFileName);
  return written ? isoMoment(*written) : std::string();
}

// The list as a JSON object: when it was last changed, and one object a record.
int showJson(Console& console, Platform& platform, const HomeDirectory& dirs) {
  std::optional<ListContents> list;
  if (!openList(console, platform, dirs, list)) return 1;
  const std::string updated = updatedOf(platform, list);
  const LocalTime today = platform.now();
  console.write("{\n  \"updated\": " + (updated.empty() ? std::string("null") : "\"" + updated + "\"") +
                ",\n  \"callers\": [");
  bool first = true;
  for (const CallerRecord& record : recordsOf(list)) {
    console.write((first ? "\n    " : ",\n    ") + jsonRecord(record, today));
    console.flush();
    if (console.outputFailure()) return outputDone(console);
    first = false;
  }
  console.write(first ? "]\n}" : "\n  ]\n}");
  console.newLine();
  return outputDone(console);
}

// The list as the ANSI bulletin of the next call would show it, as an HTML page,
// with when the list was last changed below it.
int showPage(Console& console, Platform& platform, const HomeDirectory& dirs, const Settings& settings) {
  std::optional<ListContents> list;
  if (!openList(console, platform, dirs, list)) return 1;
  HtmlBulletin html;
  console.write(HtmlBulletin::head(settings.boardName));
  console.write(html.add(ansiHeader(settings.boardName)));
  // A page with no list yet says so below the header, as a row would stand.
  if (!list || list->records.empty()) console.write(html.add(" No caller is listed yet.\r\n"));
  for (const CallerRecord& record : recordsOf(list)) {
    console.write(html.add(ansiRow(record)));
    console.flush();
    if (console.outputFailure()) return outputDone(console);
  }
  console.write(html.finish(updatedOf(platform, list)));
  return outputDone(console);
}

}  // namespace

int showList(Platform& platform, ShowFormat format) {
  Console& console = platform.console();
  try {
    HomeDirectory dirs(platform);
    dirs.captureHome();
    const Settings settings =
        readConfigFile(platform, kConfigFileName, platform.fileIn(dirs.homeDir(), kConfigFileName)).settings;
    return format == ShowFormat::Json ? showJson(console, platform, dirs) : showPage(console, platform, dirs, settings);
  } catch (const Failure& failure) {
    console.writeError(visible(failure.describe()));
    return 1;
  }
}

}  // namespace wirpel
