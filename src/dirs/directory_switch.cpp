#include "dirs/directory_switch.h"

namespace wirpel {
namespace {

Bytes firstByte(const Bytes& text) { return text.substr(0, 1); }

}  // namespace

void DirectorySwitch::captureHome() { homeDir_ = platform_.currentDirectory(); }

void DirectorySwitch::takeDrives(const Bytes& bulletinDir) {
  bulletinDir_ = bulletinDir;
  homeDrive_ = firstByte(homeDir_);
  bulletinDrive_ = firstByte(bulletinDir_);
}

void DirectorySwitch::changeDrive(const Bytes& drive) {
  if (homeDrive_ != bulletinDrive_) platform_.selectDrive(drive + ":");
}

Bytes DirectorySwitch::pathOf(const Bytes& path) const {
  return platform_.pathFrom(homeDir_, path);
}

void DirectorySwitch::changeDirectory(const Bytes& path) { platform_.changeDirectory(pathOf(path)); }

void DirectorySwitch::moveToBulletin() {
  changeDrive(bulletinDrive_);
  changeDirectory(bulletinDir_);
}

void DirectorySwitch::moveHome() {
  changeDrive(homeDrive_);
  changeDirectory(homeDir_);
}

}  // namespace wirpel
