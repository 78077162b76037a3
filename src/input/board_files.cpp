#include "input/board_files.h"

namespace wirpel {
namespace {

void skipFields(FieldReader& reader, int count) {
  for (int i = 0; i < count; ++i) reader.readField();
}

}  // namespace

Settings readSettings(Platform& platform) {
  FieldReader config = FieldReader::open(platform, kConfigFileName);
  Settings settings;
  settings.sysopName = config.readField();
  settings.recordSysop = config.readField();
  settings.bulletinDir = config.readField();
  settings.boardName = config.readField();
  config.close();
  return settings;
}

Bytes readCallerName(Platform& platform) {
  FieldReader door = FieldReader::open(platform, kDoorFileName);
  skipFields(door, 9);
  Bytes name = door.readField();
  door.close();
  return name;
}

DoorCaller readDoorCaller(FieldReader& door) {
  DoorCaller caller;
  skipFields(door, 1);
  caller.baud = door.readField();
  skipFields(door, 7);
  caller.name = door.readField();
  caller.city = door.readField();
  caller.state = door.readField();
  skipFields(door, 4);
  caller.calls = door.readField();
  door.close();
  return caller;
}

DoorCaller readDoorCaller(Platform& platform) {
  FieldReader door = FieldReader::open(platform, kDoorFileName);
  return readDoorCaller(door);
}

}  // namespace wirpel
