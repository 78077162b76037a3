// The test machines' small helpers, one static program (busybox has none of them):
//   wt now                            the real-time clock in milliseconds
//   wt mount SOURCE TARGET TYPE OPTS  mount(2) with the option string handed to the
//                                     kernel as it is (busybox mount takes "nfs*" for
//                                     NFS 2 or 3)
//   wt hold FILE SECONDS MARKER       takes an open-file lock (F_OFD_SETLKW) on the
//                                     whole of FILE, as a run on another machine
//                                     holds WIRPEL.LCK, makes the local file MARKER
//                                     once it holds it, keeps it SECONDS, lets go
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <time.h>
#include <unistd.h>

static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static int hold(const char *file, int seconds, const char *marker) {
  int fd = open(file, O_RDWR);
  if (fd < 0) {
    fprintf(stderr, "wt hold: open %s: %s\n", file, strerror(errno));
    return 1;
  }
  struct flock whole = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  long long asked = now_ms();
  while (fcntl(fd, F_OFD_SETLKW, &whole) != 0) {
    if (errno == EINTR) continue;
    fprintf(stderr, "wt hold: F_OFD_SETLKW %s: %s\n", file, strerror(errno));
    return 1;
  }
  printf("held from %lld (asked at %lld)\n", now_ms(), asked);
  fflush(stdout);
  int made = open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (made >= 0) close(made);
  sleep((unsigned)seconds);
  close(fd);
  printf("let go at %lld\n", now_ms());
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "now") == 0) {
    printf("%lld\n", now_ms());
    return 0;
  }
  if (argc == 6 && strcmp(argv[1], "mount") == 0) {
    if (mount(argv[2], argv[3], argv[4], 0, argv[5]) == 0) return 0;
    fprintf(stderr, "wt mount %s on %s (%s, %s): %s\n", argv[2], argv[3], argv[4], argv[5], strerror(errno));
    return 1;
  }
  if (argc == 5 && strcmp(argv[1], "hold") == 0) return hold(argv[2], atoi(argv[3]), argv[4]);
  fprintf(stderr, "usage: wt now | wt mount SOURCE TARGET TYPE OPTIONS | wt hold FILE SECONDS MARKER\n");
  return 2;
}
