#include "platform/platform.h"
#include "run/command_line.h"

int main(int argc, char** argv) {
  try {
    const auto platform = wirpel::makeSystemPlatform();
    return wirpel::runCommandLine(*platform, {argv, static_cast<std::size_t>(argc)});
  } catch (...) {
    return 0;  // the board goes on with its next caller whatever happened here
  }
}
