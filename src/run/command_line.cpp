#include "run/command_line.h"

#include "run/run_sequence.h"
#include "run/setup_check.h"

namespace wirpel {
namespace {

constexpr std::string_view kHelp[] = {
    "Usage: wirpel [--check | --help | --version]",
    "",
    "Run by the board once for every caller after logon, in the directory that holds",
    "WIRPEL.CFG and the caller's DOOR.SYS: rebuilds the last callers bulletins",
    "WIRPEL.ANS and WIRPEL.ASC, then adds the caller to WIRPEL.DAT.",
    "",
    "  --check    read the files here, tell what a run would do, and change nothing;",
    "             exit status 1 when a run would not succeed",
    "  --help     show this text",
    "  --version  show the version",
    "",
    "Other arguments are ignored. The manual: man wirpel, or WIRPEL.DOC."};

void show(Console& console, std::string_view line) {
  console.write(line);
  console.newLine();
}

}  // namespace

int runCommandLine(Platform& platform, std::span<const char* const> arguments) {
  const std::string_view option = arguments.size() > 1 ? arguments[1] : "";
  Console& console = platform.console();
  if (option == "--help") {
    for (std::string_view line : kHelp) show(console, line);
  } else if (option == "--version") {
    show(console, "wirpel " + std::string(kVersion));
  } else if (option == "--check") {
    return SetupCheck(platform).run();
  } else {
    return RunSequence(platform).run();
  }
  console.flush();
  return 0;
}

}  // namespace wirpel
