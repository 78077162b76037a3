// The platform on Linux: files opened by name from directory handles (openat), the
// run's own directory never changed.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <malloc.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "platform/mount_table.h"
#include "platform/operation.h"
#include "platform/patience.h"
#include "platform/platform.h"
#include "platform/system_failure.h"
#include "platform/terminal.h"

namespace wirpel {
namespace {

// The program's number for the system's error number, met while doing `op`.
int failureNumberOf(int error, Op op) {
  switch (error) {
    case ENOENT:
      return op == Op::ChangeDirectory || op == Op::CurrentDirectory ? failure::kPathNotFound : failure::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return failure::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENXIO:  // a FIFO nobody reads, a socket
      return failure::kAccessError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return failure::kDiskFull;
    case EMFILE:
    case ENFILE:
      return failure::kTooManyFiles;
    case EROFS:
    case ETXTBSY:
    case EWOULDBLOCK:
      return failure::kPermissionDenied;
    case EIO:
      return failure::kDeviceIoError;
    case ENOMEDIUM:
      return failure::kDiskNotReady;
    case ENOMEM:
      return failure::kOutOfMemory;
    default:
      return isDataTransfer(op) ? failure::kDeviceIoError : failure::kAccessError;
  }
}

}  // namespace

Failure failureFromErrno(int error, Op op, const Bytes& name) {
  return Failure(failureNumberOf(error, op), verb(op) + name, name, error != 0 ? std::strerror(error) : "");
}

namespace {

// A directory on the path that could not be opened: a missing one is "Path not
// found", not "File not found", in the system's own words all the same.
Failure directoryFailure(int error, Op op, const Bytes& name) {
  const int number = error == ENOENT ? failure::kPathNotFound : failureNumberOf(error, op);
  return Failure(number, verb(op) + name, name, std::strerror(error));
}

// Whether an open failed because the process or the system has too many files open.
bool outOfFiles(int error) { return error == EMFILE || error == ENFILE; }

// A path as the directory it is in and its last name ("." for a bare name).
struct Split {
  Bytes directory;
  Bytes name;
};
Split split(const Bytes& path) {
  const auto slash = path.rfind('/');
  if (slash == Bytes::npos) return {".", path};
  return {slash == 0 ? Bytes("/") : path.substr(0, slash), path.substr(slash + 1)};
}

bool sameIgnoringCase(const char* a, const Bytes& b) {
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return a[i] == '\0' && i == b.size();
}

// The files of a directory whose names match a bare name ignoring ASCII case, sorted.
// `readBefore`: its descriptor has been read through already (one just opened is
// at its start).
std::vector<Bytes> caseVariantsIn(int directory, const Bytes& name, bool readBefore) {
  std::vector<Bytes> found;
  // The entries straight from the system, without the status call of a directory
  // stream: a board directory takes one read and the read that ends it. The
  // directory's own descriptor is read from its start (the run only ever names
  // files relative to it, which its position does not touch).
  if (readBefore && ::lseek(directory, 0, SEEK_SET) != 0) return found;
  alignas(dirent64) char entries[16 * 1024];
  ssize_t got;
  while ((got = ::getdents64(directory, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      if (entry->d_type != DT_DIR && sameIgnoringCase(entry->d_name, name)) found.emplace_back(entry->d_name);
      at += entry->d_reclen;
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

int openAt(int directory, const Bytes& name, int flags, mode_t mode = 0666) {
  int descriptor;
  do {
    descriptor = ::openat(directory, name.c_str(), flags | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// A network file system: there another machine's hold on a file (an SMB lease
// being broken) can refuse an open for a moment with EACCES.
bool onNetworkFileSystem(int directory) {
  struct statfs info {};
  if (::fstatfs(directory, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB 2 and 3
    case 0x517B:      // SMB 1
      return true;
    default:
      return false;
  }
}

// Whether an open refused with `error` was refused for a moment only: a file on a
// share that another machine is reading is refused while the server breaks that
// machine's lease (EINVAL or EBUSY, or EACCES from a network file system). A
// refusal the file's mode explains (a read-only file opened to be written) is final.
bool refusedForAMoment(int directory, const Bytes& name, int flags, int error) {
  if (error == EINVAL || error == EBUSY) return true;
  if (error != EACCES || !onNetworkFileSystem(directory)) return false;
  const int wanted = (flags & O_ACCMODE) == O_RDONLY ? R_OK : (flags & O_ACCMODE) == O_WRONLY ? W_OK : R_OK | W_OK;
  const bool there = ::faccessat(directory, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
  return there ? ::faccessat(directory, name.c_str(), wanted, AT_EACCESS) == 0
               : ::faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// Opens as openAt does, tried again (patiently) while the refusal is one of a moment.
int openAtPatiently(int directory, const Bytes& name, int flags, mode_t mode = 0666) {
  int descriptor = -1;
  int error = 0;
  try {
    patiently(
        [&] {
          descriptor = openAt(directory, name, flags, mode);
          error = errno;
          if (descriptor < 0 && refusedForAMoment(directory, name, flags, error))
            throw Refusal(Refusal::Kind::Moment, Failure(0, ""));  // only the error number counts here
        },
        kOpenPause);
  } catch (const Failure&) {  // refused past the wait: the last refusal stands
  }
  errno = error;
  return descriptor;
}

// The status of a file as fstatat gives it, and where the file system tells it in
// the same call, whether the file is immutable or append-only (`fixed`; nothing
// where it does not say).
int statAt(int directory, const char* name, int flags, struct stat& info, std::optional<bool>& fixed) {
  struct statx extended {};
  constexpr unsigned kFixed = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  fixed.reset();
  if (::statx(directory, name, flags, STATX_BASIC_STATS, &extended) != 0) {
    if (errno != ENOSYS) return -1;
    return ::fstatat(directory, name, &info, flags);
  }
  info = {};
  info.st_dev = makedev(extended.stx_dev_major, extended.stx_dev_minor);
  info.st_ino = extended.stx_ino;
  info.st_mode = extended.stx_mode;
  info.st_nlink = extended.stx_nlink;
  info.st_uid = extended.stx_uid;
  info.st_gid = extended.stx_gid;
  info.st_size = static_cast<off_t>(extended.stx_size);
  info.st_mtim.tv_sec = extended.stx_mtime.tv_sec;
  info.st_mtim.tv_nsec = extended.stx_mtime.tv_nsec;
  if ((extended.stx_attributes_mask & kFixed) == kFixed) fixed = (extended.stx_attributes & kFixed) != 0;
  return 0;
}

// Where the link open as `link` (O_PATH | O_NOFOLLOW) leads, as it stands in the
// link; nothing where it cannot be read.
std::optional<Bytes> targetOf(int link) {
  std::string target(4096, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(link, "", target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

FileId idOf(const struct stat& info) {
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
}

// The mask of the modes of the files the process makes.
mode_t fileModeMask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void writeAll(int descriptor, std::string_view bytes, const Bytes& name) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw failureFromErrno(errno, Op::Write, name);
    if (written == 0) throw Failure(failure::kDiskFull, verb(Op::Write) + name);  // no error: the program's word
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A hang-up, or a terminal or reader that has gone, once the run outlives them.
volatile std::sig_atomic_t hungUp = 0;

// From startProcess until the console says what a hang-up does (`hangUpHeld`), one
// that comes is only kept (`hangUpCame`); SIGHUP's own action then is `hangUpAtStart`,
// what the program was started with (the default, or ignored). The one handler
// serves both: while held it keeps the hang-up, after outliveHangUp it notes it.
volatile std::sig_atomic_t holdingHangUp = 0;
volatile std::sig_atomic_t hangUpCame = 0;
void noteHangUp(int) {
  if (holdingHangUp)
    hangUpCame = 1;
  else
    hungUp = 1;
}
struct sigaction hangUpAtStart {};
bool hangUpHeld = false;

// Which of standard input, output and error were closed when the program started
// (they stand on the null device since): writing to one fails as it would have.
bool closedAtStart[3] = {};

// What standard output is, looked at once where startProcess looks (its kind does
// not change while the run goes); else each console looks for itself.
struct OutputKind {
  bool known = false;
  bool terminal = false;
  mode_t type = 0;  // S_IFMT's bits of its status
};
OutputKind outputAtStart;
OutputKind outputKind() {
  if (outputAtStart.known) return outputAtStart;
  OutputKind kind;
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0) return kind;
  kind.known = true;
  kind.type = info.st_mode & S_IFMT;
  // Only a character device can be a terminal, and none of the memory devices
  // (/dev/null, /dev/zero, /dev/full: major 1) is one.
  kind.terminal = S_ISCHR(info.st_mode) && major(info.st_rdev) != 1 && ::isatty(STDOUT_FILENO) == 1;
  return kind;
}

// How long the console's end waits at most for what it sent to leave.
constexpr auto kDrainBound = std::chrono::seconds(3);

// The console on standard output. On a terminal it clears, positions and colours
// with ECMA-48 sequences; otherwise it writes the texts alone, one a line.
class PosixConsole : public TerminalConsole {
 public:
  PosixConsole() : TerminalConsole(outputKind().terminal, "\n") {}
  ~PosixConsole() override { flush(); }
  bool interactive() override { return terminal() && ::isatty(STDIN_FILENO) == 1; }
  bool showsUtf8() override {
    const char* set = std::setlocale(LC_CTYPE, "") ? ::nl_langinfo(CODESET) : nullptr;
    const bool utf8 = set != nullptr && std::string_view(set) == "UTF-8";
    std::setlocale(LC_CTYPE, "C");
    return utf8;
  }
  void waitForKey(int seconds) override;
  void waitForKeyWith(int seconds, const sigset_t& waiting);
  std::optional<Failure> outputFailure() override { return outputFailure_; }
  void outliveHangUp() override {
    if (std::exchange(hangUpHeld, false)) {
      // The handler is in place already: a hang-up that came meanwhile is noted now.
      // Started with it ignored, it stays ignored (one that came is dropped).
      if (hangUpAtStart.sa_handler == SIG_IGN) ::sigaction(SIGHUP, &hangUpAtStart, nullptr);
      holdingHangUp = 0;
      if (hangUpCame && hangUpAtStart.sa_handler != SIG_IGN) hungUp = 1;
    } else {
      // Not held back since the start: the handler is set unless SIGHUP is ignored.
      struct sigaction now {};
      ::sigaction(SIGHUP, nullptr, &now);
      if (now.sa_handler != SIG_IGN) {
        struct sigaction note {};
        note.sa_handler = noteHangUp;
        sigemptyset(&note.sa_mask);
        note.sa_flags = SA_RESTART;
        ::sigaction(SIGHUP, &note, nullptr);
      }
    }
    ::signal(SIGPIPE, SIG_IGN);  // a console that has gone away: EPIPE, noted below
  }
  void endOnHangUp() override {
    if (!std::exchange(hangUpHeld, false)) return;
    // SIGHUP's action is what it was at the start again; a hang-up that came
    // meanwhile ends the program now, as the default ends it.
    ::sigaction(SIGHUP, &hangUpAtStart, nullptr);
    holdingHangUp = 0;
    if (hangUpCame && hangUpAtStart.sa_handler == SIG_DFL) ::raise(SIGHUP);
  }
  void drain() override;

 private:
  void send(std::string_view rest) override {
    const int error = sendTo(STDOUT_FILENO, rest);
    if (error != 0 && !outputFailure_) outputFailure_ = failureFromErrno(error, Op::Write, "standard output");
    if (error == EIO || error == EPIPE) hungUp = 1;
  }
  void sendError(std::string_view rest) override { sendTo(STDERR_FILENO, rest); }
  // Writes all of `rest`: 0, or the error that stopped it (what is left is dropped).
  static int sendTo(int descriptor, std::string_view rest) {
    if (closedAtStart[descriptor]) return rest.empty() ? 0 : EBADF;
    while (!rest.empty()) {
      const ssize_t written = ::write(descriptor, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return errno;
      if (written == 0) return ENOSPC;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
  }
  std::optional<Failure> outputFailure_;
};

void PosixConsole::drain() {
  flush();
  // How much of what was sent has not left yet: on a terminal what its line has
  // still to send (the system's tcdrain could wait for a stalled line for ever),
  // in a pipe what its reader has not taken, on a socket what is not sent or taken.
  if (closedAtStart[STDOUT_FILENO]) return;
  const OutputKind output = outputKind();
  if (!output.known) return;
  const unsigned long ask = output.terminal || S_ISSOCK(output.type) ? TIOCOUTQ
                            : S_ISFIFO(output.type)                   ? FIONREAD
                                                                      : 0;
  if (ask == 0) return;  // a file or a device: written when the write returned
  const auto deadline = std::chrono::steady_clock::now() + kDrainBound;
  int left = 0;
  while (::ioctl(STDOUT_FILENO, ask, &left) == 0 && left > 0 && std::chrono::steady_clock::now() < deadline) {
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// The signals that end a key wait as a key would: every one whose default action
// ends the program and that comes from outside it (the faults' below aside; the
// numbers between the classic signals and SIGRTMIN are the C library's own).
// SIGTTOU is held back while the run sets the terminal's modes, so that they are
// set even if the job has just been put in the background, and never stops the run.
volatile std::sig_atomic_t keyWaitEnded = 0;
void endKeyWait(int) { keyWaitEnded = 1; }

// A fault during the wait (or one sent as a fault) gives the terminal its modes
// back, then ends the program as the fault would have.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

struct WaitEnders {
  WaitEnders() {
    constexpr int kNotEnding[] = {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGURG, SIGWINCH};
    auto among = [](const auto& signals, int signal) {
      return std::find(std::begin(signals), std::end(signals), signal) != std::end(signals);
    };
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
      if ((signal <= SIGSYS || signal >= SIGRTMIN) && !among(kNotEnding, signal) && !among(kFaults, signal))
        numbers[count++] = signal;
  }
  const int* begin() const { return numbers; }
  const int* end() const { return numbers + count; }
  int numbers[_NSIG] = {};
  std::size_t count = 0;
};
termios modesBeforeWait {};
volatile std::sig_atomic_t modesChanged = 0;
void restoreModesAndFault(int signal) {
  if (modesChanged) ::tcsetattr(STDIN_FILENO, TCSANOW, &modesBeforeWait);
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered when the handler returns; a real fault recurs at once
}

void PosixConsole::waitForKey(int seconds) {
  flush();
  // A run in the background has no key to wait for.
  if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
  const WaitEnders enders;
  sigset_t held, before;
  sigemptyset(&held);
  for (const int signal : enders) sigaddset(&held, signal);
  sigaddset(&held, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &held, &before);
  if (hungUp) {  // nobody is there to press a key
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  keyWaitEnded = 0;
  struct sigaction ends {}, faults {}, saved[_NSIG] {}, savedFaults[std::size(kFaults)];
  ends.sa_handler = endKeyWait;
  sigemptyset(&ends.sa_mask);
  for (std::size_t i = 0; i < enders.count; ++i) ::sigaction(enders.numbers[i], &ends, &saved[i]);
  faults.sa_handler = restoreModesAndFault;
  sigemptyset(&faults.sa_mask);
  for (std::size_t i = 0; i < std::size(kFaults); ++i) ::sigaction(kFaults[i], &faults, &savedFaults[i]);
  // While waiting, every signal but SIGTTOU comes through, and ends the wait.
  sigset_t waiting = before;
  for (const int signal : enders) sigdelset(&waiting, signal);
  sigaddset(&waiting, SIGTTOU);
  waitForKeyWith(seconds, waiting);
  for (std::size_t i = 0; i < std::size(kFaults); ++i) ::sigaction(kFaults[i], &savedFaults[i], nullptr);
  for (std::size_t i = 0; i < enders.count; ++i) ::sigaction(enders.numbers[i], &saved[i], nullptr);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void PosixConsole::waitForKeyWith(int seconds, const sigset_t& waiting) {
  const timespec pause{0, 250'000'000};
  ::pselect(0, nullptr, nullptr, nullptr, &pause, &waiting);
  if (keyWaitEnded || ::tcgetattr(STDIN_FILENO, &modesBeforeWait) != 0) return;
  termios raw = modesBeforeWait;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  modesChanged = 1;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!keyWaitEnded) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const timespec wait{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
    const int ready = left.count() > 0 ? ::ppoll(&input, 1, &wait, &waiting) : 0;
    if (ready < 0 && errno == EINTR) continue;
    char key;
    if (ready > 0 && (input.revents & POLLIN) != 0) {
      while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
      }
    }
    break;  // a key, the end of the wait, or a terminal that has gone
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &modesBeforeWait);
  modesChanged = 0;
}

// Where memory is too short for growing the heap as makeSystemPlatform sets it, it
// grows by what each request needs, and the request is tried again; the next
// failure is out of memory.
void growTheHeapAsNeeded() {
  ::mallopt(M_TOP_PAD, 0);
  std::set_new_handler(nullptr);
}

// The owner and group of a file the run makes new in the directory whose status is
// `directory`: as root in a directory of another user, that user's and the
// directory's group (so that a sysop's test as root leaves the board's own runs
// able to replace it); otherwise as the system gives them.
void ownAsNew(int descriptor, const struct stat& directory, uid_t runUser) {
  if (runUser == 0 && directory.st_uid != 0 && ::fchown(descriptor, directory.st_uid, directory.st_gid) != 0) {
    // left root's: the run goes on with it
  }
}

// The mode of a lock file in a directory: readable and writable by its owner alone,
// and by its group where the directory gives the group write (nodes of several
// users of one group). Whoever may open it may hold its lock.
mode_t lockFileMode(const struct stat& directory) { return (directory.st_mode & S_IWGRP) != 0 ? 0660 : 0600; }

// A lock file open as `descriptor` in the directory open as `directoryDescriptor`,
// closed with the object (which lets its lock go).
class PosixLockFile final : public Platform::LockFile {
 public:
  PosixLockFile(int descriptor, const struct stat& info, const struct stat& directory, int directoryDescriptor,
                int& command)
      : descriptor_(descriptor), info_(info), directory_(directory), directoryDescriptor_(directoryDescriptor),
        command_(command) {}
  ~PosixLockFile() override { ::close(descriptor_); }
  // The record lock of the open file, as locks over NFS and SMB reach the server
  // (never lost by closing another descriptor of the same file), or the process's
  // own record lock where the system has no such lock, which `command` then becomes.
  // A lock is the run's only while the directory still names the file locked: one
  // replaced meanwhile is let go, and opened again.
  Platform::LockTry tryLock() override {
    const Platform::LockTry tried = lockOnce(descriptor_);
    if (tried == Platform::LockTry::Taken && !named(info_)) {
      unlock(descriptor_);
      return Platform::LockTry::Moved;
    }
    if (tried != Platform::LockTry::Held) return tried;
    if (!named(info_)) return Platform::LockTry::Moved;
    return heldShared(descriptor_) ? Platform::LockTry::Reader : Platform::LockTry::Held;
  }
  Platform::LockTry replace() override;
  std::optional<long> holder() const override { return holder_; }
  FileId identify() const override { return idOf(info_); }
  FileId lockedDirectory() const override { return idOf(directory_); }

 private:
  Platform::LockTry lockOnce(int descriptor) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (;;) {
      if (::fcntl(descriptor, command_, &whole) == 0) return Platform::LockTry::Taken;
      if (errno == EINTR) continue;
      if (errno == EINVAL && command_ != F_SETLK) {
        command_ = F_SETLK;
        continue;
      }
      if (errno == ENOLCK || errno == EOPNOTSUPP) return Platform::LockTry::NoLocks;
      return errno == EAGAIN || errno == EACCES ? Platform::LockTry::Held : Platform::LockTry::Unusable;
    }
  }
  void unlock(int descriptor) {
    struct flock whole {};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    ::fcntl(descriptor, command_, &whole);
  }
  // Whether the directory names the file `info` under kLockFileName now.
  bool named(const struct stat& info) const {
    struct stat now {};
    return ::fstatat(directoryDescriptor_, kLockFileName, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           now.st_dev == info.st_dev && now.st_ino == info.st_ino;
  }
  // The lock that keeps a lock of `kind` off the open file, where there is one.
  std::optional<struct flock> blocking(int descriptor, short kind) const {
    struct flock asked {};
    asked.l_type = kind;
    asked.l_whence = SEEK_SET;
    const int command = command_ == F_OFD_SETLK ? F_OFD_GETLK : F_GETLK;
    if (::fcntl(descriptor, command, &asked) != 0 || asked.l_type == F_UNLCK) return std::nullopt;
    return asked;
  }
  // Whether what keeps the lock off is a shared lock, and whose; the process's
  // number is asked of the process locks (an open file's lock has none).
  bool heldShared(int descriptor) {
    const std::optional<struct flock> held = blocking(descriptor, F_WRLCK);
    struct flock asked {};
    asked.l_type = F_WRLCK;
    asked.l_whence = SEEK_SET;
    holder_.reset();
    if (::fcntl(descriptor, F_GETLK, &asked) == 0 && asked.l_type != F_UNLCK && asked.l_pid > 0) holder_ = asked.l_pid;
    return held && held->l_type == F_RDLCK;
  }

  int descriptor_;
  struct stat info_;       // the lock file's identity
  struct stat directory_;  // the identity of the directory it locks
  int directoryDescriptor_;
  int& command_;
  std::optional<long> holder_;
};

Platform::LockTry PosixLockFile::replace() {
  using LockTry = Platform::LockTry;
  // A new file beside it under a name of this process's own, locked before anyone
  // else can open it.
  const Bytes scratch = Bytes(kLockFileName) + "." + std::to_string(::getpid());
  const mode_t mode = lockFileMode(directory_);
  int fresh = openAt(directoryDescriptor_, scratch, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
  if (fresh < 0) return LockTry::Held;
  ::fchmod(fresh, mode);
  ownAsNew(fresh, directory_, ::geteuid());  // rare: only where another process holds a shared lock
  struct stat info {};
  auto giveUp = [&] {
    ::unlinkat(directoryDescriptor_, scratch.c_str(), 0);
    ::close(fresh);
    return LockTry::Held;
  };
  if (::fstat(fresh, &info) != 0 || lockOnce(fresh) != LockTry::Taken) return giveUp();
  if (::renameat2(directoryDescriptor_, scratch.c_str(), directoryDescriptor_, kLockFileName, RENAME_EXCHANGE) != 0)
    return giveUp();
  // The scratch name holds the file it displaced: a run that locked that one
  // before the exchange is let finish (a run holds a lock for moments; the wait is
  // bounded all the same); one that locks it after finds it moved.
  const int old = openAt(directoryDescriptor_, scratch, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  for (int waited = 0; old >= 0 && waited < 60'000 && blocking(old, F_RDLCK); waited += 5) ::usleep(5000);
  if (old >= 0) ::close(old);
  ::unlinkat(directoryDescriptor_, scratch.c_str(), 0);
  std::swap(descriptor_, fresh);
  ::close(fresh);  // the old file's descriptor now
  info_ = info;
  if (!named(info_)) {
    unlock(descriptor_);
    return LockTry::Moved;
  }
  return LockTry::Taken;
}

// A file open for reading as `descriptor`, among the platform's `reading` while it
// is open (files held open are identified by what they were opened as).
// `size` is the file's size as it was opened: a read that falls short once the bytes
// read reach it has met the end, and the next read returns 0 without asking again
// (a file that grew past it is read on while reads come back full).
class PosixReadFile final : public ReadFile {
 public:
  PosixReadFile(int descriptor, Bytes name, FileId id, off_t size, std::vector<const PosixReadFile*>& reading)
      : descriptor_(descriptor), name_(std::move(name)), id_(id), size_(size), reading_(reading) {
    reading_.push_back(this);
  }
  ~PosixReadFile() override {
    if (descriptor_ >= 0) ::close(letGo());
  }
  std::size_t read(char* into, std::size_t size) override {
    if (atEnd_ && descriptor_ >= 0) return 0;
    ssize_t got;
    do {
      got = ::read(descriptor_, into, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      const Failure failure = failureFromErrno(errno, Op::Read, name_);
      if (descriptor_ >= 0) ::close(letGo());
      throw failure;
    }
    read_ += got;
    atEnd_ = got > 0 && static_cast<std::size_t>(got) < size && size_ > 0 && read_ >= size_;
    return static_cast<std::size_t>(got);
  }
  FileId identify() const override { return descriptor_ >= 0 ? id_ : FileId{}; }
  void close() override {
    if (descriptor_ < 0) return;
    if (::close(letGo()) != 0 && errno != EINTR) throw failureFromErrno(errno, Op::Close, name_);
  }
  const Bytes& name() const { return name_; }  // its whole path

 private:
  // Takes the file out of the platform's open ones; its descriptor, to be closed.
  int letGo() {
    reading_.erase(std::find(reading_.begin(), reading_.end(), this));
    return std::exchange(descriptor_, -1);
  }
  int descriptor_;
  Bytes name_;
  FileId id_;
  off_t size_;
  off_t read_ = 0;      // the bytes read so far
  bool atEnd_ = false;  // the last read met the end
  std::vector<const PosixReadFile*>& reading_;
};

// A replacement: the scratch file `scratch` in the directory open as `directory`,
// renamed to `target` there; or, without a scratch name, a device written in place.
// The object is made before the file it writes (`open`), holding everything its
// removal needs: a scratch file is removed without a byte more of memory.
class PosixReplacement final : public ReplacementFile {
 public:
  struct Place {
    Bytes name;        // for the place a write fails at
    int directory = AT_FDCWD;
    Bytes scratch;     // empty for a device written in place
    Bytes target;
    Bytes targetPath;  // the target's whole path, for messages
  };
  // `renamed` is told of each file renamed in (a file renamed in is not the one seen there).
  PosixReplacement(Place place, std::function<void()> renamed)
      : place_(std::move(place)), renamed_(std::move(renamed)) {}
  ~PosixReplacement() override {
    if (descriptor_ >= 0) ::close(descriptor_);
    discard();  // given up
  }
  // Opens `name` in the directory: the scratch file (once made, it is this object's
  // to remove) or the device. The descriptor, or -1 with errno set.
  int open(const Bytes& name, int flags, mode_t mode) {
    descriptor_ = openAt(place_.directory, name, flags, mode);
    made_ = descriptor_ >= 0 && !place_.scratch.empty();
    return descriptor_;
  }
  void write(std::string_view bytes) override { writeAll(descriptor_, bytes, place_.name); }

 protected:
  bool finish(bool durable) override {
    const int descriptor = std::exchange(descriptor_, -1);
    if (place_.scratch.empty()) {
      if (::close(descriptor) != 0 && errno != EINTR) throw failureFromErrno(errno, Op::Close, place_.name);
      return false;
    }
    int error = 0;
    if (durable && ::fsync(descriptor) != 0) error = errno;
    if (::close(descriptor) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) throw failureFromErrno(error, Op::Replace, place_.targetPath);
    return true;
  }
  void renameIn(bool, bool replaceExisting) override {
    renamed_();
    const int directory = place_.directory;
    const char* scratch = place_.scratch.c_str();
    const char* name = place_.target.c_str();
    int error = 0;
    const int renamed = replaceExisting ? ::renameat(directory, scratch, directory, name)
                                        : ::renameat2(directory, scratch, directory, name, RENAME_NOREPLACE);
    if (renamed != 0) error = errno;
    if (error == EINVAL && !replaceExisting) {  // a file system that cannot refuse in one step
      struct stat info {};
      error = ::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? EEXIST
              : ::renameat(directory, scratch, directory, name) == 0  ? 0
                                                                      : errno;
    }
    if (error == 0) made_ = false;  // renamed in: no scratch file left to remove
    if (error != 0) throw failureFromErrno(error, Op::Replace, place_.targetPath);
  }
  void syncDirectory() override { ::fsync(place_.directory); }
  void discard() override {
    if (std::exchange(made_, false)) ::unlinkat(place_.directory, place_.scratch.c_str(), 0);
  }

 private:
  int descriptor_ = -1;
  bool made_ = false;  // a scratch file this object made is there
  Place place_;
  std::function<void()> renamed_;
};

// A file open for appending as `descriptor`, named `name` (its whole path).
class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(int descriptor, Bytes name) : descriptor_(descriptor), name_(std::move(name)) {}
  ~PosixAppendFile() override { ::close(descriptor_); }
  Status status() override {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) return {};
    return Status{S_ISREG(info.st_mode), idOf(info)};
  }
  Written writeOnce(std::string_view bytes) override {
    ssize_t written;
    do {
      written = ::write(descriptor_, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(bytes.size())) return Written{bytes.size(), std::nullopt};
    // A write that falls short without an error is a full disk in the program's words.
    return Written{written > 0 ? static_cast<std::size_t>(written) : 0,
                   written < 0 ? failureFromErrno(errno, Op::Write, name_) : Failure(failure::kDiskFull, verb(Op::Write) + name_)};
  }
  void cutBack(std::size_t bytes) override {
    const off_t end = ::lseek(descriptor_, 0, SEEK_CUR);
    struct stat info {};
    if (end < static_cast<off_t>(bytes) || ::fstat(descriptor_, &info) != 0 || info.st_size != end) return;
    while (::ftruncate(descriptor_, end - static_cast<off_t>(bytes)) != 0 && errno == EINTR) {
    }
  }

 private:
  int descriptor_;
  Bytes name_;
};

class PosixPlatform final : public Platform {
 public:
  // Ignores SIGXFSZ: a file size limit is a full disk (EFBIG), not an end.
  PosixPlatform() { ::signal(SIGXFSZ, SIG_IGN); }
  ~PosixPlatform() override {
    for (const auto& [path, descriptor] : directories_) ::close(descriptor);
  }
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  std::unique_ptr<ReadFile> openReadOnce(const Bytes& path) override;
  Status statusOf(const Bytes& path) override;
  std::uint32_t runUser() override { return effectiveUser(); }
  Bytes userName(std::uint32_t user) override {
    passwd entry {}, *found = nullptr;
    std::vector<char> buffer(16 * 1024);
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
      return found->pw_name;
    return std::to_string(user);
  }
  bool fixedByFlag(const Bytes& path) override;

  std::vector<HeldLock> heldLocks() override;
  Identified identify(const Bytes& path, Asking asking) override;
  std::unique_ptr<ReplacementFile> makeScratch(const ReplaceTarget& target) override;
  bool remove(const Bytes& path, bool ifThere) override;
  std::vector<Variant> caseVariants(const Bytes& directory, const Bytes& name) override;
  Bytes pathFrom(const Bytes& directory, const Bytes& path) override {
    return path.empty() || path.front() == '/' ? path : directory + "/" + path;
  }
  Bytes fileIn(const Bytes& directory, const Bytes& name) override {
    return directory.empty() || directory == "." ? name : directory.back() == '/' ? directory + name
                                                                                 : directory + "/" + name;
  }
  Bytes currentDirectory() override;
  void findDirectory(const Bytes& path) override;
  LockOpening openLockFile(const Bytes& path, bool toTake) override;
  void holdLock(LockOpening opening, bool lockless) override;
  LockReach lockReach(const Bytes& path) override;
  void unlockAll() override;
  LocalTime now() override;
  std::optional<LocalTime> lastWritten(const Bytes& path) override;
  Room roomIn(const Bytes& directory) override;
  std::optional<int> descriptorsLeft() override;
  std::unique_ptr<AppendFile> openToAppend(const Bytes& path) override;
  std::optional<Failure> writeAccess(const Bytes& path, bool inDirectory, Op op, const Bytes& name) override;
  Bytes lastPart(const Bytes& path) override { return split(path).name; }
  Bytes directoryPart(const Bytes& path) override { return split(path).directory; }
  Console& console() override { return console_; }
  const Conventions& conventions() const override {
    static constexpr Conventions kPosix{false, "man wirpel, or WIRPEL.DOC", "chmod u+w ", "\n"};
    return kPosix;
  }

 private:
  // The directory a path is in, opened once for the run (an error number: < 0).
  int directoryOf(const Bytes& directory, int& error);
  // Whether a file or link belongs to the run's user or root.
  bool ours(uid_t owner) { return owner == effectiveUser() || owner == 0; }
  // The case variants of `name` in the open directory that the run may use for it:
  // those of the run's user, root or the directory's owner.
  std::vector<Bytes> usableVariantsIn(int directory, const Bytes& name);
  // Opens, with `flags`, the file the link `name` in the open directory leads to,
  // link after link, each read through one descriptor of the link itself, and
  // only where each link and the file are ours; else 75 for `op` naming `shown`.
  // -1 with errno where an open fails.
  int openThroughLinks(int directory, const Bytes& name, int flags, Op op, const Bytes& shown);
  // Opens the file a path stands for, once: its exact name, else a case variant in
  // its directory that is not another user's; a link there only through
  // openThroughLinks. Leaves its status in `info`. Throws for `op`; a refusal of a
  // moment as a Refusal.
  int openFile(const Bytes& path, Op op, int flags, struct stat& info);

  // The identity of the file `path` names where the run holds it open already under
  // that name; opens no file.
  std::optional<FileId> heldIdentity(const Bytes& path);
  Identified identifyAndHold(const Bytes& path);
  // The whole path of `path` for a message: a relative one taken from the current
  // directory (which the run never leaves), without its "." parts.
  // Leaves errno as it was.
  Bytes whole(const Bytes& path) {
    if (!path.starts_with('/') && home_.empty()) {
      const int error = errno;
      try {
        home_ = currentDirectory();
      } catch (const Failure&) {  // a message then shows the path as given: it still names the file
      }
      errno = error;
      if (home_.empty()) return path;  // as given: nothing better to show
    }
    Bytes joined = path.starts_with('/') ? path : home_ + "/" + path;
    for (std::size_t dot; (dot = joined.find("/./")) != Bytes::npos;) joined.erase(dot, 2);
    if (joined.ends_with("/.") && joined.size() > 2) joined.resize(joined.size() - 2);
    return joined;
  }
  // A path as a whole path, for a message that must say which file it is.
  Bytes wholePath(const Bytes& path) override { return whole(path); }
  // Whether a file is one of the lock files the run holds open.
  bool isHeldLock(const struct stat& info) const {
    return std::any_of(locks_.begin(), locks_.end(), [&](const Held& lock) {
      return lock.file->identify() == idOf(info);
    });
  }

  // Whether `group` is one of the run's user's groups.
  bool ownGroup(gid_t group) {
    if (group == effectiveGroup()) return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
    return std::find(groups.begin(), groups.begin() + (got > 0 ? got : 0), group) != groups.begin() + (got > 0 ? got : 0);
  }

  // Who the run acts as, and the mask of the modes of the files it makes: each
  // asked once, when first needed (a run that keeps every file's owner and mode
  // may need no group and no mask).
  uid_t effectiveUser() {
    if (!user_) user_ = ::geteuid();
    return *user_;
  }
  gid_t effectiveGroup() {
    if (!group_) group_ = ::getegid();
    return *group_;
  }
  mode_t modeMask() {
    if (!mask_) mask_ = fileModeMask();
    return *mask_;
  }

  std::optional<uid_t> user_;
  std::optional<gid_t> group_;
  std::optional<mode_t> mask_;
  Bytes home_;  // the current directory, for whole paths
  std::vector<const PosixReadFile*> reading_;  // the files open for reading now
  std::map<Bytes, int> directories_;  // by their whole paths
  std::map<int, struct stat> directoryStatus_;  // of the directories open, as first looked at
  std::set<int> listed_;  // the directories open whose entries have been read
  // The status of a directory open as `descriptor` (one of directories_), looked at
  // once: its owner, group and mode do not change under a run.
  bool statusOfDirectory(int descriptor, struct stat& into) {
    const auto known = directoryStatus_.find(descriptor);
    if (known != directoryStatus_.end()) {
      into = known->second;
      return true;
    }
    if (::fstat(descriptor, &into) != 0) return false;
    directoryStatus_[descriptor] = into;
    return true;
  }
  std::set<Bytes> regular_;           // the whole paths of regular files found in this run
  // The identity of the file at a whole path, as an open file or a status call of
  // this run last showed it; forgotten when the run renames or removes a file.
  std::map<Bytes, FileId> seen_;
  std::vector<int> spare_;            // other descriptors of lock files held, kept until they go
  int lockCommand_ = F_OFD_SETLK;  // the record lock of the open file, where the system has it
  // A lock held until unlockAll, with its directory's and its lock file's whole
  // paths, and whether the file system has no locks.
  struct Held {
    std::unique_ptr<LockFile> file;
    Bytes directory;
    Bytes lockFile;
    bool lockless = false;
  };
  std::vector<Held> locks_;
  PosixConsole console_;
};

int PosixPlatform::directoryOf(const Bytes& directory, int& error) {
  // One directory, however it is named ("." and the whole path of the program
  // directory), is opened once.
  const Bytes key = whole(directory);
  const auto found = directories_.find(key);
  if (found != directories_.end()) return found->second;
  const int descriptor = openAt(AT_FDCWD, directory, O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) {
    error = errno;
    return -1;
  }
  directories_[key] = descriptor;
  return descriptor;
}

int PosixPlatform::openFile(const Bytes& path, Op op, int flags, struct stat& info) {
  const Split where = split(path);
  int error = 0;
  const int directory = directoryOf(where.directory, error);
  if (directory < 0) throw directoryFailure(error, op, whole(path));
  flags |= O_NONBLOCK | O_NOFOLLOW;  // a link is followed only as openThroughLinks does
  Bytes name = where.name;
  int descriptor = openAt(directory, name, flags);
  if (descriptor < 0 && errno == ENOENT) {
    const std::vector<Bytes> variants = usableVariantsIn(directory, where.name);
    if (!variants.empty()) name = variants.front();
    descriptor = variants.empty() ? -1 : openAt(directory, name, flags);
    if (variants.empty()) errno = ENOENT;
  }
  if (descriptor < 0 && errno == ELOOP) descriptor = openThroughLinks(directory, name, flags, op, whole(path));
  if (descriptor < 0) {
    const int error = errno;
    const Failure failure = failureFromErrno(error, op, whole(path));
    if (refusedForAMoment(directory, name, flags, error)) throw Refusal(Refusal::Kind::Moment, failure);
    throw failure;
  }
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    throw Failure(failure::kAccessError, verb(op) + whole(path));
  }
  return descriptor;
}

std::vector<Bytes> PosixPlatform::usableVariantsIn(int directory, const Bytes& name) {
  std::vector<Bytes> usable;
  struct stat place {};
  if (!statusOfDirectory(directory, place)) return usable;
  for (const Bytes& variant : caseVariantsIn(directory, name, !listed_.insert(directory).second)) {
    struct stat info {};
    if (::fstatat(directory, variant.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (ours(info.st_uid) || info.st_uid == place.st_uid) usable.push_back(variant);
  }
  return usable;
}

int PosixPlatform::openThroughLinks(int directory, const Bytes& name, int flags, Op op, const Bytes& shown) {
  // The directories opened on the way, closed as the open ends.
  std::vector<int> opened;
  auto done = [&](int result) {
    const int error = errno;
    for (const int descriptor : opened) ::close(descriptor);
    errno = error;
    return result;
  };
  const Failure refused(failure::kAccessError, verb(op) + shown);
  int in = directory;
  Bytes at = name;
  for (int hops = 0; hops < 32; ++hops) {
    // The link itself, never followed: its owner and its target from one descriptor.
    const int link = openAt(in, at, O_PATH | O_NOFOLLOW);
    if (link < 0) return done(-1);
    struct stat info {};
    std::optional<Bytes> leads;
    if (::fstatat(link, "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
      leads = targetOf(link);
    ::close(link);
    if (S_ISLNK(info.st_mode)) {
      if (!ours(info.st_uid)) {
        done(-1);
        throw refused;
      }
      if (!leads) return done(-1);
      // The target's directory, taken from the link's own.
      const Split next = split(*leads);
      const int into = openAt(in, next.directory, O_RDONLY | O_DIRECTORY);
      if (into < 0) return done(-1);
      opened.push_back(into);
      in = into;
      at = next.name;
    }
    const int descriptor = openAt(in, at, flags);
    if (descriptor < 0 && errno == ELOOP) continue;  // a link there (again)
    if (descriptor < 0) return done(-1);
    struct stat file {};
    if (::fstat(descriptor, &file) != 0 || !ours(file.st_uid)) {
      ::close(descriptor);
      done(-1);
      throw refused;
    }
    return done(descriptor);
  }
  errno = ELOOP;
  return done(-1);
}

std::unique_ptr<ReadFile> PosixPlatform::openReadOnce(const Bytes& path) {
  struct stat info {};
  const int descriptor = openFile(path, Op::Open, O_RDONLY, info);
  const Bytes name = whole(path);
  regular_.insert(name);
  seen_[name] = idOf(info);
  return std::make_unique<PosixReadFile>(descriptor, name, idOf(info), info.st_size, reading_);
}

// A file the run holds open while it identifies others.
class PosixHold final : public Platform::Hold {
 public:
  explicit PosixHold(int descriptor) : descriptor_(descriptor) {}
  ~PosixHold() override { ::close(descriptor_); }
  PosixHold(const PosixHold&) = delete;
  PosixHold& operator=(const PosixHold&) = delete;

 private:
  int descriptor_;
};

Platform::Identified PosixPlatform::identify(const Bytes& path, Asking asking) {
  if (const std::optional<FileId> open = heldIdentity(path)) return {.id = *open, .held = true};
  if (asking == Asking::Afresh) return identifyAndHold(path);
  const auto seen = seen_.find(whole(path));
  return {.id = seen == seen_.end() ? FileId{} : seen->second};
}

std::optional<FileId> PosixPlatform::heldIdentity(const Bytes& path) {
  const Bytes named = whole(path);
  const auto open = std::find_if(reading_.begin(), reading_.end(), [&](const PosixReadFile* file) {
    return file->identify().known && file->name() == named;
  });
  if (open != reading_.end()) return (*open)->identify();
  const Split where = split(path);
  if (where.name != kLockFileName) return std::nullopt;
  const Bytes directory = whole(where.directory);
  const auto lock =
      std::find_if(locks_.begin(), locks_.end(), [&](const Held& held) { return held.directory == directory; });
  if (lock == locks_.end()) return std::nullopt;
  return lock->file->identify();
}

std::vector<Platform::HeldLock> PosixPlatform::heldLocks() {
  std::vector<HeldLock> ids;
  for (const Held& lock : locks_) ids.push_back({lock.file->identify(), lock.lockFile, lock.lockless});
  return ids;
}

Platform::Identified PosixPlatform::identifyAndHold(const Bytes& asked) {
  Bytes path = asked;
  struct stat info {};
  // A regular file the run has found there before is opened at once.
  if (regular_.count(whole(path)) != 0) {
    const int descriptor = openAt(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (descriptor >= 0 && ::fstat(descriptor, &info) == 0) {
      if (!isHeldLock(info)) return {.id = idOf(info), .hold = std::make_unique<PosixHold>(descriptor)};
      // Another descriptor of a lock file the run holds is not closed while it holds it.
      spare_.push_back(descriptor);
      return {.id = idOf(info)};
    }
    if (descriptor >= 0) ::close(descriptor);
  }
  if (::stat(path.c_str(), &info) != 0) {
    // Where the exact name is missing, a case variant stands for it.
    const Split where = split(path);
    int error = 0;
    const int directory = directoryOf(where.directory, error);
    const std::vector<Bytes> variants = directory < 0 ? std::vector<Bytes>{} : usableVariantsIn(directory, where.name);
    if (variants.empty() || ::fstatat(directory, variants.front().c_str(), &info, 0) != 0) return {};
    path = where.directory + "/" + variants.front();
  }
  if (isHeldLock(info)) return {.id = idOf(info)};  // open already, for the whole run
  // A regular file is opened (which asks a network server afresh), anything else
  // only named; either holds the file while the others are looked at.
  int descriptor = -1;
  if (S_ISREG(info.st_mode)) descriptor = openAt(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0 && !outOfFiles(errno)) descriptor = openAt(AT_FDCWD, path, O_PATH);
  if (descriptor < 0 && outOfFiles(errno)) return {.failure = failureFromErrno(errno, Op::Open, whole(path))};
  if (descriptor < 0 || ::fstat(descriptor, &info) != 0) {
    if (descriptor >= 0) ::close(descriptor);
    return {};
  }
  return {.id = idOf(info), .hold = std::make_unique<PosixHold>(descriptor)};
}

Platform::Status PosixPlatform::statusOf(const Bytes& path) {
  Status status;
  struct stat info {};
  const Split where = split(path);
  int error = 0;
  const int directory = directoryOf(where.directory, error);
  if (directory < 0 || statAt(directory, where.name.c_str(), AT_SYMLINK_NOFOLLOW, info, status.fixed) != 0)
    return status;
  if (S_ISLNK(info.st_mode)) {
    // A link is looked at again through one descriptor of it, so that its owner and
    // its target are those of one link, whatever is renamed in its place meanwhile.
    const int link = openAt(directory, where.name, O_PATH | O_NOFOLLOW);
    if (link < 0 || statAt(link, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, info, status.fixed) != 0) {
      if (link >= 0) ::close(link);
      return status;
    }
    const std::optional<Bytes> target = S_ISLNK(info.st_mode) ? targetOf(link) : std::nullopt;
    if (target) status.leadsTo = target->starts_with('/') ? *target : where.directory + "/" + *target;
    ::close(link);
  }
  using Kind = Status::Kind;
  status.kind = S_ISREG(info.st_mode)   ? Kind::Regular
                : S_ISDIR(info.st_mode) ? Kind::Directory
                : S_ISLNK(info.st_mode) ? Kind::Link
                : S_ISCHR(info.st_mode) ? Kind::Device
                                        : Kind::Other;
  status.mode = info.st_mode & 07777;
  status.owner = info.st_uid;
  status.group = info.st_gid;
  status.id = idOf(info);
  if (status.kind == Kind::Regular) {
    regular_.insert(whole(path));
    seen_[whole(path)] = status.id;
  }
  return status;
}

bool PosixPlatform::fixedByFlag(const Bytes& path) {
  const Split where = split(path);
  int error = 0;
  const int directory = directoryOf(where.directory, error);
  if (directory < 0) return false;
  const int descriptor = openAt(directory, where.name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  int flags = 0;
  if (descriptor >= 0) {
    if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
    ::close(descriptor);
  }
  return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

std::unique_ptr<ReplacementFile> PosixPlatform::makeScratch(const ReplaceTarget& target) {
  if (const std::optional<Failure> refused = target.refusal()) throw *refused;
  const Bytes name = whole(target.path);
  auto renamed = [this] { seen_.clear(); };
  if (target.inPlace()) {
    const Split place = split(target.file);
    int error = 0;
    const int directory = directoryOf(place.directory, error);
    auto device = std::make_unique<PosixReplacement>(PosixReplacement::Place{name, directory, "", "", name}, renamed);
    const int descriptor = directory < 0 ? -1 : device->open(place.name, O_WRONLY | O_TRUNC | O_NONBLOCK, 0666);
    if (directory < 0) throw directoryFailure(error, Op::Replace, name);
    if (descriptor < 0) throw failureFromErrno(errno, Op::Replace, name);
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);  // written as usual
    return device;
  }
  const Split scratch = split(target.scratch);
  int error = 0;
  const int directory = directoryOf(scratch.directory, error);
  if (directory < 0) throw directoryFailure(error, Op::Replace, name);

  struct stat place {};
  if (!statusOfDirectory(directory, place)) throw failureFromErrno(errno, Op::Replace, name);
  // The old file's owner is kept where it is the run's user or the directory's
  // owner, and its group where the run may give it; otherwise the new file is
  // owned, and has the mode, of a file made new. No set-user-ID, set-group-ID or
  // sticky bit is ever kept.
  const uid_t runUser = effectiveUser();
  const bool keepOwner = target.exists && (target.user == runUser || target.user == place.st_uid);
  const bool keepGroup = keepOwner && (runUser == 0 || ownGroup(target.group));
  const mode_t mode = static_cast<mode_t>(target.mode) & (keepOwner ? 0777 : 0666);

  // Made anew, never through a link.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  auto file = std::make_unique<PosixReplacement>(
      PosixReplacement::Place{whole(target.scratch), directory, scratch.name, split(target.file).name,
                              whole(target.file)},
      renamed);
  const int descriptor = file->open(scratch.name, kFlags, mode);
  if (descriptor < 0) {
    error = errno;
    const Failure failure = failureFromErrno(error, Op::Replace, name);
    if (error == EEXIST) throw Refusal(Refusal::Kind::Taken, failure);
    if (refusedForAMoment(directory, scratch.name, kFlags, error)) throw Refusal(Refusal::Kind::Moment, failure);
    throw failure;
  }
  if (keepOwner) {
    // The new file is the run's user's, with the directory's group where the
    // directory passes its group on (set-group-ID), else the run's own.
    const gid_t madeGroup = (place.st_mode & S_ISGID) != 0 ? place.st_gid : effectiveGroup();
    const uid_t user = target.user;
    const gid_t group = keepGroup ? target.group : madeGroup;
    const bool changed = runUser != user || madeGroup != group;
    if (changed && ::fchown(descriptor, user, group) != 0) {
      // not the run's to give: the new file keeps the run's own user and group
    }
    // The mode was given at the open; only what the umask took off, or a change of
    // owner, needs setting again.
    if (changed || (mode & ~(modeMask() & 0777)) != mode) ::fchmod(descriptor, mode);
  } else {
    ownAsNew(descriptor, place, effectiveUser());
  }
  return file;
}

bool PosixPlatform::remove(const Bytes& path, bool ifThere) {
  const Split where = split(path);
  int error = 0;
  const int directory = directoryOf(where.directory, error);
  if (directory < 0) throw directoryFailure(error, Op::Remove, whole(path));
  seen_.clear();  // the file seen there may be gone
  if (::unlinkat(directory, where.name.c_str(), 0) == 0) return true;
  if (ifThere && errno == ENOENT) return false;
  throw failureFromErrno(errno, Op::Remove, whole(path));
}

std::vector<Platform::Variant> PosixPlatform::caseVariants(const Bytes& directory, const Bytes& name) {
  int error = 0;
  const int opened = directoryOf(directory.empty() ? Bytes(".") : directory, error);
  std::vector<Variant> variants;
  struct stat place {};
  if (opened < 0 || !statusOfDirectory(opened, place)) return variants;
  const std::vector<Bytes> names = caseVariantsIn(opened, name, !listed_.insert(opened).second);
  for (const Bytes& found : names) {
    struct stat info {}, own {};
    // The time matters only to choose among several; the owner is the name's own.
    if (names.size() > 1 && ::fstatat(opened, found.c_str(), &info, 0) != 0) continue;
    if (::fstatat(opened, found.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    variants.push_back(Variant{found,
                               static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                               !ours(own.st_uid) && own.st_uid != place.st_uid});
  }
  return variants;
}

Bytes PosixPlatform::currentDirectory() {
  if (!home_.empty()) return home_;  // the run never leaves it
  std::string path(256, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) throw failureFromErrno(errno, Op::CurrentDirectory, "");
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  home_ = path;
  return path;
}

void PosixPlatform::findDirectory(const Bytes& path) {
  if (path.empty()) throw Failure(failure::kPathNotFound, verb(Op::ChangeDirectory) + "''");
  int error = 0;
  if (directoryOf(path, error) < 0) throw failureFromErrno(error, Op::ChangeDirectory, whole(path));
}

Platform::LockOpening PosixPlatform::openLockFile(const Bytes& path, bool toTake) {
  using State = LockOpening::State;
  LockOpening opening;
  opening.directory = whole(path);
  opening.lockFile = wholePath(fileIn(path, kLockFileName));
  // Too many files open is the system's want, never a fact about the directory or
  // its lock file.
  auto failed = [&](int error) {
    opening.state = State::Failed;
    opening.failure = failureFromErrno(error, Op::Lock, opening.lockFile);
    return std::move(opening);
  };
  int error = 0;
  const int directory = directoryOf(path, error);
  if (directory < 0 && outOfFiles(error)) return failed(error);
  struct stat place {};
  if (directory < 0 || !statusOfDirectory(directory, place)) {  // nothing there to share, or not ours to lock
    opening.state = State::NoDirectory;
    return opening;
  }
  // A directory the run holds already, under this name or another: its lock file
  // is not opened again (closing a second descriptor may let the lock go).
  if (toTake && std::any_of(locks_.begin(), locks_.end(),
                            [&](const Held& lock) { return lock.file->lockedDirectory() == idOf(place); })) {
    opening.state = State::HeldAlready;
    return opening;
  }
  // A link, a directory or a socket in its place is never opened (the open itself
  // refuses them); a FIFO or a device is let go at once.
  struct stat info {};
  opening.state = State::Unusable;
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  const mode_t mode = lockFileMode(place);
  bool made = false;
  int descriptor = -1;
  if (toTake) {
    // The one there (every run's but the first), else one made now; one made by
    // another run in between is opened as it is.
    descriptor = openAtPatiently(directory, kLockFileName, kFlags);
    if (descriptor < 0 && errno == ENOENT) {
      descriptor = openAtPatiently(directory, kLockFileName, kFlags | O_CREAT | O_EXCL, mode);
      made = descriptor >= 0;
      if (!made && errno == EEXIST) descriptor = openAtPatiently(directory, kLockFileName, kFlags);
    }
  } else {
    descriptor = openAt(directory, kLockFileName, kFlags);
  }
  if (descriptor < 0) {
    const int error = errno;
    if (outOfFiles(error)) return failed(error);
    const bool there = ::fstatat(directory, kLockFileName, &info, AT_SYMLINK_NOFOLLOW) == 0;
    // None, and none to be made here: nothing the run writes here can be either.
    if (!there && (toTake ? error != EEXIST && error != ELOOP : error == ENOENT)) opening.state = State::Missing;
    return opening;
  }
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return opening;
  }
  // Whoever may open it may hold its lock: one made now, and one of the run's own
  // (any, as root) that more may open, is readable and writable as the mode says.
  if (made) {
    ownAsNew(descriptor, place, effectiveUser());
    if (::fchmod(descriptor, mode) == 0) info.st_mode = (info.st_mode & ~07777) | mode;
  } else if (toTake && (info.st_uid == effectiveUser() || effectiveUser() == 0) && (info.st_mode & 07777 & ~mode) != 0) {
    const mode_t tightened = info.st_mode & mode;
    if (::fchmod(descriptor, tightened) == 0) info.st_mode = (info.st_mode & ~07777) | tightened;
  }
  opening.state = State::Opened;
  opening.file = std::make_unique<PosixLockFile>(descriptor, info, place, directory, lockCommand_);
  return opening;
}

void PosixPlatform::holdLock(LockOpening opening, bool lockless) {
  locks_.push_back(Held{std::move(opening.file), opening.directory, opening.lockFile, lockless});
}

Platform::LockReach PosixPlatform::lockReach(const Bytes& path) {
  int error = 0;
  const int directory = directoryOf(path, error);
  struct stat info {};
  if (directory < 0 || !statusOfDirectory(directory, info)) return {};
  const int table = openAt(AT_FDCWD, "/proc/self/mountinfo", O_RDONLY);
  if (table < 0) return {};
  std::string text;
  char block[16 * 1024];
  ssize_t got;
  while ((got = ::read(table, block, sizeof block)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) text.append(block, static_cast<std::size_t>(got));
  ::close(table);
  return lockReachIn(text, major(info.st_dev), minor(info.st_dev));
}

void PosixPlatform::unlockAll() {
  for (const int descriptor : spare_) ::close(descriptor);
  spare_.clear();
  locks_.clear();  // closed, which lets the locks go
}

LocalTime PosixPlatform::now() {
  timespec clock {};
  if (::clock_gettime(CLOCK_REALTIME, &clock) != 0) throw failureFromErrno(errno, Op::Clock, "");
  std::tm local {};
  errno = 0;
  if (::localtime_r(&clock.tv_sec, &local) == nullptr) throw failureFromErrno(errno != 0 ? errno : EOVERFLOW, Op::Clock, "");
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,   local.tm_hour,
                   local.tm_min,         local.tm_sec,     static_cast<int>(clock.tv_nsec / 10'000'000),
                   static_cast<int>(local.tm_gmtoff / 60)};
}

std::optional<int> PosixPlatform::descriptorsLeft() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  // Far more than a run opens: no run meets it.
  if (limit.rlim_cur > 4096) return std::nullopt;
  const int most = static_cast<int>(limit.rlim_cur);
  int open = 0;
  for (int descriptor = 0; descriptor < most; ++descriptor)
    if (::fcntl(descriptor, F_GETFD) != -1) ++open;
  return most - open;
}

Platform::Room PosixPlatform::roomIn(const Bytes& directory) {
  Room room;
  struct statvfs fs {};
  if (::statvfs(directory.empty() ? "." : directory.c_str(), &fs) == 0 && fs.f_frsize > 0) {
    room.blockSize = fs.f_frsize;
    room.freeBytes = static_cast<std::uint64_t>(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * fs.f_frsize;
  }
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    room.fileSizeLimit = static_cast<std::uint64_t>(limit.rlim_cur);
  return room;
}

std::optional<LocalTime> PosixPlatform::lastWritten(const Bytes& path) {
  struct stat info {};
  try {
    int descriptor = -1;
    patiently([&] { descriptor = openFile(path, Op::Open, O_RDONLY, info); }, kOpenPause);
    ::close(descriptor);
  } catch (const Failure&) {
    return std::nullopt;
  }
  std::tm local {};
  if (::localtime_r(&info.st_mtim.tv_sec, &local) == nullptr) return std::nullopt;
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,   local.tm_hour,
                   local.tm_min,         local.tm_sec,     static_cast<int>(info.st_mtim.tv_nsec / 10'000'000),
                   static_cast<int>(local.tm_gmtoff / 60)};
}

std::unique_ptr<AppendFile> PosixPlatform::openToAppend(const Bytes& path) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  const Split where = split(path);
  int error = 0;
  const int directory = directoryOf(where.directory, error);
  if (directory < 0) throw failureFromErrno(error, Op::Append, whole(path));
  // The log there is opened; one is made only where none is (never through a link).
  int descriptor = openAt(directory, where.name, kFlags);
  bool made = false;
  if (descriptor < 0 && errno == ENOENT) {
    descriptor = openAt(directory, where.name, kFlags | O_CREAT | O_EXCL);
    made = descriptor >= 0;
    if (descriptor < 0 && errno == EEXIST) descriptor = openAt(directory, where.name, kFlags);  // made meanwhile
  }
  struct stat place {};
  if (made && statusOfDirectory(directory, place)) ownAsNew(descriptor, place, effectiveUser());
  if (descriptor < 0) {
    error = errno;
    if (error == ELOOP) return nullptr;  // a link in its place
    const Failure failure = failureFromErrno(error, Op::Append, whole(path));
    if (refusedForAMoment(directory, where.name, kFlags, error)) throw Refusal(Refusal::Kind::Moment, failure);
    throw failure;
  }
  return std::make_unique<PosixAppendFile>(descriptor, whole(path));
}

std::optional<Failure> PosixPlatform::writeAccess(const Bytes& path, bool inDirectory, Op op, const Bytes& name) {
  struct stat info {};
  const Split where = split(path);
  int error = 0;
  const int directory = directoryOf(where.directory, error);
  if (directory < 0) return directoryFailure(error, op, name);
  if (inDirectory) {
    if (::faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) return failureFromErrno(errno, op, name);
    return std::nullopt;
  }
  if (::fstatat(directory, where.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (::faccessat(directory, where.name.c_str(), W_OK, AT_EACCESS) != 0) return failureFromErrno(errno, op, name);
    return std::nullopt;
  }
  if (errno != ENOENT) return failureFromErrno(errno, op, name);
  if (::faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) return directoryFailure(errno, op, name);
  return std::nullopt;
}

}  // namespace

void startProcess() {
  // A hang-up from now on is kept by the handler, not acted on (one call that also
  // tells what the program was started with).
  struct sigaction hold {};
  hold.sa_handler = noteHangUp;
  sigemptyset(&hold.sa_mask);
  hold.sa_flags = SA_RESTART;
  holdingHangUp = 1;
  hangUpHeld = ::sigaction(SIGHUP, &hold, &hangUpAtStart) == 0;
  if (!hangUpHeld) holdingHangUp = 0;
  // Which are closed, in one look at all three: a number open to nothing is
  // invalid to poll. Only those are asked again (poll does not see a descriptor
  // open as a path only).
  pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool polled = ::poll(standard, 3, 0) >= 0;
  // Each closed one in turn takes the lowest free number: its own.
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (polled && (standard[descriptor].revents & POLLNVAL) == 0) continue;
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    closedAtStart[descriptor] = true;
    int null = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null < 0) null = ::open("/", O_PATH | O_DIRECTORY);  // no null device: a place holder all the same
    if (null >= 0 && null != descriptor) {
      ::dup2(null, descriptor);
      ::close(null);
    }
  }
  // One closed stays so: its writes fail, and it is never drained.
  outputAtStart = closedAtStart[STDOUT_FILENO] ? OutputKind{true, false, 0} : outputKind();
}

namespace {

// The heap grows once for the run's few buffers instead of growing and shrinking
// around every file read, and by what is needed once memory runs short.
constexpr int kHeapPad = 512 * 1024;
constexpr int kHeapTrimThreshold = 4 * 1024 * 1024;

// Set before the C++ runtime's own start asks the heap for its first memory (a
// constructor of this priority runs before every ordinary one), so that the heap's
// first growth is already the one a run needs. Where the system has no room for
// that much, the heap grows by what each request needs, as after a refusal, and
// the runtime's start gets its memory as it would have.
[[gnu::constructor(101)]] void padTheHeapFromTheStart() {
  ::mallopt(M_TOP_PAD, kHeapPad);
  ::mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold);
  void* first = std::malloc(1);
  if (first == nullptr) ::mallopt(M_TOP_PAD, 0);
  std::free(first);
}

}  // namespace

// Set again before the platform's own memory is asked for, for where the start had
// no room for it.
std::unique_ptr<Platform> makeSystemPlatform() {
  ::mallopt(M_TOP_PAD, kHeapPad);
  ::mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold);
  std::set_new_handler(growTheHeapAsNeeded);
  return std::unique_ptr<Platform>(new (std::nothrow) PosixPlatform);
}

}  // namespace wirpel
