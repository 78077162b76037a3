#pragma once

#include "platform/failure.h"
#include "platform/operation.h"

namespace wirpel {

// The one function of each platform that turns the system's error number, as the
// failing call left it, into the program's failure: its number, where it happened
// (`op` and the whole path `name`) and the system's own words for it.
#ifdef _WIN32
Failure failureFromWin32(unsigned long error, Op op, const Bytes& name);
#else
Failure failureFromErrno(int error, Op op, const Bytes& name);
#endif

}  // namespace wirpel
