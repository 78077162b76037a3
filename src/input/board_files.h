#pragma once

#include <optional>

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

// WIRPEL.CFG as read, and which file it was.
struct ConfigFile {
  Settings settings;
  FileId id;
};
// Reads the first four fields of WIRPEL.CFG; throws the failure that stopped it.
ConfigFile readConfigFile(Platform& platform, const Bytes& path = kConfigFileName);

// DOOR.SYS as read, in one pass: the caller's name (field 10), and the rest of the
// caller for the list (fields 2, 10, 11, 12 and 17), or why the file ends before it.
struct DoorFile {
  Bytes name;
  std::optional<DoorCaller> caller;
  std::optional<Failure> callerFailure;  // where `caller` is missing
  FileId id;
};
// Throws the failure that stopped it before the name.
DoorFile readDoorFile(Platform& platform, const Bytes& path = kDoorFileName);

}  // namespace wirpel
