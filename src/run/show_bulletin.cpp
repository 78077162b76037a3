#include "run/show_bulletin.h"

#include <optional>
#include <string>

#include "bulletin/bulletin_text.h"
#include "bulletin/web_forms.h"
#include "dirs/directory_switch.h"
#include "input/board_files.h"
#include "input/cp437.h"
#include "list/list_update.h"
#include "platform/file.h"
#include "run/console_screen.h"

namespace wirpel {
namespace {

// The exit status once everything is written: 1, with a line on standard error,
// where standard output did not take all of it.
int outputDone(Console& console) {
  console.flush();
  const std::optional<Failure> failure = console.outputFailure();
  if (!failure) return 0;
  console.writeError(visible(failure->describe()));
  return 1;
}

// The list as it stands (what the bulletins of the next call show), oldest first,
// read as the bulletins read it: they end at the first record that cannot be
// read. Nothing in `pass` where there is no list yet; a list that cannot be opened
// is said on standard error.
bool openList(Console& console, Platform& platform, const DirectorySwitch& dirs, std::optional<ListPass>& pass) {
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

// The list as a JSON object: when it was last changed, and one object a record.
int showList(Console& console, Platform& platform, const DirectorySwitch& dirs) {
  std::optional<ListPass> pass;
  if (!openList(console, platform, dirs, pass)) return 1;
  const std::string updated = updatedOf(platform, pass);
  const LocalTime today = platform.now();
  console.write("{\n  \"updated\": " + (updated.empty() ? std::string("null") : "\"" + updated + "\"") +
                ",\n  \"callers\": [");
  bool first = true;
  while (pass) {
    const std::optional<CallerRecord> record = pass->next();
    if (!record) break;
    console.write((first ? "\n    " : ",\n    ") + jsonRecord(*record, today));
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
int showPage(Console& console, Platform& platform, const DirectorySwitch& dirs, const Settings& settings) {
  std::optional<ListPass> pass;
  if (!openList(console, platform, dirs, pass)) return 1;
  HtmlBulletin html;
  console.write(HtmlBulletin::head(settings.boardName));
  console.write(html.add(ansiHeader(settings.boardName)));
  while (pass) {
    const std::optional<CallerRecord> record = pass->next();
    if (!record) break;
    console.write(html.add(ansiRow(*record)));
    console.flush();
    if (console.outputFailure()) return outputDone(console);
  }
  console.write(html.finish(updatedOf(platform, pass)));
  return outputDone(console);
}

}  // namespace

int showBulletin(Platform& platform, ShowFormat format) {
  Console& console = platform.console();
  const Bytes& name = format == ShowFormat::Plain ? kPlainBulletinName : kAnsiBulletinName;
  Settings settings;
  File bulletin;
  try {
    DirectorySwitch dirs(platform);
    dirs.captureHome();
    settings = readConfigFile(platform, kConfigFileName, platform.fileIn(dirs.homeDir(), kConfigFileName)).settings;
    if (format == ShowFormat::Json) return showList(console, platform, dirs);
    if (format == ShowFormat::Html) return showPage(console, platform, dirs, settings);
    bulletin = File::openRead(platform, dirs.fileIn(settings.bulletinDir, name));
  } catch (const Failure& failure) {
    console.writeError(failure.number() == failure::kFileNotFound && failure.where().ends_with(name)
                           ? "no bulletin yet: the first call only makes the list"
                           : visible(failure.describe()));
    return 1;
  }

  // A buffer at a time, as the console shows it; the last bytes are held back
  // until the end tells whether they are the end marker line.
  const bool utf8 = console.showsUtf8();
  auto show = [&](std::string_view bytes) {
    if (!utf8) return console.write(bytes);
    std::string shown;
    shown.reserve(bytes.size() * 3);
    for (const char byte : bytes) appendUtf8(shown, static_cast<unsigned char>(byte));
    console.write(shown);
  };
  std::string held;
  char chunk[64 * 1024];
  try {
    for (std::size_t got; (got = bulletin.read(chunk, sizeof chunk)) > 0;) {
      held.append(chunk, got);
      const std::size_t ready = held.size() - std::min(held.size(), kEndMarkerLine.size());
      show(std::string_view(held).substr(0, ready));
      console.flush();
      if (console.outputFailure()) return outputDone(console);
      held.erase(0, ready);
    }
  } catch (const Failure& failure) {
    console.writeError(visible(failure.describe()));
    return 1;
  }
  if (held != kEndMarkerLine) show(held);
  return outputDone(console);
}

}  // namespace wirpel
