#include "run/command_line.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/console_screen.h"
#include "run/run_sequence.h"
#include "run/setup_check.h"
#include "run/show_bulletin.h"
#include "run/show_list.h"

namespace wirpel {
namespace {

constexpr std::string_view kUsage =
    "Usage: wirpel [--door PATH] [--log FILE] [--keep-door FILE] [--quiet] [--check | --show [ans|asc|raw|raw-asc|html|json] | "
    "--help | --version]";

// The line of --keep-door that names the file's mode, and the one under Windows,
// whose files have none.
constexpr std::string_view kKeepDoorLine = "               keep the drop file's lines 2, 4, 10, 11 and 16 in FILE, mode 0600,";
constexpr std::string_view kKeepDoorLineWindows = "               keep the drop file's lines 2, 4, 10, 11 and 16 in FILE,";

// The help, up to the line on other arguments, whose spellings differ by system.
constexpr std::string_view kHelp[] = {
    kUsage,
    "",
    "Run by the board once for every caller after logon, in the directory that holds",
    "WIRPEL.CFG and the list: rebuilds the last callers bulletins WIRPEL.ANS and",
    "WIRPEL.ASC, then adds the caller from the board's DOOR.SYS to WIRPEL.DAT.",
    "",
    "  --door PATH  read the caller from PATH, a DOOR.SYS or the directory that holds",
    "               one (the newest, in any case of its name), instead of DOOR.SYS here",
    "  --log FILE   add a line to FILE about what the run did (made when missing)",
    "  --keep-door FILE",
    kKeepDoorLine,
    "               the others empty (for a later --check --door FILE)",
    "  --quiet      show nothing where the run records the caller (or the sysop",
    "               calls) and nothing goes wrong; else all a run without it shows",
    "  --check      read the files, tell what a run would do (with --quiet, whether",
    "               it would show anything), and change nothing; exit status 1",
    "               where a problem stands in a run's way",
    "  --show [ans|asc|raw|raw-asc|html|json]",
    "               show WIRPEL.ANS (or WIRPEL.ASC) as callers see it (raw: its CP437",
    "               bytes as a board sends them, nothing where there is none yet), or",
    "               the list as it stands as an HTML page or as JSON; change nothing",
    "  --help       show this text (also -h, -?, /?)",
    "  --version    show the version (also -V)",
    "",
    "An option given twice counts as the last one given."};

void show(Console& console, std::string_view line) {
  console.write(line);
  console.newLine();
}

// What the command line asks for. An option given twice counts as the last one
// given, as GNU tools take it: a usage error would stop a board's run whose
// command line repeats one.
struct Request {
  enum class Kind { Run, Check, Show, Help, Version } kind = Kind::Run;
  Bytes asked;  // the option that asked for the kind
  Bytes door;
  Bytes log;
  Bytes keepDoor;
  bool quiet = false;
  ShowFormat format = ShowFormat::Ansi;
  std::vector<Bytes> repeated;  // a line for each option given more than once
  // Once this is set the other fields may be only partly filled, so it has to be tested before
  // they are used.
  std::optional<Bytes> problem;  // a usage error, said in one line
};

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts are needed since std::tolower is undefined for a negative char, which a byte
// above 127 can be.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

Request parse(std::span<const char* const> arguments, const Platform::Conventions& conventions) {
  Request request;
  auto ask = [&](Request::Kind kind, std::string_view option) {
    if (request.kind != Request::Kind::Run && request.kind != kind)
      request.problem = "wirpel: " + Bytes(option) + " cannot go with " + request.asked + ", the option before it";
    request.kind = kind;
    request.asked = option;
  };
  // How often each option with a value was given.
  std::vector<std::pair<std::string_view, int>> given;
  auto take = [&](std::string_view option, Bytes& value, std::optional<Bytes> argument, std::string_view needs) {
    value = argument.value_or("");
    if (value.empty()) request.problem = "wirpel: " + Bytes(option) + " needs " + Bytes(needs);
    const auto seen = std::find_if(given.begin(), given.end(), [&](const auto& entry) { return entry.first == option; });
    if (seen == given.end()) given.emplace_back(option, 1);
    else ++seen->second;
  };
  // The value of an option given as "--name=VALUE", or as "--name VALUE" where the
  // next argument does not begin with "-" (an option, not a value); else nothing.
  auto valueOf = [&](std::string_view argument, std::string_view name, std::size_t& i) -> std::optional<Bytes> {
    if (argument != name) return Bytes(argument.substr(name.size() + 1));
    if (i + 1 < arguments.size() && arguments[i + 1] && !std::string_view(arguments[i + 1]).starts_with('-'))
      return arguments[++i];
    return std::nullopt;
  };
  auto isOption = [&](std::string_view argument) {
    return argument.starts_with('-') || (conventions.slashOptions && argument.starts_with('/'));
  };
  for (std::size_t i = 1; i < arguments.size() && !request.problem; ++i) {
    const std::string_view argument = arguments[i] ? arguments[i] : "";
    if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?") {
      ask(Request::Kind::Help, argument);
    } else if (argument == "--version" || argument == "-V") {
      ask(Request::Kind::Version, argument);
    } else if (argument == "--check") {
      ask(Request::Kind::Check, argument);
    } else if (argument == "--quiet") {
      request.quiet = true;
    } else if (argument == "--show" || argument.starts_with("--show=")) {
      ask(Request::Kind::Show, "--show");
      request.format = ShowFormat::Ansi;
      const std::optional<Bytes> word = valueOf(argument, "--show", i);
      if (!word) continue;
      constexpr std::pair<std::string_view, ShowFormat> kFormats[] = {
          {"ans", ShowFormat::Ansi},           {"asc", ShowFormat::Plain}, {"raw", ShowFormat::AnsiBytes},
          {"raw-asc", ShowFormat::PlainBytes}, {"html", ShowFormat::Html}, {"json", ShowFormat::Json}};
      const auto known = std::find_if(std::begin(kFormats), std::end(kFormats),
                                      [&](const auto& form) { return sameIgnoringCase(*word, form.first); });
      if (known == std::end(kFormats))
        request.problem = "wirpel: --show takes ans, asc, raw, raw-asc, html or json, not " + visible(*word);
      else
        request.format = known->second;
    } else if (argument == "--door" || argument.starts_with("--door=")) {
      take("--door", request.door, valueOf(argument, "--door", i), "the path of a DOOR.SYS or its directory");
    } else if (argument == "--log" || argument.starts_with("--log=")) {
      take("--log", request.log, valueOf(argument, "--log", i), "a file name");
    } else if (argument == "--keep-door" || argument.starts_with("--keep-door=")) {
      take("--keep-door", request.keepDoor, valueOf(argument, "--keep-door", i), "a file name");
    } else if (isOption(argument)) {
      request.problem = "wirpel: unknown option " + visible(argument);
    }
  }
  for (const auto& [option, times] : given) {
    if (times == 1) continue;
    const Bytes& value = option == "--door" ? request.door : option == "--log" ? request.log : request.keepDoor;
    request.repeated.push_back(Bytes(option) + " is given " + std::to_string(times) + " times: a run takes the last one, \"" +
                               visible(value) + "\"");
  }
  return request;
}

}  // namespace

