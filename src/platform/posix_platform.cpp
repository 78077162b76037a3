#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

#include "platform/operation.h"

namespace wirpel {
namespace {

Bytes parentOf(const Bytes& path) {
  const auto slash = path.rfind('/');
  if (slash == Bytes::npos) return ".";
  return slash == 0 ? Bytes("/") : path.substr(0, slash);
}

bool directoryExists(const Bytes& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The one place where the system's error numbers become the program's failures.
Failure failureFromErrno(int error, Op op, const Bytes& name) {
  const std::string where = verb(op) + name;
  switch (error) {
    case ENOENT:
      if (op == Op::ChangeDirectory || op == Op::CurrentDirectory)
        return Failure(failure::kPathNotFound, where);
      if (name.find('/') != Bytes::npos && !directoryExists(parentOf(name)))
        return Failure(failure::kPathNotFound, where);
      return Failure(failure::kFileNotFound, where);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return Failure(failure::kPathNotFound, where);
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:  // a FIFO nobody reads, a socket
      return Failure(failure::kAccessError, where);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Failure(failure::kDiskFull, where);
    case EMFILE:
    case ENFILE:
      return Failure(failure::kTooManyFiles, where);
    case EROFS:
    case ETXTBSY:
    case EWOULDBLOCK:
      return Failure(failure::kPermissionDenied, where);
    case EIO:
      return Failure(failure::kDeviceIoError, where);
    case ENOMEDIUM:
      return Failure(failure::kDiskNotReady, where);
    case ENOMEM:
      return Failure(failure::kOutOfMemory, where);
    default:
      return Failure(isDataTransfer(op) ? failure::kDeviceIoError : failure::kAccessError, where);
  }
}

[[noreturn]] void fail(Op op, const Bytes& name) { throw failureFromErrno(errno, op, name); }

bool sameIgnoringCase(const char* a, const Bytes& b) {
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return a[i] == '\0' && i == b.size();
}

// The files in the current directory whose names match a bare name ignoring ASCII
// case, sorted.
std::vector<Bytes> caseVariantsOf(const Bytes& name) {
  std::vector<Bytes> found;
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return found;
  // The entries straight from the system, without the status call of a directory
  // stream: a board directory takes one read and the read that ends it.
  alignas(dirent64) char entries[16 * 1024];
  ssize_t got;
  while ((got = ::getdents64(directory, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      if (sameIgnoringCase(entry->d_name, name)) found.emplace_back(entry->d_name);
      at += entry->d_reclen;
    }
  }
  ::close(directory);
  std::sort(found.begin(), found.end());
  return found;
}

// The first file in the current directory whose name matches a bare name ignoring
// ASCII case, or nothing.
Bytes caseVariant(const Bytes& name) {
  const std::vector<Bytes> found = caseVariantsOf(name);
  return found.empty() ? Bytes() : found.front();
}

// The file a name stands for: the exact name when it exists (a dangling symbolic
// link included), else for a bare name the first case variant in the current
// directory, else the name as given; then through symbolic links to the file they
// lead to, which may not exist yet. Leaves that file's status in `info` when it
// exists. The common case costs one call.
struct Located {
  Bytes path;
  bool exists = false;
  struct stat info {};
};

Located locate(const Bytes& name) {
  Located found{name};
  bool known = ::lstat(name.c_str(), &found.info) == 0;
  if (!known && name.find('/') == Bytes::npos) {
    const Bytes variant = caseVariant(name);
    if (!variant.empty()) {
      found.path = variant;
      known = ::lstat(variant.c_str(), &found.info) == 0;
    }
  }
  for (int hops = 0; known && S_ISLNK(found.info.st_mode) && hops < 32; ++hops) {
    std::string target(static_cast<std::size_t>(found.info.st_size) + 256, '\0');
    const ssize_t length = ::readlink(found.path.c_str(), target.data(), target.size());
    if (length < 0) break;
    target.resize(static_cast<std::size_t>(length));
    found.path = target.starts_with('/') ? target : parentOf(found.path) + "/" + target;
    known = ::lstat(found.path.c_str(), &found.info) == 0;
  }
  found.exists = known && !S_ISLNK(found.info.st_mode);
  return found;
}

// Renames a file only where no file is yet, in one step where the file system can.
bool renameIfMissing(const Bytes& from, const Bytes& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

int openOnce(const Bytes& path, int flags, mode_t mode = 0666) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Whether a file of this type may be opened this way: a regular file always, a
// character device (/dev/null) for writing only.
bool mayUse(const struct stat& info, int flags) {
  return S_ISREG(info.st_mode) || (S_ISCHR(info.st_mode) && (flags & O_ACCMODE) != O_RDONLY);
}

// Opens the file a name stands for: the exact name, else a case variant, else (with
// O_CREAT) a new file of that name, and leaves its status in `info`. No open waits
// (a FIFO with nobody at the other end would wait for ever): what is not a regular
// file, or a character device to write to, is refused with 75. The common case costs
// two calls.
int openFile(const Bytes& name, Op op, int flags, struct stat& info) {
  flags |= O_NONBLOCK;
  int descriptor = openOnce(name, flags & ~O_CREAT);
  int error = descriptor < 0 ? errno : 0;
  if (error == ENOENT && name.find('/') == Bytes::npos) {
    const Bytes variant = caseVariant(name);  // may change errno
    if (!variant.empty()) {
      descriptor = openOnce(variant, flags & ~O_CREAT);
      error = descriptor < 0 ? errno : 0;
    }
  }
  if (error == ENOENT && (flags & O_CREAT) != 0) {
    descriptor = openOnce(name, flags);
    error = descriptor < 0 ? errno : 0;
  }
  if (descriptor < 0) throw failureFromErrno(error, op, name);
  if (::fstat(descriptor, &info) != 0 || !mayUse(info, flags)) {
    ::close(descriptor);
    throw Failure(failure::kAccessError, verb(op) + name);
  }
  // A regular file never waits anyway; a device is written to as usual.
  if (S_ISCHR(info.st_mode)) ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return descriptor;
}

// What replacing the file a name stands for takes: the file itself (through
// symbolic links), the scratch file beside it, and the old file's status.
struct ReplacementPlan {
  Bytes target;
  Bytes scratch;
  bool exists = false;
  bool inPlace = false;  // a character device, written as it is
  struct stat old {};
};

// Who the run acts as, and the mask of the modes of the files it makes, asked once.
struct Identity {
  uid_t user;
  gid_t group;
  mode_t mask;
};
mode_t fileModeMask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}
const Identity& runAs() {
  static const Identity identity{::geteuid(), ::getegid(), fileModeMask()};
  return identity;
}

// Refuses to replace what the run could not have opened for writing: a read-only
// file, a directory, a FIFO or a socket.
ReplacementPlan planReplacement(const Bytes& name, Op op) {
  ReplacementPlan plan;
  const Located target = locate(name);
  plan.target = target.path;
  plan.scratch = plan.target + ".tmp";
  plan.exists = target.exists;
  plan.old = target.info;
  if (!plan.exists) return plan;
  plan.inPlace = S_ISCHR(plan.old.st_mode);
  if (!S_ISREG(plan.old.st_mode) && !plan.inPlace) throw Failure(failure::kAccessError, verb(op) + name);
  // Root may write anything, an owner what it has not made read-only; the system
  // answers for everyone else.
  const bool ownWritable = runAs().user == plan.old.st_uid && (plan.old.st_mode & S_IWUSR) != 0;
  if (runAs().user != 0 && !ownWritable && ::faccessat(AT_FDCWD, plan.target.c_str(), W_OK, AT_EACCESS) != 0)
    fail(op, name);
  return plan;
}

// Makes the scratch file of a plan anew (one left by an earlier run is deleted
// first, whatever it is), with the old file's owner, group and mode where the run
// may give them.
int createScratchFile(const ReplacementPlan& plan, Op op, const Bytes& name) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  const mode_t mode = plan.exists ? plan.old.st_mode & 07777 : 0666;
  int descriptor = openOnce(plan.scratch, kFlags, mode & 0777);
  if (descriptor < 0 && errno == EEXIST && ::unlink(plan.scratch.c_str()) == 0)
    descriptor = openOnce(plan.scratch, kFlags, mode & 0777);
  if (descriptor < 0) fail(op, name);
  if (plan.exists) {
    const bool sameOwner = plan.old.st_uid == runAs().user && plan.old.st_gid == runAs().group;
    if (!sameOwner && ::fchown(descriptor, plan.old.st_uid, plan.old.st_gid) != 0) {
      // not the run's to give: the new file keeps the run's own user and group
    }
    // The mode was given at the open; only what the umask took off, or a change of
    // owner (which clears the set-id bits), needs setting again.
    if (!sameOwner || (mode & ~(runAs().mask & 0777)) != mode || (mode & 07000) != 0)
      ::fchmod(descriptor, mode);
  }
  return descriptor;
}

void writeAll(int descriptor, std::string_view bytes, const Bytes& name) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(Op::Write, name);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

PosixConsole::PosixConsole() : TerminalConsole(::isatty(STDOUT_FILENO) == 1, "\n") {}

PosixConsole::~PosixConsole() { flush(); }

void PosixConsole::send(std::string_view rest) {
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;  // nowhere to show it
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool PosixConsole::interactive() { return terminal() && ::isatty(STDIN_FILENO) == 1; }

void PosixConsole::waitForKey(int seconds) {
  flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  termios saved {};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&input, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    char key;
    if (ready > 0 && (input.revents & POLLIN) != 0) {
      while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
      }
    }
    break;  // a key, the end of the wait, or a terminal that has gone
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

namespace {

// The heap grows once for the run's few buffers (the C++ runtime's own among them,
// made before main) instead of growing and shrinking around every file read. Set
// first of all, before any other initialisation asks for memory.
__attribute__((constructor(101))) void growTheHeapOnce() {
  ::mallopt(M_TOP_PAD, 512 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
}

}  // namespace

PosixPlatform::PosixPlatform() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);  // a file size limit is a full disk (EFBIG), not an end
}

PosixPlatform::~PosixPlatform() {
  for (const auto& [descriptor, name] : names_) ::close(descriptor);
  for (const auto& [descriptor, replacement] : replacements_) ::unlink(replacement.scratch.c_str());
  unlockAll();
}

const Bytes& PosixPlatform::nameOf(FileHandle file) const {
  static const Bytes kUnknown = "a file";
  const auto found = names_.find(file);
  return found == names_.end() ? kUnknown : found->second;
}

FileHandle PosixPlatform::openRead(const Bytes& name) {
  struct stat info {};
  const int descriptor = openFile(name, Op::Open, O_RDONLY, info);
  names_[descriptor] = name;
  return descriptor;
}

FileHandle PosixPlatform::create(const Bytes& name) {
  struct stat info {};
  const int descriptor = openFile(name, Op::Create, O_WRONLY | O_CREAT | O_TRUNC, info);
  names_[descriptor] = name;
  return descriptor;
}

FileHandle PosixPlatform::openAppend(const Bytes& name) {
  struct stat info {};
  const int descriptor = openFile(name, Op::Append, O_RDWR | O_CREAT | O_APPEND, info);
  const off_t size = info.st_size;
  if (size > 0) {
    char tail[128];
    const off_t start = std::max<off_t>(0, size - 128);
    const ssize_t got = ::pread(descriptor, tail, static_cast<std::size_t>(size - start), start);
    const char* mark = got > 0 ? std::find(tail, tail + got, '\x1a') : tail;
    if (got > 0 && mark != tail + got && ::ftruncate(descriptor, start + (mark - tail)) != 0) {
      const int error = errno;
      ::close(descriptor);
      throw failureFromErrno(error, Op::Append, name);
    }
  }
  names_[descriptor] = name;
  return descriptor;
}

FileHandle PosixPlatform::createReplacement(const Bytes& name) {
  const ReplacementPlan plan = planReplacement(name, Op::Replace);
  if (plan.inPlace) return create(plan.target);
  const int descriptor = createScratchFile(plan, Op::Replace, name);
  names_[descriptor] = name;
  replacements_[descriptor] = Replacement{plan.scratch, plan.target};
  return descriptor;
}

void PosixPlatform::commitReplacement(FileHandle replacement, bool replaceExisting) {
  const auto found = replacements_.find(replacement);
  if (found == replacements_.end()) return close(replacement);  // written in place
  const Bytes name = nameOf(replacement);
  const Replacement files = found->second;
  replacements_.erase(found);
  names_.erase(replacement);
  int error = 0;
  if (::fsync(replacement) != 0) error = errno;
  if (::close(replacement) != 0 && error == 0) error = errno;
  if (error == 0 && replaceExisting && ::rename(files.scratch.c_str(), files.target.c_str()) != 0)
    error = errno;
  if (error == 0 && !replaceExisting && !renameIfMissing(files.scratch, files.target))
    error = errno == EEXIST ? EACCES : errno;
  if (error != 0) ::unlink(files.scratch.c_str());
  if (error != 0) {
    throw failureFromErrno(error, Op::Replace, name);
  }
  // The rename itself reaches the disk with the directory (open already where the
  // run holds its lock).
  const Bytes directory = parentOf(files.target);
  const auto locked = std::find_if(locks_.begin(), locks_.end(), [&](const Lock& held) { return held.path == directory; });
  if (locked != locks_.end()) {
    ::fsync(locked->descriptor);
  } else if (const int opened = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); opened >= 0) {
    ::fsync(opened);
    ::close(opened);
  }
}

ScratchFile PosixPlatform::createScratch(const Bytes& name) {
  const ReplacementPlan plan = planReplacement(name, Op::Replace);
  if (plan.inPlace) return ScratchFile{create(plan.target), plan.target, plan.target};
  const int descriptor = createScratchFile(plan, Op::Replace, name);
  names_[descriptor] = plan.scratch;
  return ScratchFile{descriptor, plan.scratch, plan.target};
}

void PosixPlatform::putInPlace(const ScratchFile& scratch) {
  if (scratch.inPlace()) return;
  if (::rename(scratch.name.c_str(), scratch.replaces.c_str()) != 0) {
    const int error = errno;
    ::unlink(scratch.name.c_str());
    throw failureFromErrno(error, Op::Replace, scratch.replaces);
  }
}

std::size_t PosixPlatform::read(FileHandle file, char* into, std::size_t size) {
  ssize_t got;
  do {
    got = ::read(file, into, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int error = errno;
    const Bytes name = nameOf(file);
    close(file);
    throw failureFromErrno(error, Op::Read, name);
  }
  return static_cast<std::size_t>(got);
}

std::size_t PosixPlatform::readAt(FileHandle file, std::uint64_t offset, char* into,
                                  std::size_t size) {
  ssize_t got;
  do {
    got = ::pread(file, into, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) fail(Op::Read, nameOf(file));
  return static_cast<std::size_t>(got);
}

void PosixPlatform::write(FileHandle file, std::string_view bytes) {
  writeAll(file, bytes, nameOf(file));
}

void PosixPlatform::close(FileHandle file) {
  const Bytes name = nameOf(file);
  names_.erase(file);
  const auto replacement = replacements_.find(file);
  if (replacement != replacements_.end()) {
    ::close(file);
    ::unlink(replacement->second.scratch.c_str());
    replacements_.erase(replacement);
    return;
  }
  if (::close(file) != 0 && errno != EINTR) fail(Op::Close, name);
}

void PosixPlatform::remove(const Bytes& name) {
  if (::unlink(name.c_str()) == 0) return;
  int error = errno;
  if (error == ENOENT && name.find('/') == Bytes::npos) {
    const Bytes variant = caseVariant(name);  // may change errno
    if (!variant.empty()) error = ::unlink(variant.c_str()) == 0 ? 0 : errno;
  }
  if (error != 0) throw failureFromErrno(error, Op::Remove, name);
}

bool PosixPlatform::writable(const Bytes& name) {
  const Located target = locate(name);
  if (target.exists) {
    return (S_ISREG(target.info.st_mode) || S_ISCHR(target.info.st_mode)) &&
           ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) == 0;
  }
  return ::faccessat(AT_FDCWD, parentOf(target.path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::vector<Bytes> PosixPlatform::caseVariants(const Bytes& name) { return caseVariantsOf(name); }

Bytes PosixPlatform::pathFrom(const Bytes& directory, const Bytes& path) {
  return path.empty() || path.front() == '/' ? path : directory + "/" + path;
}

Bytes PosixPlatform::currentDirectory() {
  std::string path(256, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) fail(Op::CurrentDirectory, "");
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

void PosixPlatform::changeDirectory(const Bytes& path) {
  if (path.empty()) throw Failure(failure::kPathNotFound, verb(Op::ChangeDirectory) + "''");
  if (::chdir(path.c_str()) != 0) fail(Op::ChangeDirectory, path);
}

void PosixPlatform::selectDrive(const Bytes&) {}

void PosixPlatform::lockDirectoryOf(const Bytes& name, int waitSeconds) {
  lockDirectory(parentOf(locate(name).path), waitSeconds);
}

void PosixPlatform::lockDirectory(const Bytes& path, int waitSeconds) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;  // nothing there to share, or not ours to lock
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  bool askedWhose = false;
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    // Taken already: by this run under another name (nothing to do), or by another.
    if (error != EWOULDBLOCK || (!std::exchange(askedWhose, true) && holdsLockOn(descriptor))) {
      ::close(descriptor);  // a file system without locks, or a lock this run holds
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(descriptor);
      throw failureFromErrno(error, Op::Lock, path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  locks_.push_back(Lock{descriptor, path});
}

bool PosixPlatform::holdsLockOn(int directory) const {
  struct stat wanted {};
  if (::fstat(directory, &wanted) != 0) return false;
  for (const Lock& held : locks_) {
    struct stat info {};
    if (::fstat(held.descriptor, &info) == 0 && info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino)
      return true;
  }
  return false;
}

void PosixPlatform::unlockAll() {
  for (const Lock& held : locks_) ::close(held.descriptor);
  locks_.clear();
}

LocalTime PosixPlatform::now() {
  timespec clock {};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  std::tm local {};
  ::localtime_r(&clock.tv_sec, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,   local.tm_hour,
                   local.tm_min,         local.tm_sec,     static_cast<int>(clock.tv_nsec / 10'000'000)};
}

std::unique_ptr<Platform> makeSystemPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace wirpel
