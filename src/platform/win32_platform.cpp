// The platform on Windows: files opened by their full paths, the run's own
// directory and drive never changed. A path on another drive without a backslash
// after its colon ("D:BULLS") is taken from that drive's own current directory, as
// the command interpreter keeps it.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/operation.h"
#include "platform/patience.h"
#include "platform/platform.h"
#include "platform/system_failure.h"
#include "platform/terminal.h"

namespace wirpel {
namespace {

// The program's number for the system's error code, met while doing `op`.
int failureNumberOf(DWORD error, Op op) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return op == Op::ChangeDirectory ? failure::kPathNotFound : failure::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
      return failure::kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return failure::kAccessError;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return failure::kPermissionDenied;
    case ERROR_TOO_MANY_OPEN_FILES:
      return failure::kTooManyFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return failure::kDiskFull;
    case ERROR_NOT_READY:
      return failure::kDiskNotReady;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
      return failure::kDiskMediaError;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return failure::kOutOfMemory;
    case ERROR_GEN_FAILURE:
      return failure::kDeviceIoError;
    default:
      return isDataTransfer(op) ? failure::kDeviceIoError : failure::kAccessError;
  }
}

// The system's own words for the error code, on one line ("Access is denied"); none
// for no error.
std::string systemText(DWORD error) {
  if (error == ERROR_SUCCESS) return "";
  char text[512];
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                        text[length - 1] == '.'))
    --length;
  if (length == 0) return "system error " + std::to_string(error);
  std::string line(text, length);
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return line;
}

}  // namespace

Failure failureFromWin32(unsigned long error, Op op, const Bytes& name) {
  return Failure(failureNumberOf(error, op), verb(op) + name, name, systemText(error));
}

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The drive letter a path begins with ('D' for "d:\bulls"), or 0 where it names none.
char driveOf(const Bytes& path) {
  const char letter = path.empty() ? 0 : upper(path[0]);
  return path.size() >= 2 && path[1] == ':' && letter >= 'A' && letter <= 'Z' ? letter : 0;
}

// The directory a path is in, as a path that names it ("." for a bare name).
Bytes directoryOf(const Bytes& path) {
  const auto separator = path.find_last_of("\\/");
  if (separator == Bytes::npos) return driveOf(path) != 0 ? path.substr(0, 2) : Bytes(".");
  if (separator == 0 || (separator == 2 && driveOf(path) != 0)) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

// The file's own name, the last part of a path ("WIRPEL.LCK" of "D:BULLS\\WIRPEL.LCK").
Bytes lastName(const Bytes& path) {
  const auto separator = path.find_last_of(driveOf(path) != 0 ? "\\/:" : "\\/");
  return separator == Bytes::npos ? path : path.substr(separator + 1);
}

// The full path the system makes of a path; the path itself where it makes none.
Bytes fullPathOf(const Bytes& path) {
  std::string full(MAX_PATH, '\0');
  DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  return full;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openHandle(const Bytes& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return ::CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

FileId idOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return FileId{};
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

// A file open for reading as `handle`.
class Win32ReadFile final : public ReadFile {
 public:
  Win32ReadFile(HANDLE handle, Bytes name) : handle_(handle), name_(std::move(name)), id_(idOf(handle)) {}
  ~Win32ReadFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  std::size_t read(char* into, std::size_t size) override {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(handle_, into, chunk, &got, nullptr)) {
      const Failure failure = failureFromWin32(::GetLastError(), Op::Read, name_);
      if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
      throw failure;
    }
    return got;
  }
  FileId identify() const override { return handle_ != INVALID_HANDLE_VALUE ? id_ : FileId{}; }
  void close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    if (!::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)))
      throw failureFromWin32(::GetLastError(), Op::Close, name_);
  }

 private:
  HANDLE handle_;
  Bytes name_;  // for the place a failure is reported at
  FileId id_;
};

