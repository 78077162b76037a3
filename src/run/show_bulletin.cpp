/*
 * Copies one bulletin file from the bulletin directory to the console. The home directory is
 * captured first, since the settings are read from there and name the directory the bulletin is
 * opened in. The file then passes in chunks through a buffer whose tail waits for the end of the
 * file.
 */
#include "run/show_bulletin.h"

#include <string>

#include "bulletin/bulletin_text.h"
#include "dirs/home_directory.h"
#include "input/board_files.h"
#include "input/cp437.h"
#include "list/caller_record.h"
#include "platform/files.h"
#include "run/console_screen.h"

namespace wirpel {

int showBulletin(Platform& platform, ShowFormat format) {
  Console& console = platform.console();
  const bool asBytes = format == ShowFormat::AnsiBytes || format == ShowFormat::PlainBytes;
  const Bytes& name =
      format == ShowFormat::Plain || format == ShowFormat::PlainBytes ? kPlainBulletinName : kAnsiBulletinName;
  Settings settings;
  std::unique_ptr<ReadFile> bulletin;
  try {
    HomeDirectory dirs(platform);
    dirs.captureHome();
    settings = readConfigFile(platform, kConfigFileName, platform.fileIn(dirs.homeDir(), kConfigFileName)).settings;
    bulletin = Files(platform).openRead(dirs.fileIn(settings.bulletinDir, name));
  } catch (const Failure& failure) {
    // A missing configuration file could give the same number, so the path must also end in the
    // bulletin's name.
    const bool noneYet = failure.number() == failure::kFileNotFound && failure.where().ends_with(name);
    if (noneYet && asBytes) return 0;
    const bool noCall = noneYet && !platform.lastWritten(kListFileName);
    console.writeError(noCall    ? "no bulletin yet: no call has been recorded; the first makes the list, the next ones "
                                   "the bulletins"
                       : noneYet ? "no bulletin yet: the first call only makes the list"
                                 : visible(failure.describe()));
    return 1;
  }

  // A buffer at a time, as the console shows it; the last bytes are held back
  // until the end tells whether they are the end marker line.
  const bool utf8 = !asBytes && console.showsUtf8();
  auto show = [&](std::string_view bytes) {
    if (!utf8) return console.write(bytes);
    std::string shown;
    // A CP437 character is one byte here and at most three in UTF-8, so no chunk edge splits one.
    shown.reserve(bytes.size() * 3);
    for (const char byte : bytes) appendUtf8(shown, static_cast<unsigned char>(byte));
    console.write(shown);
  };
  std::string held;
  char chunk[64 * 1024];
  try {
    for (std::size_t got; (got = bulletin->read(chunk, sizeof chunk)) > 0;) {
      held.append(chunk, got);
      // Were the marker 4 bytes long, 10 held bytes would give 6 to show; 3 held bytes would give
      // none.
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
  // Only an exact match is dropped: a file that ends partway through the marker has its tail
  // shown.
  if (held != kEndMarkerLine) show(held);
  return outputDone(console);
}

}  // namespace wirpel
