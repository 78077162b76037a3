#pragma once

#include <string>

namespace wirpel {

// What a platform was doing when the system refused, for the place a failure is
// reported at ("opening WIRPEL.DAT").
enum class Op { Open, Create, Append, Replace, Read, Write, Close, Remove, ChangeDirectory,
                CurrentDirectory, Lock, Clock };

inline std::string verb(Op op) {
  switch (op) {
    case Op::Open: return "opening ";
    case Op::Create: return "creating ";
    case Op::Append: return "opening for appending ";
    case Op::Replace: return "replacing ";
    case Op::Read: return "reading ";
    case Op::Write: return "writing ";
    case Op::Close: return "closing ";
    case Op::Remove: return "deleting ";
    case Op::ChangeDirectory: return "changing directory to ";
    case Op::CurrentDirectory: return "reading the current directory";
    case Op::Lock: return "locking ";
    case Op::Clock: return "reading the clock";
  }
  return "";
}

// Reading, writing and closing move data, and so does reading the clock: an unknown
// error there is a device error; anywhere else, a refusal of access.
inline bool isDataTransfer(Op op) {
  return op == Op::Read || op == Op::Write || op == Op::Close || op == Op::Clock;
}

}  // namespace wirpel
