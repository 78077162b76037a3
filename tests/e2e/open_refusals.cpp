// Preloaded into the program by open_refusals_test.cpp: refuses the opens of one
// file for a while, as a share does while the server breaks another machine's
// lease on it. $WIRPEL_REFUSE is "NAME ERRNO COUNT": the first COUNT openat calls
// of a file of that last name fail with ERRNO (COUNT -1: every one). Each openat of
// NAME adds a line to the file $WIRPEL_REFUSALS. With $WIRPEL_NO_LOCKS set, every
// record lock is refused with ENOLCK, as on a file system that has no locks.
// (No <fcntl.h>: its fortified openat would stand in the way of this one.)
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
long refused = 0;
}

extern "C" int openat(int directory, const char* path, int flags, ...) {
  using Open = int (*)(int, const char*, int, ...);
  static Open real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "openat"));
  va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = va_arg(arguments, unsigned);
  va_end(arguments);
  const char* rule = std::getenv("WIRPEL_REFUSE");
  char name[256];
  int error = 0;
  long count = 0;
  if (rule && std::sscanf(rule, "%255s %d %ld", name, &error, &count) == 3) {
    const char* last = std::strrchr(path, '/');
    if (std::strcmp(last ? last + 1 : path, name) == 0) {
      const char* log = std::getenv("WIRPEL_REFUSALS");
      FILE* out = log ? std::fopen(log, "a") : nullptr;
      if (out) {
        std::fputs("open\n", out);
        std::fclose(out);
      }
      if (count < 0 || refused < count) {
        ++refused;
        errno = error;
        return -1;
      }
    }
  }
  return real(directory, path, flags, mode);
}

// The record lock commands (F_SETLK, F_SETLKW, F_OFD_SETLK, F_OFD_SETLKW), as
// <fcntl.h> numbers them.
namespace {
bool refusedLock(int command) {
  return std::getenv("WIRPEL_NO_LOCKS") != nullptr && (command == 6 || command == 7 || command == 37 || command == 38);
}

template <const char* kName>
int forwardedFcntl(int descriptor, int command, void* argument) {
  using Fcntl = int (*)(int, int, ...);
  static Fcntl real = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, kName));
  if (refusedLock(command)) {
    errno = ENOLCK;
    return -1;
  }
  return real(descriptor, command, argument);
}

constexpr char kFcntl[] = "fcntl";
constexpr char kFcntl64[] = "fcntl64";
}  // namespace

extern "C" int fcntl(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return forwardedFcntl<kFcntl>(descriptor, command, argument);
}

extern "C" int fcntl64(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return forwardedFcntl<kFcntl64>(descriptor, command, argument);
}
