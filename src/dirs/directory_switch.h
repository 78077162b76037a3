#pragma once

#include "platform/platform.h"

namespace wirpel {

// The home directory, captured at the start of a run, and the bulletin directory,
// and the moves between them, so that every file opens by its bare name. Drives
// are compared as the first byte of each directory; a system without drives has
// nothing to select, but the comparison still decides whether a drive is asked for.
class DirectorySwitch {
 public:
  explicit DirectorySwitch(Platform& platform) : platform_(platform) {}

  // Takes the current directory as the home directory.
  void captureHome();
  // Takes the first byte of the home and of the bulletin directory as their drives.
  void takeDrives(const Bytes& bulletinDir);

  // Selects `drive` when the two drives differ; otherwise does nothing.
  void changeDrive(const Bytes& drive);
  // Changes to `path`; a relative path is taken from the home directory.
  void changeDirectory(const Bytes& path);
  // The path a directory stands for: a relative one is taken from the home directory.
  Bytes pathOf(const Bytes& path) const;
  void moveToBulletin();
  void moveHome();

  const Bytes& homeDir() const { return homeDir_; }
  const Bytes& homeDrive() const { return homeDrive_; }
  const Bytes& bulletinDrive() const { return bulletinDrive_; }

 private:
  Platform& platform_;
  Bytes homeDir_;
  Bytes homeDrive_;
  Bytes bulletinDir_;
  Bytes bulletinDrive_;
};

}  // namespace wirpel