int runCommandLine(Platform& platform, std::span<const char* const> arguments) {
  const Request request = parse(arguments, platform.conventions());
  Console& console = platform.console();
  if (request.kind != Request::Kind::Run || request.problem) console.endOnHangUp();
  if (request.problem) {
    console.writeError(*request.problem);
    console.writeError(kUsage);
    return 2;
  }
  if (request.kind == Request::Kind::Run)
    return RunSequence(platform, request.door, request.log, request.keepDoor, request.quiet).run();
  try {
    switch (request.kind) {
      case Request::Kind::Help:
        for (std::string_view line : kHelp)
          show(console, line == kKeepDoorLine && platform.conventions().slashOptions ? kKeepDoorLineWindows : line);
        show(console, platform.conventions().slashOptions
                          ? "Other arguments that do not start with - or / (a node number) are ignored."
                          : "Other arguments that do not start with - (a node number) are ignored.");
        show(console, "The manual: " + Bytes(platform.conventions().manual) + ".");
        break;
      case Request::Kind::Version:
        show(console, "wirpel " + std::string(kVersion));
        break;
      case Request::Kind::Check: {
        for (const Bytes& line : request.repeated) show(console, "warning: " + line);
        const int verdict = SetupCheck(platform, request.door, request.log, request.quiet, request.keepDoor).run();
        return outputDone(console) != 0 ? 1 : verdict;
      }
      case Request::Kind::Show:
        if (request.format == ShowFormat::Json || request.format == ShowFormat::Html)
          return showList(platform, request.format);
        return showBulletin(platform, request.format);
      case Request::Kind::Run:
        break;
    }
  } catch (const std::bad_alloc&) {
    console.writeError(Failure(failure::kOutOfMemory, "running").describe());
    return 1;
  }
  return outputDone(console);
}

}  // namespace wirpel
