/*
 * Stocks a fake platform with a board's files, runs the sequence on it and reads the resulting
 * files back for comparison.
 */
#pragma once

#include "platform/fake_platform.h"
#include "run/run_sequence.h"
#include "support/board.h"

namespace wirpel::testing {

// A board on the fake platform: home /bbs with WIRPEL.CFG and DOOR.SYS, bulletins
// in /bbs/bulls.
struct BoardWorld {
  explicit BoardWorld(std::optional<Bytes> list = std::nullopt, Bytes door = doorSys(),
                      Bytes cfg = config()) {
    platform.addDirectory("/bbs/bulls");
    platform.putFile("/bbs/WIRPEL.CFG", cfg);
    platform.putFile("/bbs/DOOR.SYS", door);
    // Without a list, WIRPEL.DAT is not put at all, which differs from passing an empty one.
    if (list) platform.putFile("/bbs/WIRPEL.DAT", *list);
  }
  // Builds a new RunSequence per call on the same platform, so a second run starts from the state
  // the first left.
  int run() { return RunSequence(platform).run(); }
  Bytes list() const { return platform.file("/bbs/WIRPEL.DAT").value_or("<none>"); }
  Bytes ansi() const { return platform.file("/bbs/bulls/WIRPEL.ANS").value_or("<none>"); }
  Bytes plain() const { return platform.file("/bbs/bulls/WIRPEL.ASC").value_or("<none>"); }
  FakePlatform platform{"/bbs"};
};

}  // namespace wirpel::testing