// A replacement: the scratch file `scratch`, moved to `target`; or, without a
// scratch name, a device written in place. The object is made before the file it
// writes (`open`), holding everything its removal needs: a scratch file is removed
// without a byte more of memory.
class Win32Replacement final : public ReplacementFile {
 public:
  Win32Replacement(Bytes name, Bytes scratch, Bytes target)
      : name_(std::move(name)), scratch_(std::move(scratch)), target_(std::move(target)) {}
  ~Win32Replacement() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    discard();  // given up
  }
  // Opens `path` for writing as `disposition` says: the scratch file (once made, it
  // is this object's to remove) or the device. False where it cannot, with the
  // system's error to ask for.
  bool open(const Bytes& path, DWORD disposition) {
    handle_ = openHandle(path, GENERIC_WRITE, disposition);
    made_ = handle_ != INVALID_HANDLE_VALUE && !scratch_.empty();
    return handle_ != INVALID_HANDLE_VALUE;
  }
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!::WriteFile(handle_, bytes.data(), chunk, &written, nullptr))
        throw failureFromWin32(::GetLastError(), Op::Write, name_);
      if (written == 0) throw Failure(failure::kDiskFull, verb(Op::Write) + name_);
      bytes.remove_prefix(written);
    }
  }

 protected:
  bool finish(bool durable) override {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (scratch_.empty()) {
      if (!::CloseHandle(handle)) throw failureFromWin32(::GetLastError(), Op::Close, name_);
      return false;
    }
    DWORD error = 0;
    if (durable && !::FlushFileBuffers(handle)) error = ::GetLastError();
    if (!::CloseHandle(handle) && error == 0) error = ::GetLastError();
    if (error != 0) throw failureFromWin32(error, Op::Replace, fullPathOf(target_));
    return true;
  }
  // Where the target is held open by another program (a node showing the bulletin
  // to its caller), the system refuses for as long as it is.
  void renameIn(bool durable, bool replaceExisting) override {
    const DWORD flags = (durable ? MOVEFILE_WRITE_THROUGH : 0) | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    if (::MoveFileExA(scratch_.c_str(), target_.c_str(), flags)) {
      made_ = false;  // moved in: no scratch file left to remove
      return;
    }
    const DWORD error = ::GetLastError();
    const Failure failure = failureFromWin32(error, Op::Replace, fullPathOf(target_));
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) throw Refusal(Refusal::Kind::Moment, failure);
    throw failure;
  }
  // The durable rename is written through to the disk, its directory entry with it.
  void syncDirectory() override {}
  void discard() override {
    if (std::exchange(made_, false)) ::DeleteFileA(scratch_.c_str());
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool made_ = false;  // a scratch file this object made is there
  Bytes name_;     // for the place a failure is reported at
  Bytes scratch_;  // the new file, beside its target; empty for a device
  Bytes target_;   // the file it replaces
};

// A file open for appending as `file`, at `path`.
class Win32AppendFile final : public AppendFile {
 public:
  Win32AppendFile(HANDLE file, Bytes path) : file_(file), path_(std::move(path)) {}
  ~Win32AppendFile() override { ::CloseHandle(file_); }
  Status status() override { return Status{::GetFileType(file_) == FILE_TYPE_DISK, idOf(file_)}; }
  Written writeOnce(std::string_view bytes) override {
    DWORD written = 0;
    const bool wrote = ::WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (wrote && written == bytes.size()) return Written{bytes.size(), std::nullopt};
    const DWORD error = wrote ? ERROR_SUCCESS : ::GetLastError();
    // A write that falls short without an error is a full disk in the program's words.
    if (error == ERROR_SUCCESS) return Written{written, Failure(failure::kDiskFull, verb(Op::Write) + fullPathOf(path_))};
    return Written{written, failureFromWin32(error, Op::Write, fullPathOf(path_))};
  }
  // Through a handle of its own that may set the end of the file.
  void cutBack(std::size_t bytes) override {
    LARGE_INTEGER end {};
    const HANDLE cut = openHandle(path_, GENERIC_WRITE, OPEN_EXISTING);
    if (cut == INVALID_HANDLE_VALUE) return;
    if (::GetFileSizeEx(cut, &end) && end.QuadPart >= static_cast<LONGLONG>(bytes)) {
      LARGE_INTEGER start {};
      start.QuadPart = end.QuadPart - static_cast<LONGLONG>(bytes);
      if (::SetFilePointerEx(cut, start, nullptr, FILE_BEGIN)) ::SetEndOfFile(cut);
    }
    ::CloseHandle(cut);
  }

