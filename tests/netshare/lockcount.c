// lockcount.so, preloaded into the (dynamically linked) program on the test
// machines, only counts: every request for a write record lock that does not wait
// (F_OFD_SETLK, F_SETLK) goes on unchanged, and those refused because another
// holder has the lock (EAGAIN, EACCES) are counted, with the time from the first
// refusal of a lock to its grant. At exit it adds one line to $LOCKCOUNT_LOG:
//   refused=R waits=W waited_ms=M gave_up=G
// (W locks needed more than one try; G is 1 when the run ended while refused).
// With $LOCKCOUNT_TRACE it also adds a line there for every openat that fails.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long refused, waits;
static double waited_ms;
static int pending;
static struct timespec first_refusal;

static double ms_since(const struct timespec *from) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (t.tv_sec - from->tv_sec) * 1e3 + (t.tv_nsec - from->tv_nsec) / 1e6;
}

int fcntl(int fd, int cmd, ...) {
  static int (*real)(int, int, ...);
  if (!real) real = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl");
  va_list ap;
  va_start(ap, cmd);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  int result = real(fd, cmd, arg);
  if ((cmd == F_OFD_SETLK || cmd == F_SETLK) && arg && ((struct flock *)arg)->l_type == F_WRLCK) {
    int error = errno;
    if (result == 0 && pending) {
      ++waits;
      waited_ms += ms_since(&first_refusal);
      pending = 0;
    } else if (result != 0 && (error == EAGAIN || error == EACCES)) {
      ++refused;
      if (!pending) clock_gettime(CLOCK_MONOTONIC, &first_refusal);
      pending = 1;
    }
    errno = error;
  }
  return result;
}

int openat(int dir, const char *name, int flags, ...) {
  static int (*real)(int, const char *, int, ...);
  if (!real) real = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
  va_list ap;
  va_start(ap, flags);
  unsigned mode = va_arg(ap, unsigned);
  va_end(ap);
  int result = real(dir, name, flags, mode);
  int error = errno;
  const char *path = getenv("LOCKCOUNT_TRACE");
  if (result < 0 && path) {
    FILE *log = fopen(path, "a");
    if (log) {
      struct timespec t;
      clock_gettime(CLOCK_REALTIME, &t);
      fprintf(log, "%lld.%03ld openat(%s) %s\n", (long long)t.tv_sec, t.tv_nsec / 1000000, name, strerror(error));
      fclose(log);
    }
  }
  errno = error;
  return result;
}

__attribute__((destructor)) static void report(void) {
  const char *path = getenv("LOCKCOUNT_LOG");
  FILE *log = path ? fopen(path, "a") : NULL;
  if (!log) return;
  if (pending) waited_ms += ms_since(&first_refusal);
  fprintf(log, "refused=%ld waits=%ld waited_ms=%.0f gave_up=%d\n", refused, waits + pending, waited_ms, pending);
  fclose(log);
}
