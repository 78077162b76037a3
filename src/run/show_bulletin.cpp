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

// The list as a JSON array, one object a record, oldest first, as the bulletins
// read it (they end at the first record that cannot be read); an empty array
// where there is no list yet.
int showList(Console& console, Platform& platform, const DirectorySwitch& dirs) {
  std::optional<ListPass> pass;
  try {
    pass.emplace(FieldReader::open(platform, kListFileName, platform.fileIn(dirs.homeDir(), kListFileName)));
  } catch (const Failure& failure) {
    if (failure.number() != failure::kFileNotFound) {
      console.writeError(visible(failure.describe()));
      return 1;
    }
  }
  console.write("[");
  bool first = true;
  while (pass) {
    const std::optional<CallerRecord> record = pass->next();
    if (!record) break;
    console.write((first ? "\n  " : ",\n  ") + jsonRecord(*record));
    console.flush();
    if (console.outputFailure()) return outputDone(console);
    first = false;
  }
  console.write(first ? "]" : "\n]");
  console.newLine();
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
    bulletin = File::openRead(platform, dirs.fileIn(settings.bulletinDir, name));
  } catch (const Failure& failure) {
    console.writeError(failure.number() == failure::kFileNotFound && failure.where().ends_with(name)
                           ? "no bulletin yet: the first call only makes the list"
                           : visible(failure.describe()));
    return 1;
  }

  // A buffer at a time, as the console shows it or as HTML; the last bytes are
  // held back until the end tells whether they are the end marker line.
  const bool utf8 = console.showsUtf8();
  HtmlBulletin html;
  auto show = [&](std::string_view bytes) {
    if (format == ShowFormat::Html) return console.write(html.add(bytes));
    if (!utf8) return console.write(bytes);
    std::string shown;
    shown.reserve(bytes.size() * 3);
    for (const char byte : bytes) appendUtf8(shown, static_cast<unsigned char>(byte));
    console.write(shown);
  };
  if (format == ShowFormat::Html) console.write(HtmlBulletin::head(settings.boardName));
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
  if (format == ShowFormat::Html) console.write(html.finish());
  return outputDone(console);
}

}  // namespace wirpel
