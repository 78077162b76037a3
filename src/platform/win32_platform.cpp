#include "platform/win32_platform.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/operation.h"

namespace wirpel {
namespace {

// The one place where the system's error codes become the program's failures.
Failure failureFromWin32(DWORD error, Op op, const Bytes& name) {
  const std::string where = verb(op) + name;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return Failure(op == Op::ChangeDirectory ? failure::kPathNotFound : failure::kFileNotFound, where);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
      return Failure(failure::kPathNotFound, where);
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Failure(failure::kAccessError, where);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case WAIT_TIMEOUT:
      return Failure(failure::kPermissionDenied, where);
    case ERROR_TOO_MANY_OPEN_FILES:
      return Failure(failure::kTooManyFiles, where);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Failure(failure::kDiskFull, where);
    case ERROR_NOT_READY:
      return Failure(failure::kDiskNotReady, where);
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
      return Failure(failure::kDiskMediaError, where);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Failure(failure::kOutOfMemory, where);
    case ERROR_GEN_FAILURE:
      return Failure(failure::kDeviceIoError, where);
    default:
      return Failure(isDataTransfer(op) ? failure::kDeviceIoError : failure::kAccessError, where);
  }
}

[[noreturn]] void fail(Op op, const Bytes& name) { throw failureFromWin32(::GetLastError(), op, name); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The drive letter a path begins with ('D' for "d:\bulls"), or 0 where it names none.
char driveOf(const Bytes& path) {
  const char letter = path.empty() ? 0 : upper(path[0]);
  return path.size() >= 2 && path[1] == ':' && letter >= 'A' && letter <= 'Z' ? letter : 0;
}

Bytes parentOf(const Bytes& path) {
  const auto separator = path.find_last_of("\\/");
  if (separator == Bytes::npos) return driveOf(path) != 0 ? path.substr(0, 2) : Bytes(".");
  if (separator == 0 || (separator == 2 && driveOf(path) != 0)) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openHandle(const Bytes& name, DWORD access, DWORD disposition) {
  return ::CreateFileA(name.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Whether a handle may be used this way: a file on disk always, a character device
// (NUL) for writing only. A pipe never, so that no read or write waits for another
// program.
bool mayUse(HANDLE handle, bool forWriting) {
  const DWORD type = ::GetFileType(handle);
  return type == FILE_TYPE_DISK || (type == FILE_TYPE_CHAR && forWriting);
}

HANDLE openFile(const Bytes& name, Op op, DWORD access, DWORD disposition) {
  const HANDLE handle = openHandle(name, access, disposition);
  if (handle == INVALID_HANDLE_VALUE) fail(op, name);
  if (!mayUse(handle, (access & GENERIC_WRITE) != 0)) {
    ::CloseHandle(handle);
    throw Failure(failure::kAccessError, verb(op) + name);
  }
  return handle;
}

// Truncates a file to its first `size` bytes and leaves its position at that end.
bool cutAt(HANDLE handle, std::uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
}

// Reads at an offset; the handle's position is left where the read ended.
bool readFrom(HANDLE handle, std::uint64_t offset, char* into, std::size_t size, DWORD& got) {
  OVERLAPPED at {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  return ::ReadFile(handle, into, chunk, &got, &at) || ::GetLastError() == ERROR_HANDLE_EOF;
}

// What replacing a file takes: the scratch file beside it, and whether there is a
// file to replace, or a device written in place.
struct ReplacementPlan {
  Bytes target;
  Bytes scratch;
  bool inPlace = false;
};

bool isCharacterDevice(const Bytes& name) {
  const HANDLE probe = ::CreateFileA(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  const bool device = ::GetFileType(probe) == FILE_TYPE_CHAR;
  ::CloseHandle(probe);
  return device;
}

// Refuses to replace what the run could not have opened for writing: a read-only
// file or a directory.
ReplacementPlan planReplacement(const Bytes& name, Op op) {
  ReplacementPlan plan{name, name + ".tmp"};
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    plan.inPlace = isCharacterDevice(name);
    return plan;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
    throw Failure(failure::kAccessError, verb(op) + name);
  return plan;
}

// Makes the scratch file of a plan anew; one left by an earlier run is deleted first.
HANDLE createScratchFile(const ReplacementPlan& plan, Op op, const Bytes& name) {
  HANDLE handle = openHandle(plan.scratch, GENERIC_WRITE, CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS &&
      ::DeleteFileA(plan.scratch.c_str()))
    handle = openHandle(plan.scratch, GENERIC_WRITE, CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE) fail(op, name);
  return handle;
}

// How long a replacement waits for a file that another program holds open (a node
// showing the bulletin to its caller).
constexpr auto kReplaceWait = std::chrono::seconds(3);

// Puts `from` in place of `to` in one step, waiting while `to` is held open.
// Leaves the error in GetLastError on failure.
bool moveInPlace(const Bytes& from, const Bytes& to, DWORD flags) {
  const auto deadline = std::chrono::steady_clock::now() + kReplaceWait;
  for (;;) {
    if (::MoveFileExA(from.c_str(), to.c_str(), flags)) return true;
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        std::chrono::steady_clock::now() >= deadline) {
      ::SetLastError(error);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void removeQuietly(const Bytes& name) {
  const DWORD error = ::GetLastError();
  ::DeleteFileA(name.c_str());
  ::SetLastError(error);
}

Bytes currentDirectoryOrFail() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) fail(Op::CurrentDirectory, "");
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

// The environment entry in which a drive's current directory is kept ("=D:").
Bytes driveEntry(char drive) { return Bytes("=") + drive + ':'; }

}  // namespace

// The console.

Win32Console::Win32Console()
    : TerminalConsole(false, "\r\n"), output_(::GetStdHandle(STD_OUTPUT_HANDLE)), console_(false),
      sequences_(false) {
  DWORD mode = 0;
  console_ = ::GetConsoleMode(output_, &mode) != 0;
  mode_ = mode;
  sequences_ = console_ && ::SetConsoleMode(output_, mode | ENABLE_PROCESSED_OUTPUT |
                                                        ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  useSequences(sequences_);
}

Win32Console::~Win32Console() {
  flush();
  if (sequences_) ::SetConsoleMode(output_, mode_);
}

void Win32Console::send(std::string_view rest) {
  while (!rest.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 16));
    if (!::WriteFile(output_, rest.data(), chunk, &written, nullptr) || written == 0) break;
    rest.remove_prefix(written);
  }
}

void Win32Console::clear() {
  if (sequences_ || !console_) return TerminalConsole::clear();
  flush();
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!::GetConsoleScreenBufferInfo(output_, &screen)) return;
  const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  DWORD done = 0;
  ::FillConsoleOutputCharacterA(output_, ' ', cells, COORD{0, 0}, &done);
  ::FillConsoleOutputAttribute(output_, screen.wAttributes, cells, COORD{0, 0}, &done);
  ::SetConsoleCursorPosition(output_, COORD{0, 0});
}

void Win32Console::moveTo(int row, int column) {
  if (sequences_ || !console_) return TerminalConsole::moveTo(row, column);
  flush();
  ::SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1)});
}

void Win32Console::setColour(int foreground, int background) {
  if (sequences_ || !console_) return TerminalConsole::setColour(foreground, background);
  flush();
  ::SetConsoleTextAttribute(output_, static_cast<WORD>((foreground & 15) | (background & 7) << 4));
}

bool Win32Console::interactive() {
  DWORD mode = 0;
  return console_ && ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void Win32Console::waitForKey(int seconds) {
  flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) return;
  ::FlushConsoleInputBuffer(input);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::WaitForSingleObject(input, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0)
      return;
    INPUT_RECORD event;
    DWORD got = 0;
    if (!::ReadConsoleInputA(input, &event, 1, &got)) return;
    if (got == 1 && event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown) return;
  }
}

// The platform.

Win32Platform::Win32Platform() {
  // A drive without a disk is a failure of the call, not a question on the screen.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

Win32Platform::~Win32Platform() {
  for (const auto& [file, open] : files_) {
    ::CloseHandle(open.handle);
    if (!open.scratch.empty()) ::DeleteFileA(open.scratch.c_str());
  }
  unlockAll();
}

FileHandle Win32Platform::adopt(void* handle, const Bytes& name) {
  const FileHandle file = next_++;
  files_[file] = Open{handle, name, "", ""};
  return file;
}

Win32Platform::Open& Win32Platform::opened(FileHandle file) {
  static Open closed{INVALID_HANDLE_VALUE, "a file", "", ""};
  const auto found = files_.find(file);
  return found == files_.end() ? closed : found->second;
}

FileHandle Win32Platform::openRead(const Bytes& name) {
  return adopt(openFile(name, Op::Open, GENERIC_READ, OPEN_EXISTING), name);
}

FileHandle Win32Platform::create(const Bytes& name) {
  // Opened and emptied rather than made anew, so that the file keeps its attributes.
  const HANDLE handle = openFile(name, Op::Create, GENERIC_WRITE, OPEN_ALWAYS);
  if (::GetFileType(handle) == FILE_TYPE_DISK && !::SetEndOfFile(handle)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    throw failureFromWin32(error, Op::Create, name);
  }
  return adopt(handle, name);
}

FileHandle Win32Platform::openAppend(const Bytes& name) {
  const HANDLE handle = openFile(name, Op::Append, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  LARGE_INTEGER size {};
  if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
    const auto end = static_cast<std::uint64_t>(size.QuadPart);
    const std::uint64_t start = end > 128 ? end - 128 : 0;
    char tail[128];
    DWORD got = 0;
    const bool read = readFrom(handle, start, tail, static_cast<std::size_t>(end - start), got);
    const char* mark = std::find(tail, tail + got, '\x1a');
    if (!read || !cutAt(handle, mark != tail + got ? start + (mark - tail) : end)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(handle);
      throw failureFromWin32(error, Op::Append, name);
    }
  }
  return adopt(handle, name);
}

FileHandle Win32Platform::createReplacement(const Bytes& name) {
  const ReplacementPlan plan = planReplacement(name, Op::Replace);
  if (plan.inPlace) return create(plan.target);
  const FileHandle file = adopt(createScratchFile(plan, Op::Replace, name), name);
  files_[file].scratch = plan.scratch;
  files_[file].target = plan.target;
  return file;
}

void Win32Platform::commitReplacement(FileHandle replacement, bool replaceExisting) {
  const auto found = files_.find(replacement);
  if (found == files_.end()) return;
  if (found->second.scratch.empty()) return close(replacement);  // written in place
  const Open files = found->second;
  files_.erase(found);
  DWORD error = 0;
  if (!::FlushFileBuffers(files.handle)) error = ::GetLastError();
  if (!::CloseHandle(files.handle) && error == 0) error = ::GetLastError();
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
  if (error == 0 && !moveInPlace(files.scratch, files.target, flags)) error = ::GetLastError();
  if (error != 0) {
    ::DeleteFileA(files.scratch.c_str());
    throw failureFromWin32(error, Op::Replace, files.name);
  }
}

ScratchFile Win32Platform::createScratch(const Bytes& name) {
  const ReplacementPlan plan = planReplacement(name, Op::Replace);
  if (plan.inPlace) return ScratchFile{create(plan.target), plan.target, plan.target};
  return ScratchFile{adopt(createScratchFile(plan, Op::Replace, name), plan.scratch), plan.scratch,
                     plan.target};
}

void Win32Platform::putInPlace(const ScratchFile& scratch) {
  if (scratch.inPlace()) return;
  if (!moveInPlace(scratch.name, scratch.replaces, MOVEFILE_REPLACE_EXISTING)) {
    removeQuietly(scratch.name);
    fail(Op::Replace, scratch.replaces);
  }
}

std::size_t Win32Platform::read(FileHandle file, char* into, std::size_t size) {
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(opened(file).handle, into, chunk, &got, nullptr)) {
    const DWORD error = ::GetLastError();
    const Bytes name = opened(file).name;
    close(file);
    throw failureFromWin32(error, Op::Read, name);
  }
  return got;
}

std::size_t Win32Platform::readAt(FileHandle file, std::uint64_t offset, char* into,
                                  std::size_t size) {
  const Open& open = opened(file);
  LARGE_INTEGER position {};
  const LARGE_INTEGER here {};
  DWORD got = 0;
  if (!::SetFilePointerEx(open.handle, here, &position, FILE_CURRENT) ||
      !readFrom(open.handle, offset, into, size, got) ||
      !::SetFilePointerEx(open.handle, position, nullptr, FILE_BEGIN))
    fail(Op::Read, open.name);
  return got;
}

void Win32Platform::write(FileHandle file, std::string_view bytes) {
  const Open& open = opened(file);
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(open.handle, bytes.data(), chunk, &written, nullptr)) fail(Op::Write, open.name);
    if (written == 0) throw Failure(failure::kDiskFull, verb(Op::Write) + open.name);
    bytes.remove_prefix(written);
  }
}

