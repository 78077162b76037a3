// The system's error numbers become the numbers a sysop knows, each in one place
// per platform: a number mapped wrong tells the sysop to mend the wrong thing (a
// read-only file system is no refused access). The failure keeps the whole path
// it names and the system's own words for the error.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include "platform/system_failure.h"

namespace wirpel::testing {
namespace {

// One row of the table: a system error, the operation it struck and the number it must give. The
// operation belongs to the key, since one error can give two numbers: "not found" is kFileNotFound
// for Op::Open but kPathNotFound for Op::ChangeDirectory.
struct Mapped {
  // Printed with a failed expectation: the test loops over the rows, so the source line alone
  // would not tell which row broke.
  const char* what;
  // Wide enough for a Win32 error code; on the errno side failureOf casts it back to int.
  unsigned long error;
  Op op;
  int number;
};

#ifdef _WIN32
// Rows with kAccessError and Op::Replace serve the second test too, which wants at least three of
// them with differing system texts. The last two rows show the fallback for an error without a
// mapping of its own: kDeviceIoError while reading, kAccessError while opening.
const Mapped kMap[] = {
    {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, Op::Open, failure::kFileNotFound},
    {"ERROR_FILE_NOT_FOUND, a directory", ERROR_FILE_NOT_FOUND, Op::ChangeDirectory, failure::kPathNotFound},
    {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, Op::Open, failure::kPathNotFound},
    {"ERROR_INVALID_NAME", ERROR_INVALID_NAME, Op::Open, failure::kPathNotFound},
    {"ERROR_DIRECTORY", ERROR_DIRECTORY, Op::Open, failure::kPathNotFound},
    {"ERROR_BAD_PATHNAME", ERROR_BAD_PATHNAME, Op::Open, failure::kPathNotFound},
    {"ERROR_FILENAME_EXCED_RANGE", ERROR_FILENAME_EXCED_RANGE, Op::Open, failure::kPathNotFound},
    {"ERROR_INVALID_DRIVE", ERROR_INVALID_DRIVE, Op::Open, failure::kPathNotFound},
    {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, Op::Replace, failure::kAccessError},
    {"ERROR_FILE_EXISTS", ERROR_FILE_EXISTS, Op::Replace, failure::kAccessError},
    {"ERROR_ALREADY_EXISTS", ERROR_ALREADY_EXISTS, Op::Replace, failure::kAccessError},
    {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, Op::Open, failure::kPermissionDenied},
    {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, Op::Read, failure::kPermissionDenied},
    {"ERROR_WRITE_PROTECT", ERROR_WRITE_PROTECT, Op::Replace, failure::kPermissionDenied},
    {"ERROR_TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES, Op::Open, failure::kTooManyFiles},
    {"ERROR_TOO_MANY_OPEN_FILES, a lock", ERROR_TOO_MANY_OPEN_FILES, Op::Lock, failure::kTooManyFiles},
    {"ERROR_DISK_FULL", ERROR_DISK_FULL, Op::Write, failure::kDiskFull},
    {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL, Op::Write, failure::kDiskFull},
    {"ERROR_NOT_READY", ERROR_NOT_READY, Op::Open, failure::kDiskNotReady},
    {"ERROR_CRC", ERROR_CRC, Op::Read, failure::kDiskMediaError},
    {"ERROR_SECTOR_NOT_FOUND", ERROR_SECTOR_NOT_FOUND, Op::Read, failure::kDiskMediaError},
    {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY, Op::Open, failure::kOutOfMemory},
    {"ERROR_OUTOFMEMORY", ERROR_OUTOFMEMORY, Op::Write, failure::kOutOfMemory},
    {"ERROR_GEN_FAILURE", ERROR_GEN_FAILURE, Op::Write, failure::kDeviceIoError},
    {"another error, moving data", ERROR_INVALID_PARAMETER, Op::Read, failure::kDeviceIoError},
    {"another error, elsewhere", ERROR_INVALID_PARAMETER, Op::Open, failure::kAccessError},
};
// Both platforms define this helper with the same signature, so the loops below reach the system's
// own mapping function without an #ifdef.
Failure failureOf(const Mapped& m, const Bytes& name) { return failureFromWin32(m.error, m.op, name); }
#else
// EACCES, EPERM and EEXIST are the three rows with kAccessError and Op::Replace, just enough for
// the second test; taking one out or changing its operation makes that test's size check fail.
// EINVAL plays the unmapped error, whose number depends on whether data was being moved.
const Mapped kMap[] = {
    {"ENOENT", ENOENT, Op::Open, failure::kFileNotFound},
    {"ENOENT, a directory", ENOENT, Op::ChangeDirectory, failure::kPathNotFound},
    {"ENOTDIR", ENOTDIR, Op::Open, failure::kPathNotFound},
    {"ENAMETOOLONG", ENAMETOOLONG, Op::Open, failure::kPathNotFound},
    {"ELOOP", ELOOP, Op::Open, failure::kPathNotFound},
    {"EACCES", EACCES, Op::Replace, failure::kAccessError},
    {"EPERM", EPERM, Op::Replace, failure::kAccessError},
    {"EISDIR", EISDIR, Op::Open, failure::kAccessError},
    {"EEXIST", EEXIST, Op::Replace, failure::kAccessError},
    {"ENXIO", ENXIO, Op::Open, failure::kAccessError},
    {"ENOSPC", ENOSPC, Op::Write, failure::kDiskFull},
    {"EDQUOT", EDQUOT, Op::Write, failure::kDiskFull},
    {"EFBIG", EFBIG, Op::Write, failure::kDiskFull},
    {"EMFILE", EMFILE, Op::Open, failure::kTooManyFiles},
    {"EMFILE, a lock", EMFILE, Op::Lock, failure::kTooManyFiles},
    {"ENFILE", ENFILE, Op::Replace, failure::kTooManyFiles},
    {"EROFS", EROFS, Op::Replace, failure::kPermissionDenied},
    {"ETXTBSY", ETXTBSY, Op::Replace, failure::kPermissionDenied},
    {"EWOULDBLOCK", EWOULDBLOCK, Op::Open, failure::kPermissionDenied},
    {"EIO", EIO, Op::Read, failure::kDeviceIoError},
    {"ENOMEDIUM", ENOMEDIUM, Op::Open, failure::kDiskNotReady},
    {"ENOMEM", ENOMEM, Op::Open, failure::kOutOfMemory},
    {"another error, moving data", EINVAL, Op::Read, failure::kDeviceIoError},
    {"another error, elsewhere", EINVAL, Op::Open, failure::kAccessError},
};
// The cast loses nothing, as the table's errno values are small positive integers.
Failure failureOf(const Mapped& m, const Bytes& name) { return failureFromErrno(static_cast<int>(m.error), m.op, name); }
#endif

TEST(ErrorMap, EachSystemErrorIsTheNumberASysopKnows) {
  // Only text to carry into the failure: the test opens no file, so the same path serves on
  // Windows too.
  const Bytes name = "/bbs/WIRPEL.DAT";
  for (const Mapped& m : kMap) {
    const Failure failure = failureOf(m, name);
    EXPECT_EQ(failure.number(), m.number) << m.what;
    // verb() must bring its own trailing space, as the name is joined straight on: "replacing "
    // and the path give "replacing /bbs/WIRPEL.DAT".
    EXPECT_EQ(failure.where(), verb(m.op) + name) << m.what;
    EXPECT_EQ(failure.path(), name) << m.what;
    // The system's words say which error it was, where the number is one of many.
    EXPECT_FALSE(failure.system().empty()) << m.what;
    // Pins the order of the parts: the program's description, a colon and a space, then the
    // system's words.
    EXPECT_EQ(failure.explain(), failure.describe() + ": " + failure.system()) << m.what;
    // Windows message texts commonly end in a line break, which would split the one-line
    // explanation if it were kept.
    EXPECT_EQ(failure.system().find_first_of("\r\n"), Bytes::npos) << m.what;
  }
}

// The errors one number stands for are told apart by the system's words.
TEST(ErrorMap, TheSystemsWordsTellApartTheErrorsOfOneNumber) {
  // The name "B" is the same for each row, so a difference between two entries can come only from
  // the error.
  std::vector<Bytes> words;
  for (const Mapped& m : kMap)
    if (m.number == failure::kAccessError && m.op == Op::Replace) words.push_back(failureOf(m, "B").system());
  // Without this the comparison below would pass with nothing to compare, for example after the
  // rows' operations were changed.
  ASSERT_GE(words.size(), 3u);
  // Compares each pair once: three texts give the pairs 0-1, 0-2 and 1-2.
  for (std::size_t i = 0; i < words.size(); ++i)
    for (std::size_t j = i + 1; j < words.size(); ++j) EXPECT_NE(words[i], words[j]) << words[i];
#ifndef _WIN32
  // Spells the whole sentence out once, so that a change to the wording or the order shows.
  // Windows has other words for a refused access and another mapping function.
  EXPECT_EQ(failureFromErrno(EACCES, Op::Replace, "/bbs/WIRPEL.ANS").explain(),
            "Path/File access error (error 75) while replacing /bbs/WIRPEL.ANS: Permission denied");
#endif
}

// A failure the program decides itself has no words of the system's to add.
TEST(ErrorMap, ARefusalOfTheProgramsOwnAddsNothing) {
  // Built without system words, so explain() must also drop the ": " that would join them.
  const Failure refused(failure::kAccessError, "replacing /bbs/WIRPEL.ANS");
  EXPECT_EQ(refused.explain(), "Path/File access error (error 75) while replacing /bbs/WIRPEL.ANS");
  EXPECT_EQ(refused.explain(), refused.describe());
}

}  // namespace
}  // namespace wirpel::testing