 private:
  HANDLE file_;
  Bytes path_;
};

// The console on standard output. In a console that takes ECMA-48 sequences it
// writes them as on a terminal; in one that does not, it clears, positions and
// colours through the console's own calls (which take the PC palette numbers as
// they are); off a console it writes the texts alone, a line each, ended CR LF.
class Win32Console : public TerminalConsole {
 public:
  Win32Console();
  ~Win32Console() override;
  void clear() override;
  void moveTo(int row, int column) override;
  void setColour(int foreground, int background) override;
  bool interactive() override;
  bool showsUtf8() override { return ::GetConsoleOutputCP() == CP_UTF8; }
  void waitForKey(int seconds) override;
  void waitForKeyOrEnd(int seconds);
  std::optional<Failure> outputFailure() override { return outputFailure_; }
  void outliveHangUp() override;
  // Nothing holds a hang-up back here: the console's closing ends the program until
  // outliveHangUp.
  void endOnHangUp() override {}
  void drain() override;

 private:
  void send(std::string_view bytes) override;
  void sendError(std::string_view bytes) override { sendTo(::GetStdHandle(STD_ERROR_HANDLE), bytes); }
  // Writes all of `bytes`: 0, or the error that stopped it (what is left is dropped).
  static DWORD sendTo(HANDLE handle, std::string_view bytes);
  std::optional<Failure> outputFailure_;
  HANDLE output_;          // the standard output handle
  bool console_;           // standard output is a console
  bool sequences_;         // and it takes ECMA-48 sequences
  DWORD mode_ = 0;         // its mode before the run
};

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

DWORD Win32Console::sendTo(HANDLE handle, std::string_view rest) {
  while (!rest.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 16));
    if (!::WriteFile(handle, rest.data(), chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_DISK_FULL;
    rest.remove_prefix(written);
  }
  return 0;
}

// A caller who hung up, or a console or reader that has gone, once the run
// outlives them: no key wait follows.
volatile LONG hungUp = 0;

void Win32Console::send(std::string_view bytes) {
  const DWORD error = sendTo(output_, bytes);
  if (error != 0 && !outputFailure_) outputFailure_ = failureFromWin32(error, Op::Write, "standard output");
  if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) hungUp = 1;
}

// The console window closing, the user logging off: the run goes on to its end
// (the system ends it after its own grace time at the latest).
BOOL WINAPI outliveClose(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
  hungUp = 1;
  ::Sleep(INFINITE);  // the process ends when the run does
  return TRUE;
}

void Win32Console::outliveHangUp() { ::SetConsoleCtrlHandler(outliveClose, TRUE); }

// A pipe's FlushFileBuffers returns once its reader has taken everything, which a
// stalled reader may never do: it is waited for a few seconds at most, on a thread
// of its own that the program's end stops. A console or a file has nothing to wait for.
DWORD WINAPI flushOutput(void* output) {
  ::FlushFileBuffers(output);
  return 0;
}

