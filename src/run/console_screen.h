#pragma once

#include <vector>

#include "platform/platform.h"

namespace wirpel {

// Everything a run shows: the banner, then at most one notice or message.
class ConsoleScreen {
 public:
  // `quiet`: what is shown is held back, the banner and the sysop's notice too,
  // until anything goes wrong or is skipped (any other show, or speak()); from then
  // on everything comes, what was held first, as it would have without `quiet`.
  // What is still held when the screen goes is dropped: not a byte was written.
  explicit ConsoleScreen(Console& console, bool quiet = false) : console_(console), holding_(quiet) {}

  // Lets through what is held, and all that follows. Never fails: what the
  // console cannot take is dropped.
  void speak();

  void showBanner();
  void showSysopNotice();
  // The two failure messages, each with the lines under it and the failure that led
  // to it below them (on row 11 and row 12), as "Input past end of file (error 62)
  // while reading WIRPEL.CFG".
  void showConfigFailure(const Failure& cause);
  void showDoorFailure(const Failure& cause);
  // A failure no recovery handles: its text and where.
  void showUnhandledFailure(const Failure& failure);
  // A line about something the run goes on without (a log it skips, a lock the file
  // system does not have); no key is waited for.
  void showNote(std::string_view text);
  // After an unhandled failure, on a terminal: a key to return to the system, waited
  // for at most kKeyWaitSeconds. The run calls it once every file is closed and
  // every lock released, so that nobody else waits while it does.
  void offerReturnToSystem();

 private:
  void line(int row, int foreground, std::string_view text);
  void cause(int row, const Failure& failure);
  // The console's drawing, held back or passed on.
  void clear();
  void moveTo(int row, int column);
  void setColour(int foreground, int background);
  void write(std::string_view text);
  void newLine();
  void flush();

  // One call to the console held back.
  struct Held {
    enum class Call { Clear, MoveTo, Colour, Write, NewLine, Flush } call;
    int first = 0;
    int second = 0;
    Bytes text;
  };

  Console& console_;
  bool holding_;
  std::vector<Held> held_;
  bool returnOffered_ = false;
};

// The texts a run shows that --check tells of.
inline constexpr std::string_view kSysopNoticeText = "Sysop log on detected... Doing Nothing.";
inline constexpr std::string_view kConfigFailureText = "Error opening file WIRPEL.CFG.";
inline constexpr std::string_view kDoorFailureText = "Error opening file DOOR.SYS.";

// How long a report waits for a key before the run ends by itself.
inline constexpr int kKeyWaitSeconds = 30;

// Text from a file (a name, a path) as the console may show it: each control byte
// (below 0x20, and 0x7F) in caret notation, ESC as "^[", CR as "^M", DEL as "^?",
// so that nothing read from a file can steer a terminal. Bytes from 0x80 up pass.
Bytes visible(std::string_view text);

// A value from a file (CP437, as the bulletins hold it) as people read it: as
// `visible` shows it, with each byte from 0x80 up turned into its character in
// UTF-8 where `utf8`, else left as it is.
Bytes readable(std::string_view text, bool utf8);

// The exit status once everything is written to standard output: 0, or 1 with a
// line on standard error where it did not take all of it.
int outputDone(Console& console);

}  // namespace wirpel
