#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/platform.h"
#include "run/command_line.h"

int main(int argc, char** argv) {
  // So little memory that not even a failure can be made: said as it is, and the
  // board goes on.
  std::set_terminate([] {
    std::fputs("\r\nOut of memory (error 7) while running\r\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
  });
  try {
    const auto platform = wirpel::makeSystemPlatform();
    return wirpel::runCommandLine(*platform, {argv, static_cast<std::size_t>(argc)});
  } catch (...) {
    return 0;  // the board goes on with its next caller whatever happened here
  }
}
