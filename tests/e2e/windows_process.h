#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "e2e/disk.h"

namespace wirpel::testing {

// Starts `commandLine` (through `application`, or found by the system where it is
// null) in `directory` with its console on NUL, and waits at most 90 seconds: its
// exit status, or -1 when it hangs or cannot be started.
inline int runAndWait(const char* application, std::string commandLine, const fs::path& directory) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul = ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  const std::string where = directory.string();
  const bool started = ::CreateProcessA(application, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        where.c_str(), &startup, &process);
  ::CloseHandle(nul);
  if (!started) return -1;
  DWORD status = 0;
  const bool ended = ::WaitForSingleObject(process.hProcess, 90'000) == WAIT_OBJECT_0 &&
                     ::GetExitCodeProcess(process.hProcess, &status);
  if (!ended) ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return ended ? static_cast<int>(status) : -1;
}

// A name no other test of this process, nor another process, uses at once.
inline std::string uniqueName(const std::string& prefix) {
  static std::atomic<int> count{0};
  return prefix + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count);
}

}  // namespace wirpel::testing