void Win32Console::drain() {
  flush();
  if (console_ || output_ == nullptr || output_ == INVALID_HANDLE_VALUE || ::GetFileType(output_) != FILE_TYPE_PIPE)
    return;
  const HANDLE flushing = ::CreateThread(nullptr, 64 * 1024, flushOutput, output_, 0, nullptr);
  if (flushing == nullptr) return;
  ::WaitForSingleObject(flushing, 3000);
  ::CloseHandle(flushing);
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

// Ctrl-C, Ctrl-Break and the console closing end a key wait as a key would: the
// run then ends as every run does, with 0.
HANDLE keyWaitEnded = nullptr;
BOOL WINAPI endKeyWait(DWORD) {
  ::SetEvent(keyWaitEnded);
  return TRUE;
}

void Win32Console::waitForKey(int seconds) {
  flush();
  if (hungUp) return;  // nobody is there to press a key
  keyWaitEnded = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (keyWaitEnded == nullptr) return;
  ::SetConsoleCtrlHandler(endKeyWait, TRUE);
  waitForKeyOrEnd(seconds);
  ::SetConsoleCtrlHandler(endKeyWait, FALSE);
  ::CloseHandle(std::exchange(keyWaitEnded, nullptr));
}

void Win32Console::waitForKeyOrEnd(int seconds) {
  if (::WaitForSingleObject(keyWaitEnded, 250) == WAIT_OBJECT_0) return;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) return;
  ::FlushConsoleInputBuffer(input);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const HANDLE either[] = {input, keyWaitEnded};
    if (left.count() <= 0 ||
        ::WaitForMultipleObjects(2, either, FALSE, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0)
      return;
    INPUT_RECORD event;
    DWORD got = 0;
    if (!::ReadConsoleInputA(input, &event, 1, &got)) return;
    if (got == 1 && event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown) return;
  }
}

// The platform on Windows. Each drive keeps its own current directory, as the
// command interpreter keeps them (the "=D:" entries of the environment).
class Win32Platform final : public Platform {
 public:
  Win32Platform() {
    // A drive without a disk is a failure of the call, not a question on the screen.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  }
  ~Win32Platform() override { unlockAll(); }
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  std::unique_ptr<ReadFile> openReadOnce(const Bytes& path) override;
  Status statusOf(const Bytes& path) override;
  // The system follows links itself: statusOf never says Link.
  std::uint32_t runUser() override { return 0; }
  bool fixedByFlag(const Bytes&) override { return false; }
  // What the run saw is not kept here: every file is asked.
  Identified identify(const Bytes& path, Asking asking) override {
    if (const std::optional<FileId> open = heldIdentity(path)) return {.id = *open, .held = true};
    return asking == Asking::Afresh ? identifyAndHold(path) : Identified{};
  }
  std::vector<HeldLock> heldLocks() override;
  Bytes wholePath(const Bytes& path) override {
    const DWORD error = ::GetLastError();
    Bytes whole = fullPathOf(path);
    ::SetLastError(error);
    return whole;
  }
  std::unique_ptr<ReplacementFile> makeScratch(const ReplaceTarget& target) override;
  bool remove(const Bytes& path, bool ifThere) override;
  std::vector<Variant> caseVariants(const Bytes& directory, const Bytes& name) override;
  Bytes pathFrom(const Bytes& directory, const Bytes& path) override {
    // "D:BULLS" is taken from drive D's own current directory.
    if (driveOf(path) != 0 && (path.size() == 2 || !isSeparator(path[2]))) return fullPathOf(path);
    if (path.empty() || isSeparator(path[0]) || driveOf(path) != 0) return path;
    return fileIn(directory, path);
  }
  Bytes fileIn(const Bytes& directory, const Bytes& name) override {
    if (directory.empty() || directory == ".") return name;
    const bool ends = isSeparator(directory.back()) || (directory.size() == 2 && driveOf(directory) != 0);
    return directory + (ends ? "" : "\\") + name;
  }
  Bytes currentDirectory() override;
  void findDirectory(const Bytes& path) override;
  LockOpening openLockFile(const Bytes& path, bool toTake) override;
  void holdLock(LockOpening opening, bool lockless) override;
  // Windows sends LockFileEx on a share to the server, always.
  LockReach lockReach(const Bytes&) override { return {}; }
  void unlockAll() override;
  LocalTime now() override;
  std::optional<LocalTime> lastWritten(const Bytes& path) override;
  Room roomIn(const Bytes& directory) override;
  // Windows sets no limit a sysop meets on the files a process holds open.
  std::optional<int> descriptorsLeft() override { return std::nullopt; }
  std::unique_ptr<AppendFile> openToAppend(const Bytes& path) override;
  std::optional<Failure> writeAccess(const Bytes& path, bool inDirectory, Op op, const Bytes& name) override;
  Bytes lastPart(const Bytes& path) override { return lastName(path); }
  Bytes directoryPart(const Bytes& path) override { return directoryOf(path); }
  Console& console() override { return console_; }
  const Conventions& conventions() const override {
    static constexpr Conventions kWindows{true, "WIRPEL.DOC beside wirpel.exe", "attrib -r ", "\r\n"};
    return kWindows;
  }

 private:
  std::optional<Failure> directoryTakesFiles(const Bytes& path, Op op, const Bytes& name);
  // The identity of the file `path` names where the run holds it open already under
  // that name (a lock file of a directory it holds); opens none of them anew.
  std::optional<FileId> heldIdentity(const Bytes& path);
  Identified identifyAndHold(const Bytes& path);
  // A lock held until unlockAll, open, with its lock file's whole path and whether
  // the file system has no locks.
  struct Held {
    std::unique_ptr<LockFile> file;
    Bytes lockFile;
    bool lockless = false;
  };
  std::vector<Held> locks_;
  Win32Console console_;
};

std::unique_ptr<ReadFile> Win32Platform::openReadOnce(const Bytes& path) {
  const Bytes name = wholePath(path);
  const HANDLE handle = openHandle(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) throw failureFromWin32(::GetLastError(), Op::Open, name);
  // A file on disk only: never a pipe or a device, so that no read waits.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    throw Failure(failure::kAccessError, verb(Op::Open) + name);
  }
  return std::make_unique<Win32ReadFile>(handle, name);
}