void Win32Platform::close(FileHandle file) {
  const auto found = files_.find(file);
  if (found == files_.end()) return;
  const Open open = found->second;
  files_.erase(found);
  const bool closed = ::CloseHandle(open.handle) != 0;
  if (!open.scratch.empty()) {
    ::DeleteFileA(open.scratch.c_str());  // a replacement given up
    return;
  }
  if (!closed) fail(Op::Close, open.name);
}

void Win32Platform::remove(const Bytes& name) {
  if (!::DeleteFileA(name.c_str())) fail(Op::Remove, name);
}

bool Win32Platform::writable(const Bytes& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) == 0)
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
  if (isCharacterDevice(name)) return true;
  const DWORD parent = ::GetFileAttributesA(parentOf(name).c_str());
  return parent != INVALID_FILE_ATTRIBUTES && (parent & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Names are matched ignoring case by the system itself: a bare name has one variant
// at most, the name as it is stored.
std::vector<Bytes> Win32Platform::caseVariants(const Bytes& name) {
  if (name.empty() || name.find_first_of("*?\\/:") != Bytes::npos) return {};
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  ::FindClose(search);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return {found.cFileName};
}

Bytes Win32Platform::pathFrom(const Bytes& directory, const Bytes& path) {
  if (path.empty() || isSeparator(path[0]) || driveOf(path) != 0) return path;
  return directory + (!directory.empty() && isSeparator(directory.back()) ? "" : "\\") + path;
}

Bytes Win32Platform::currentDirectory() { return currentDirectoryOrFail(); }

void Win32Platform::changeDirectory(const Bytes& path) {
  if (path.empty()) throw Failure(failure::kPathNotFound, verb(Op::ChangeDirectory) + "''");
  const char drive = driveOf(path);
  if (drive == 0 || drive == driveOf(currentDirectoryOrFail())) {
    if (!::SetCurrentDirectoryA(path.c_str())) fail(Op::ChangeDirectory, path);
    return;
  }
  // Another drive: the path becomes that drive's current directory, as the command
  // interpreter keeps it; the default drive stays.
  std::string full(MAX_PATH, '\0');
  DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) fail(Op::ChangeDirectory, path);
  full.resize(length);
  if (full.size() > 3 && isSeparator(full.back())) full.pop_back();
  const DWORD attributes = ::GetFileAttributesA(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) fail(Op::ChangeDirectory, path);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    throw Failure(failure::kPathNotFound, verb(Op::ChangeDirectory) + path);
  ::SetEnvironmentVariableA(driveEntry(drive).c_str(), full.c_str());
}

