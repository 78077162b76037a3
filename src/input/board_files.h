#pragma once

#include "input/field_reader.h"

namespace wirpel {

inline const Bytes kConfigFileName = "WIRPEL.CFG";
inline const Bytes kDoorFileName = "DOOR.SYS";

// The four values of the configuration file, one field each.
struct Settings {
  Bytes sysopName;
  Bytes recordSysop;  // "Y" or "y": the sysop's calls count like any other
  Bytes bulletinDir;
  Bytes boardName;
  bool operator==(const Settings&) const = default;
};

// The caller as the board's drop file gives them.
struct DoorCaller {
  Bytes baud;
  Bytes name;
  Bytes city;
  Bytes state;
  Bytes calls;
  // City and state as one text: city, ", ", state.
  Bytes fromText() const { return city + ", " + state; }
  bool operator==(const DoorCaller&) const = default;
};

// Whether the sysop's own calls count like any other ("Y" or "y").
inline bool recordsSysop(const Settings& settings) {
  return settings.recordSysop == "Y" || settings.recordSysop == "y";
}

// Reads the first four fields of WIRPEL.CFG.
Settings readSettings(Platform& platform);
// Reads field 10 of DOOR.SYS.
Bytes readCallerName(Platform& platform);
// Reads fields 2, 10, 11, 12 and 17 of DOOR.SYS and closes it.
DoorCaller readDoorCaller(Platform& platform);
// The same from a door file already open.
DoorCaller readDoorCaller(FieldReader& door);

}  // namespace wirpel
