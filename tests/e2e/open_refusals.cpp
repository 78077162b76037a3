// Preloaded into the program by open_refusals_test.cpp: refuses the opens of one
// file for a while, as a share does while the server breaks another machine's
// lease on it. $WIRPEL_REFUSE is "NAME ERRNO COUNT": the first COUNT openat calls
// of a file of that last name fail with ERRNO (COUNT -1: every one). Each openat of
// NAME adds a line to the file $WIRPEL_REFUSALS.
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