void Win32Platform::selectDrive(const Bytes& driveCommand) {
  const char drive = driveCommand.size() == 2 ? driveOf(driveCommand) : 0;
  const std::string here = currentDirectoryOrFail();
  if (drive == 0 || drive == driveOf(here)) return;
  const std::string root = std::string(1, drive) + ":\\";
  const UINT type = ::GetDriveTypeA(root.c_str());
  if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) return;  // no such drive: nothing
  // This drive's directory is kept for the way back, as the command interpreter
  // keeps it; the other drive's own (its root when none was kept) becomes current.
  if (driveOf(here) != 0) ::SetEnvironmentVariableA(driveEntry(driveOf(here)).c_str(), here.c_str());
  const std::string command = std::string(1, drive) + ':';
  if (!::SetCurrentDirectoryA(command.c_str())) ::SetCurrentDirectoryA(root.c_str());
}

void Win32Platform::lockDirectoryOf(const Bytes& name, int waitSeconds) {
  lockDirectory(parentOf(name), waitSeconds);
}

void Win32Platform::lockDirectory(const Bytes& path, int waitSeconds) {
  // A directory cannot be locked itself: a mutex named after its volume and file
  // index (the same for every spelling of the path) stands for it.
  const HANDLE directory = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return;  // nothing there to share
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = ::GetFileInformationByHandle(directory, &info) != 0;
  ::CloseHandle(directory);
  if (!known) return;
  char key[64];
  std::snprintf(key, sizeof key, "wirpel-%08lx-%08lx%08lx", info.dwVolumeSerialNumber,
                info.nFileIndexHigh, info.nFileIndexLow);
  if (std::any_of(locks_.begin(), locks_.end(), [&](const Lock& held) { return held.key == key; })) return;
  // Nodes in other sessions (a board run as a service) share the global name; where
  // the run may not make one, the session's own.
  HANDLE mutex = ::CreateMutexA(nullptr, FALSE, (std::string("Global\\") + key).c_str());
  if (mutex == nullptr) mutex = ::CreateMutexA(nullptr, FALSE, key);
  if (mutex == nullptr) return;
  const DWORD waited = ::WaitForSingleObject(mutex, static_cast<DWORD>(waitSeconds) * 1000);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {  // an abandoned lock is free
    ::CloseHandle(mutex);
    throw failureFromWin32(WAIT_TIMEOUT, Op::Lock, path);
  }
  locks_.push_back(Lock{mutex, key});
}

void Win32Platform::unlockAll() {
  for (const Lock& held : locks_) {
    ::ReleaseMutex(held.mutex);
    ::CloseHandle(held.mutex);
  }
  locks_.clear();
}

LocalTime Win32Platform::now() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  return LocalTime{local.wYear,   local.wMonth,  local.wDay,
                   local.wHour,   local.wMinute, local.wSecond,
                   local.wMilliseconds / 10};
}

std::unique_ptr<Platform> makeSystemPlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace wirpel
