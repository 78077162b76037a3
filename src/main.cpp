#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "platform/platform.h"
#include "run/command_line.h"

namespace {

// Memory set aside with the program itself and handed out only once the heap has
// refused a request: what a run does after running out (unwinding, the console's
// line and the log line) is served from here, however little the heap still gives.
// Handed out from the front, never given back.
constexpr std::size_t kReserveBytes = 64 * 1024;
alignas(std::max_align_t) char reserve[kReserveBytes];
std::size_t reserveUsed = 0;
bool heapRefused = false;

void* fromReserve(std::size_t size) {
  constexpr std::size_t kAlign = alignof(std::max_align_t);
  size = std::max<std::size_t>(size, 1);  // two requests never share an address
  if (!heapRefused || size > kReserveBytes - reserveUsed) return nullptr;
  void* memory = reserve + reserveUsed;
  reserveUsed += std::min(kReserveBytes - reserveUsed, (size + kAlign - 1) / kAlign * kAlign);
  return memory;
}

bool inReserve(const void* memory) {
  const std::less_equal<const void*> notAfter;
  return notAfter(reserve, memory) && !notAfter(reserve + kReserveBytes, memory);
}

// So little memory that not even the platform could be made, or that the run ran
// out of the reserve too: said in fixed words. The board goes on with its next
// caller (0); a sysop's --check or --show says that it failed (1).
int sayOutOfMemory(int argc, char** argv, const char* when) {
  std::fputs("\r\nOut of memory (error 7) while ", stdout);
  std::fputs(when, stdout);
  std::fputs("\r\n", stdout);
  std::fflush(stdout);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--show", 6) == 0 || std::strcmp(argv[i], "--check") == 0) return 1;
  return 0;
}

// The heap's memory, asked again for as long as the new-handler the platform set
// (if any) makes more room; nullptr where it has none.
void* fromHeap(std::size_t size) {
  for (;;) {
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    const std::new_handler makeRoom = std::get_new_handler();
    if (!makeRoom) return nullptr;
    makeRoom();
  }
}

}  // namespace

// Every allocation of the program: the heap's, and once the heap has refused one
// (thrown as out of memory), the reserve's where the heap refuses again.
void* operator new(std::size_t size) {
  if (void* memory = fromHeap(size)) return memory;
  if (void* memory = fromReserve(size)) return memory;
  heapRefused = true;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// A refusal asked for without a throw is the caller's to meet: the reserve stays closed.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return fromHeap(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return fromHeap(size); }
void operator delete(void* memory) noexcept {
  if (!inReserve(memory)) std::free(memory);
}
void operator delete[](void* memory) noexcept { operator delete(memory); }
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }

int main(int argc, char** argv) {
  wirpel::startProcess();  // before anything else: a hang-up from now on costs no call
  try {
    // Made before anything is thrown: where the heap has no room even for the
    // platform, it may have had none for the runtime's memory for exceptions either.
    const auto platform = wirpel::makeSystemPlatform();
    if (!platform) return sayOutOfMemory(argc, argv, "starting");
    const int status = wirpel::runCommandLine(*platform, {argv, static_cast<std::size_t>(argc)});
    platform->console().drain();  // the locks are given back: the end of the output may take its time
    return status;
  } catch (...) {
    return sayOutOfMemory(argc, argv, "running");
  }
}
