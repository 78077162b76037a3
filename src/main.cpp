#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/platform.h"
#include "run/command_line.h"

namespace {

int argumentCount = 0;
char** arguments = nullptr;

// So little memory that not even a failure can be made: said in fixed words. The
// board goes on with its next caller (0); a sysop's --check or --show says that it
// failed (1).
int sayOutOfMemory() {
  std::fputs("\r\nOut of memory (error 7) while running\r\n", stdout);
  std::fflush(stdout);
  for (int i = 1; i < argumentCount; ++i)
    if (std::strncmp(arguments[i], "--show", 6) == 0 || std::strcmp(arguments[i], "--check") == 0) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  wirpel::startProcess();  // before anything else: a hang-up from now on costs no call
  argumentCount = argc;
  arguments = argv;
  std::set_terminate([] { std::_Exit(sayOutOfMemory()); });
  try {
    const auto platform = wirpel::makeSystemPlatform();
    const int status = wirpel::runCommandLine(*platform, {argv, static_cast<std::size_t>(argc)});
    platform->console().drain();  // the locks are given back: the end of the output may take its time
    return status;
  } catch (...) {
    return sayOutOfMemory();
  }
}
