// Preloaded into the program by memory_test.cpp: every allocation of the
// process goes through here (the C library's, the C++ runtime's and the program's,
// which all come down to these calls). $WIRPEL_FAIL_ALLOCATION is N: the N-th
// allocation and every one after it fail as a heap that has run out fails (null,
// errno ENOMEM); unset or 0, none fails. At its end the process writes how many
// allocations it asked for to the file $WIRPEL_ALLOCATIONS.
// The C library's own entry points do the work, so nothing here allocates.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* old, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

long asked = 0;
long failFrom = -1;  // not read yet

// Counts one allocation; true where it is to fail.
bool refuse() {
  if (failFrom < 0) {
    const char* from = std::getenv("WIRPEL_FAIL_ALLOCATION");
    failFrom = from ? std::strtol(from, nullptr, 10) : 0;
  }
  ++asked;
  if (failFrom == 0 || asked < failFrom) return false;
  errno = ENOMEM;
  return true;
}

__attribute__((destructor)) void tellCount() {
  const char* path = std::getenv("WIRPEL_ALLOCATIONS");
  if (!path) return;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%ld\n", asked);
  const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return;
  (void)!::write(file, text, static_cast<std::size_t>(length));
  ::close(file);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return refuse() ? nullptr : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) { return refuse() ? nullptr : __libc_calloc(count, size); }
void* realloc(void* old, std::size_t size) { return refuse() ? nullptr : __libc_realloc(old, size); }
void* memalign(std::size_t alignment, std::size_t size) {
  return refuse() ? nullptr : __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  void* memory = memalign(alignment, size);
  if (!memory) return ENOMEM;
  *result = memory;
  return 0;
}
void* valloc(std::size_t size) { return memalign(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), size); }
void* pvalloc(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return memalign(page, (size + page - 1) / page * page);
}

}  // extern "C"
