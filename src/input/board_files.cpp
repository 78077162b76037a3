#include "input/board_files.h"

namespace wirpel {
namespace {

void skipFields(FieldReader& reader, int count) {
  for (int i = 0; i < count; ++i) reader.nextField();
}

}  // namespace

ConfigFile readConfigFile(Platform& platform, const Bytes& path) {
  FieldReader config = FieldReader::open(platform, path, kConfigFileName);
  ConfigFile file{{}, config.identify()};
  file.settings.sysopName = config.readField();
  file.settings.recordSysop = config.readField();
  file.settings.bulletinDir = config.readField();
  file.settings.boardName = config.readField();
  config.close();
  return file;
}

DoorFile readDoorFile(Platform& platform, const Bytes& path) {
  FieldReader door = FieldReader::open(platform, path, kDoorFileName);
  DoorFile file;
  file.id = door.identify();
  DoorCaller caller;
  skipFields(door, 1);
  caller.baud = door.readField();
  skipFields(door, 7);
  file.name = caller.name = door.readField();
  try {  // the rest is needed only when the caller is recorded
    caller.city = door.readField();
    caller.state = door.readField();
    skipFields(door, 4);
    caller.calls = door.readField();
    file.caller = std::move(caller);
  } catch (const Failure& failure) {
    file.callerFailure = failure;
  }
  door.close();
  return file;
}

}  // namespace wirpel
