/*
 * Puts a run's messages on the console: the banner in rows 1 and 2, then a notice or failure at
 * fixed rows below it, while notes and unhandled failures go wherever the cursor stands. Text that
 * may come from files passes through the caret-notation filter before it is written. Each message
 * ends with a flush, and an unhandled failure also arms the later wait for a key.
 */
#include "run/console_screen.h"

#include "input/cp437.h"

#include <optional>
#include <utility>

namespace wirpel {
namespace {

constexpr int kBlack = 0;
constexpr int kLightGrey = 7;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kWhite = 15;

// Pads on the right only: text already at or over the width comes back whole, never cut.
Bytes padded(std::string_view text, std::size_t width) {
  Bytes field(text);
  if (field.size() < width) field.append(width - field.size(), ' ');
  return field;
}

}  // namespace

Bytes visible(std::string_view text) {
  Bytes shown;
  shown.reserve(text.size());
  for (const char byte : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes
    // without this cast.
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || code == 0x7f) {
      shown += '^';
      // Flipping bit 6 gives the caret letter: 0x1B becomes 0x5B, "[", and 0x7F becomes 0x3F, "?".
      shown += static_cast<char>(code ^ 0x40);
    } else {
      shown += byte;
    }
  }
  return shown;
}

Bytes readable(std::string_view text, bool utf8) {
  Bytes shown = visible(text);
  if (!utf8) return shown;
  Bytes turned;
  // Only a first guess: some CP437 characters, such as the box lines, take three bytes in UTF-8,
  // and the string then grows.
  turned.reserve(shown.size() * 2);
  for (const char byte : shown) appendUtf8(turned, static_cast<unsigned char>(byte));
  return turned;
}

// Writes the text unfiltered and does not flush; both are left to the caller.
void ConsoleScreen::line(int row, int foreground, std::string_view text) {
  console_.moveTo(row, 1);
  console_.setColour(foreground, kBlack);
  console_.write(text);
  console_.newLine();
}

void ConsoleScreen::showBanner() {
  console_.clear();
  // The second part starts at column 52 here and at 49 in the next row, so both rows end at column
  // 78.
  line(1, kWhite, padded("Wirpel", 51) + "Public Release Version 3.00");
  line(2, kLightCyan, padded("Last callers bulletins for your board.", 48) +
                          "Thanks for using this program!");
  console_.flush();
}

void ConsoleScreen::showSysopNotice() {
  line(4, kLightRed, kSysopNoticeText);
  console_.flush();
}

void ConsoleScreen::cause(int row, const Failure& failure) {
  line(row, kLightGrey, visible(failure.describe()));
}

void ConsoleScreen::showConfigFailure(const Failure& failure) {
  line(6, kLightGrey, kConfigFailureText);
  line(8, kLightGrey, "Please refer to WIRPEL.DOC for details.");
  line(9, kLightGrey, "Execution halted!");
  cause(11, failure);
  console_.flush();
}

void ConsoleScreen::showDoorFailure(const Failure& failure) {
  line(6, kLightGrey, kDoorFailureText);
  line(8, kLightGrey, "This file must reside in the same directory as WIRPEL.EXE.");
  line(9, kLightGrey, "Please refer to WIRPEL.DOC for details.");
  line(10, kLightGrey, "Execution halted!");
  cause(12, failure);
  console_.flush();
}

void ConsoleScreen::showUnhandledFailure(const Failure& failure) {
  console_.newLine();
  console_.write(visible(failure.describe()));
  console_.newLine();
  console_.flush();
  returnOffered_ = console_.interactive();
}

void ConsoleScreen::showNote(std::string_view text) {
  console_.newLine();
  console_.write(visible(text));
  console_.newLine();
  console_.flush();
}

void ConsoleScreen::offerReturnToSystem() {
  // Taking the offer clears it, so a second call neither prompts nor waits.
  if (!std::exchange(returnOffered_, false)) return;
  console_.newLine();
  console_.write("Hit any key to return to system");
  console_.waitForKey(kKeyWaitSeconds);
  console_.newLine();
  console_.flush();
}

int outputDone(Console& console) {
  // Flushed first, so that a failure to write what was still buffered is seen below.
  console.flush();
  const std::optional<Failure> failure = console.outputFailure();
  if (!failure) return 0;
  console.writeError(visible(failure->describe()));
  return 1;
}

}  // namespace wirpel
