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

// The list as it stands, oldest first, read as the bulletins read it: they end at
// the first record that cannot be read. Nothing in `pass` where there is no list
// yet; a list that cannot be opened is said on standard error. The settings of
// the configuration file, which has to be there.
bool openList(Console& console, Platform& platform, std::optional<ListPass>& pass, Settings& settings) {
  HomeDirectory dirs(platform);
  dirs.captureHome();
  settings = readConfigFile(platform, kConfigFileName, platform.fileIn(dirs.homeDir(), kConfigFileName)).settings;
  try {
    pass.emplace(FieldReader::open(platform, kListFileName, platform.fileIn(dirs.homeDir(), kListFileName)));
  } catch (const Failure& failure) {
    if (failure.number() == failure::kFileNotFound) return true;
    console.writeError(visible(failure.describe()));
    return false;
  }
  return true;
}

// When the list was last changed, as ISO 8601 with its offset; empty without a list.
std::string updatedOf(Platform& platform, const std::optional<ListPass>& pass) {
  if (!pass) return {};
  const std::optional<LocalTime> written = platform.lastWritten(kListFileName);
  return written ? isoMoment(*written) : std::string();
}

// Each record of the list, as `write` makes it, the console flushed after each:
// false where the console did not take it.
template <typename Write>
bool writeRecords(Console& console, std::optional<ListPass>& pass, Write&& write) {
  while (pass) {
    const std::optional<CallerRecord> record = pass->next();
    if (!record) break;
    write(*record);
    console.flush();
    if (console.outputFailure()) return false;
  }
  return true;
}

// Runs `show`, saying on standard error the failure that stops it.
template <typename Show>
int shown(Platform& platform, Show&& show) {
  try {
    return show(platform.console());
  } catch (const Failure& failure) {
    platform.console().writeError(visible(failure.describe()));
    return 1;
  }
}

}  // namespace

int showListAsJson(Platform& platform) {
  return shown(platform, [&](Console& console) {
    std::optional<ListPass> pass;
    Settings settings;
    if (!openList(console, platform, pass, settings)) return 1;
    const std::string updated = updatedOf(platform, pass);
    const LocalTime today = platform.now();
    console.write("{\n  \"updated\": " + (updated.empty() ? std::string("null") : "\"" + updated + "\"") +
                  ",\n  \"callers\": [");
    bool first = true;
    if (!writeRecords(console, pass, [&](const CallerRecord& record) {
          console.write((first ? "\n    " : ",\n    ") + jsonRecord(record, today));
          first = false;
        }))
      return outputDone(console);
    console.write(first ? "]\n}" : "\n  ]\n}");
    console.newLine();
    return outputDone(console);
  });
}

int showListAsPage(Platform& platform) {
  return shown(platform, [&](Console& console) {
    std::optional<ListPass> pass;
    Settings settings;
    if (!openList(console, platform, pass, settings)) return 1;
    HtmlBulletin html;
    console.write(HtmlBulletin::head(settings.boardName));
    console.write(html.add(ansiHeader(settings.boardName)));
    if (!writeRecords(console, pass, [&](const CallerRecord& record) { console.write(html.add(ansiRow(record))); }))
      return outputDone(console);
    console.write(html.finish(updatedOf(platform, pass)));
    return outputDone(console);
  });
}

}  // namespace wirpel
