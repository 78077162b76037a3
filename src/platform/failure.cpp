/*
 * Turns a failure number into its fixed text once, as a Failure is built, and joins the stored
 * parts into a line only when one is asked for.
 */
#include "platform/failure.h"

#include <utility>

namespace wirpel {

std::string failureText(int number) {
  switch (number) {
    case failure::kIllegalFunctionCall: return "Illegal function call";
    case failure::kOutOfMemory: return "Out of memory";
    case failure::kInternalError: return "Internal error";
    case failure::kFileNotFound: return "File not found";
    case failure::kDeviceIoError: return "Device I/O error";
    case failure::kDiskFull: return "Disk full";
    case failure::kInputPastEnd: return "Input past end of file";
    case failure::kTooManyFiles: return "Too many files";
    case failure::kPermissionDenied: return "Permission denied";
    case failure::kDiskNotReady: return "Disk not ready";
    case failure::kDiskMediaError: return "Disk-media error";
    case failure::kAccessError: return "Path/File access error";
    case failure::kPathNotFound: return "Path not found";
  }
  // A number outside the table still gets a text, so 99 while opening X reads "Unprintable error
  // (error 99) while opening X".
  return "Unprintable error";
}

// Leaves the path and the system's words empty, so explain gives the same line as describe.
Failure::Failure(int number, std::string where)
    : number_(number), text_(failureText(number)), where_(std::move(where)) {}

Failure::Failure(int number, std::string where, std::string path, std::string system)
    : number_(number),
      text_(failureText(number)),
      where_(std::move(where)),
      path_(std::move(path)),
      system_(std::move(system)) {}

std::string Failure::describe() const {
  return text_ + " (error " + std::to_string(number_) + ") while " + where_;
}

// Neither the path nor the note is added here; a caller that wants them reads them itself.
std::string Failure::explain() const {
  return system_.empty() ? describe() : describe() + ": " + system_;
}

}  // namespace wirpel
