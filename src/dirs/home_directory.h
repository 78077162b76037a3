#pragma once

#include "platform/platform.h"

namespace wirpel {

// The home directory, captured at the start of a run (the run never leaves it), and
// the paths of the directories a run works in, taken from it: a relative bulletin
// directory is taken from the home directory, one on another drive from that
// drive's own current directory, in the system's own syntax.
class HomeDirectory {
 public:
  explicit HomeDirectory(Platform& platform) : platform_(platform) {}

  // Takes the current directory as the home directory.
  void captureHome() { homeDir_ = platform_.currentDirectory(); }
  // The path a directory stands for: a relative one is taken from the home directory.
  Bytes pathOf(const Bytes& path) const { return platform_.pathFrom(homeDir_, path); }
  // The path of a file in a directory (`pathOf` the directory).
  Bytes fileIn(const Bytes& directory, const Bytes& name) const {
    return platform_.fileIn(pathOf(directory), name);
  }

  const Bytes& homeDir() const { return homeDir_; }

 private:
  Platform& platform_;
  Bytes homeDir_;
};

}  // namespace wirpel
