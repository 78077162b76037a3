#include "platform/posix_platform.h"
#include "run/run_sequence.h"

int main() {
  try {
    wirpel::PosixPlatform platform;
    return wirpel::RunSequence(platform).run();
  } catch (...) {
    return 0;  // the board goes on with its next caller whatever happened here
  }
}