Platform::Status Win32Platform::statusOf(const Bytes& path) {
  using Kind = Status::Kind;
  Status status;
  status.mode = 0666;
  status.fixed = false;  // no such marks here
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // NUL and the other devices have no attributes where there is no such file.
    const HANDLE probe = openHandle(path, 0, OPEN_EXISTING);
    if (probe == INVALID_HANDLE_VALUE) return status;
    status.kind = ::GetFileType(probe) == FILE_TYPE_CHAR ? Kind::Device : Kind::Other;
    ::CloseHandle(probe);
    return status;
  }
  // Through a link: the file the system opens by that name.
  status.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Directory
                : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? Kind::Other
                                                             : Kind::Regular;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) status.mode = 0444;
  const HANDLE probe = openHandle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (probe != INVALID_HANDLE_VALUE) {
    status.id = idOf(probe);
    if (::GetFileType(probe) == FILE_TYPE_CHAR) status.kind = Kind::Device;
    ::CloseHandle(probe);
  }
  return status;
}

// A handle that may neither read nor write changes no lock another handle holds;
// all the same, the lock file of a directory the run holds is not opened again.
std::optional<FileId> Win32Platform::heldIdentity(const Bytes& path) {
  const Bytes name = lastName(path);
  const Bytes lockName = kLockFileName;
  const bool lockFile = name.size() == lockName.size() &&
                        std::equal(name.begin(), name.end(), lockName.begin(),
                                   [](char a, char b) { return upper(a) == upper(b); });
  if (!lockFile) return std::nullopt;
  const HANDLE place = openHandle(directoryOf(path), 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  const FileId directory = place == INVALID_HANDLE_VALUE ? FileId{} : idOf(place);
  if (place != INVALID_HANDLE_VALUE) ::CloseHandle(place);
  const auto lock = std::find_if(locks_.begin(), locks_.end(),
                                 [&](const Held& held) { return directory.known && held.file->lockedDirectory() == directory; });
  if (lock == locks_.end()) return std::nullopt;
  return lock->file->identify();
}

std::vector<Platform::HeldLock> Win32Platform::heldLocks() {
  std::vector<HeldLock> ids;
  for (const Held& lock : locks_) ids.push_back({lock.file->identify(), lock.lockFile, lock.lockless});
  return ids;
}

namespace {

// A file the run holds open while it identifies others.
class Win32Hold final : public Platform::Hold {
 public:
  explicit Win32Hold(HANDLE handle) : handle_(handle) {}
  ~Win32Hold() override { ::CloseHandle(handle_); }
  Win32Hold(const Win32Hold&) = delete;
  Win32Hold& operator=(const Win32Hold&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace

Platform::Identified Win32Platform::identifyAndHold(const Bytes& path) {
  const HANDLE probe = openHandle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (probe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_TOO_MANY_OPEN_FILES)
    return {.failure = failureFromWin32(ERROR_TOO_MANY_OPEN_FILES, Op::Open, fullPathOf(path))};
  if (probe == INVALID_HANDLE_VALUE) return {};
  return {.id = idOf(probe), .hold = std::make_unique<Win32Hold>(probe)};
}

// Where a file may be made beside `path`: its directory there, on a volume that
// can be written.
std::optional<Failure> Win32Platform::directoryTakesFiles(const Bytes& path, Op op, const Bytes& name) {
  const Bytes directory = directoryOf(path);
  const DWORD attributes = ::GetFileAttributesA(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failureFromWin32(::GetLastError(), op, name);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Failure(failure::kPathNotFound, verb(op) + name);
  // A drive that cannot be written (a CD, a share or a volume mounted read-only).
  char root[MAX_PATH];
  DWORD flags = 0;
  if (::GetVolumePathNameA(fullPathOf(directory).c_str(), root, sizeof root) &&
      ::GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME) != 0)
    return failureFromWin32(ERROR_WRITE_PROTECT, op, name);
  return std::nullopt;
}

std::unique_ptr<ReplacementFile> Win32Platform::makeScratch(const ReplaceTarget& target) {
  if (const std::optional<Failure> refused = target.refusal()) throw *refused;
  const Bytes name = wholePath(target.path);
  if (target.inPlace()) {
    auto device = std::make_unique<Win32Replacement>(name, "", "");
    if (!device->open(target.file, OPEN_EXISTING)) throw failureFromWin32(::GetLastError(), Op::Replace, name);
    return device;
  }
  // Made anew.
  auto file = std::make_unique<Win32Replacement>(wholePath(target.scratch), target.scratch, target.file);
  if (!file->open(target.scratch, CREATE_NEW)) {
    const DWORD error = ::GetLastError();
    const Failure failure = failureFromWin32(error, Op::Replace, name);
    if (error == ERROR_FILE_EXISTS) throw Refusal(Refusal::Kind::Taken, failure);
    throw failure;
  }
  return file;
}

bool Win32Platform::remove(const Bytes& path, bool ifThere) {
  if (::DeleteFileA(path.c_str())) return true;
  const DWORD error = ::GetLastError();
  if (ifThere && error == ERROR_FILE_NOT_FOUND) return false;
  throw failureFromWin32(error, Op::Remove, wholePath(path));
}

// Names are matched ignoring case by the system itself: a bare name has one variant
// at most, the name as it is stored.
std::vector<Platform::Variant> Win32Platform::caseVariants(const Bytes& directory, const Bytes& name) {
  if (name.empty() || name.find_first_of("*?\\/:") != Bytes::npos) return {};
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA(fileIn(directory, name).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  ::FindClose(search);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  const std::int64_t modified = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime);
  return {Variant{found.cFileName, modified}};
}

Bytes Win32Platform::currentDirectory() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) throw failureFromWin32(::GetLastError(), Op::CurrentDirectory, "");
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

void Win32Platform::findDirectory(const Bytes& path) {
  if (path.empty()) throw Failure(failure::kPathNotFound, verb(Op::ChangeDirectory) + "''");
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw failureFromWin32(::GetLastError(), Op::ChangeDirectory, wholePath(path));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    throw Failure(failure::kPathNotFound, verb(Op::ChangeDirectory) + wholePath(path));
}

namespace {

// The lock file of a directory, opened for reading and writing (made when missing,
// never through a link: a name that is there but opens no file is not made anew),
// or INVALID_HANDLE_VALUE; `unusable` tells a lock file that is there but cannot be
// used from one that is missing and cannot be made.
HANDLE openLockHandle(const Bytes& path, DWORD disposition, bool& unusable) {
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  unusable = false;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    unusable = true;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = openHandle(path, kAccess, OPEN_EXISTING, kFlags);
  if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND && disposition == OPEN_ALWAYS) {
    file = openHandle(path, kAccess, CREATE_NEW, kFlags);
    // Made by another node just now, or a link to nothing, which is never followed.
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) {
      file = openHandle(path, kAccess, OPEN_EXISTING, kFlags);
      if (file == INVALID_HANDLE_VALUE) {
        unusable = true;
        return file;
      }
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    unusable = attributes != INVALID_FILE_ATTRIBUTES;  // there, but not to be opened for writing
    ::SetLastError(error);
    return file;
  }
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    unusable = true;
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

void letGo(HANDLE file) {
  OVERLAPPED from {};
  ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &from);
  ::CloseHandle(file);
}

// A lock file, let go and closed with the object unless the run keeps it.
class Win32LockFile final : public Platform::LockFile {
 public:
  Win32LockFile(HANDLE file, FileId id, FileId directory) : file_(file), id_(id), directory_(directory) {}
  ~Win32LockFile() override {
    if (file_ != INVALID_HANDLE_VALUE) letGo(file_);
  }
  // A lock of the whole file the file's server keeps, for every machine that shares it.
  Platform::LockTry tryLock() override {
    OVERLAPPED from {};
    if (::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from))
      return Platform::LockTry::Taken;
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return Platform::LockTry::NoLocks;
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Platform::LockTry::Held;
    return Platform::LockTry::Unusable;
  }
  FileId identify() const override { return id_; }
  FileId lockedDirectory() const override { return directory_; }

 private:
  HANDLE file_;
  FileId id_;
  FileId directory_;
};

}  // namespace

Platform::LockOpening Win32Platform::openLockFile(const Bytes& path, bool toTake) {
  using State = LockOpening::State;
  LockOpening opening;
  opening.directory = wholePath(path);
  opening.lockFile = fullPathOf(fileIn(path, kLockFileName));
  // Too many files open is the system's want, never a fact about the directory or
  // its lock file.
  auto failed = [&] {
    opening.state = State::Failed;
    opening.failure = failureFromWin32(ERROR_TOO_MANY_OPEN_FILES, Op::Lock, opening.lockFile);
    return std::move(opening);
  };
  FileId directory;
  if (toTake) {
    // A directory the run holds already, under this name or another: its lock file
    // is not opened again.
    const HANDLE place = openHandle(path.empty() ? Bytes(".") : path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (place == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_TOO_MANY_OPEN_FILES) return failed();
    if (place == INVALID_HANDLE_VALUE) {  // nothing there to share
      opening.state = State::NoDirectory;
      return opening;
    }
    directory = idOf(place);
    ::CloseHandle(place);
    if (directory.known &&
        std::any_of(locks_.begin(), locks_.end(), [&](const Held& held) { return held.file->lockedDirectory() == directory; })) {
      opening.state = State::HeldAlready;
      return opening;
    }
  }
  bool refused = false;
  const HANDLE file = openLockHandle(fileIn(path, kLockFileName), toTake ? OPEN_ALWAYS : OPEN_EXISTING, refused);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_TOO_MANY_OPEN_FILES) return failed();
    opening.state = refused ? State::Unusable
                    : toTake || error == ERROR_FILE_NOT_FOUND ? State::Missing  // none, and none to be made here
                                                              : State::Unusable;
    return opening;
  }
  const FileId id = idOf(file);
  if (toTake && (!id.known || std::any_of(locks_.begin(), locks_.end(), [&](const Held& held) { return held.file->identify() == id; }))) {
    ::CloseHandle(file);  // under another name, or nothing to tell it by
    opening.state = State::HeldAlready;
    return opening;
  }
  opening.state = State::Opened;
  opening.file = std::make_unique<Win32LockFile>(file, id, directory);
  return opening;
}

