#pragma once

#include <exception>
#include <string>
#include <utility>

namespace wirpel {

// Every value the program handles is a byte string in the board's code page.
using Bytes = std::string;

// The failure numbers the program reports, with the texts a sysop knows them by.
namespace failure {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kInternalError = 51;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace failure

// The text of a failure number, such as "Path not found" for 76.
std::string failureText(int number);

// A failed operation: its number, its text and where it happened ("opening
// WIRPEL.DAT"). Failures are thrown and caught by the recovery point in force.
class Failure : public std::exception {
 public:
  // A failure the program decides itself: there are no words of the system's to add.
  Failure(int number, std::string where);
  // A failure the system gave: the whole path it names (empty where it names none)
  // and the system's own words for it, taken at the failing call ("Permission
  // denied").
  Failure(int number, std::string where, std::string path, std::string system);

  int number() const { return number_; }
  const std::string& text() const { return text_; }
  const std::string& where() const { return where_; }
  const std::string& path() const { return path_; }
  const std::string& system() const { return system_; }
  // The text and the place on one line, as the console shows it.
  std::string describe() const;
  // As describe, followed by the system's own words where it gave any, as the log
  // and --check show it: "Path/File access error (error 75) while replacing
  // /bbs/WIRPEL.ANS: Permission denied".
  std::string explain() const;
  const char* what() const noexcept override { return text_.c_str(); }
  // What the log adds after the place (how long a lock was waited for), or empty.
  const std::string& note() const { return note_; }
  Failure& noted(std::string note) {
    note_ = std::move(note);
    return *this;
  }

 private:
  int number_;
  std::string text_;
  std::string where_;
  std::string note_;
  std::string path_;
  std::string system_;
};

}  // namespace wirpel