void Win32Platform::holdLock(LockOpening opening, bool lockless) {
  locks_.push_back(Held{std::move(opening.file), opening.lockFile, lockless});
}

void Win32Platform::unlockAll() {
  locks_.clear();  // each let go and closed
}

LocalTime Win32Platform::now() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  // UTC as the same kind of time: the difference is the zone's offset now.
  SYSTEMTIME universal;
  ::GetSystemTime(&universal);
  FILETIME localFile, universalFile;
  ::SystemTimeToFileTime(&local, &localFile);
  ::SystemTimeToFileTime(&universal, &universalFile);
  auto ticks = [](const FILETIME& time) {
    return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  };
  const long long minutes = std::llround(static_cast<double>(ticks(localFile) - ticks(universalFile)) / 600'000'000.0);
  return LocalTime{local.wYear,   local.wMonth,  local.wDay,
                   local.wHour,   local.wMinute, local.wSecond,
                   local.wMilliseconds / 10, static_cast<int>(minutes)};
}

Platform::Room Win32Platform::roomIn(const Bytes& directory) {
  Room room;
  Bytes asked = directory.empty() ? Bytes(".") : directory;
  if (asked.back() != '\\' && asked.back() != '/') asked += '\\';
  ULARGE_INTEGER available;
  if (::GetDiskFreeSpaceExA(asked.c_str(), &available, nullptr, nullptr)) room.freeBytes = available.QuadPart;
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (::GetDiskFreeSpaceA(asked.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
      sectorsPerCluster * bytesPerSector > 0)
    room.blockSize = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
  return room;  // no file-size limit
}

std::optional<LocalTime> Win32Platform::lastWritten(const Bytes& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::nullopt;
  // The zone's rules for that moment give its local time; the difference is its offset.
  SYSTEMTIME universal, local;
  FILETIME localFile;
  if (!::FileTimeToSystemTime(&data.ftLastWriteTime, &universal) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) || !::SystemTimeToFileTime(&local, &localFile))
    return std::nullopt;
  auto ticks = [](const FILETIME& time) {
    return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  };
  const long long minutes =
      std::llround(static_cast<double>(ticks(localFile) - ticks(data.ftLastWriteTime)) / 600'000'000.0);
  return LocalTime{local.wYear,   local.wMonth,  local.wDay,
                   local.wHour,   local.wMinute, local.wSecond,
                   local.wMilliseconds / 10, static_cast<int>(minutes)};
}

std::unique_ptr<AppendFile> Win32Platform::openToAppend(const Bytes& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw failureFromWin32(::GetLastError(), Op::Append, fullPathOf(path));
  return std::make_unique<Win32AppendFile>(file, path);
}

std::optional<Failure> Win32Platform::writeAccess(const Bytes& path, bool inDirectory, Op op, const Bytes& name) {
  if (inDirectory) return directoryTakesFiles(path, op, name);
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return directoryTakesFiles(path, op, name);  // made there
    return failureFromWin32(error, op, name);
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return failureFromWin32(ERROR_ACCESS_DENIED, op, name);
  return directoryTakesFiles(path, op, name);  // a read-only volume refuses its files too
}

}  // namespace

// A standard handle that is missing stays so: no file the program opens takes its
// place, and writing to it fails. A console's closing is taken in hand by the run.
void startProcess() {}

std::unique_ptr<Platform> makeSystemPlatform() { return std::unique_ptr<Platform>(new (std::nothrow) Win32Platform); }

}  // namespace wirpel
