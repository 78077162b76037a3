/*
 * Draws a run's messages on the console at fixed rows, under a banner that clears the screen
 * first. The private drawing calls either go straight to the console or, while a quiet run holds
 * back, queue in held_. speak() replays that queue in order and ends the holding. Failure messages
 * and notes call it before they draw, the banner and the sysop's notice do not.
 */
#include "run/console_screen.h"

#include "input/cp437.h"

#include <exception>
#include <optional>
#include <utility>

namespace wirpel {
namespace {

constexpr int kBlack = 0;
constexpr int kLightGrey = 7;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kWhite = 15;

// Pads but never cuts. In the banner, 51 + 27 and 48 + 30 characters both make 78, so the two
// right-hand texts end in the same column.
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
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte
    // without this cast.
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || code == 0x7f) {
      shown += '^';
      // Flipping the 0x40 bit serves both ranges: 0x1B becomes 0x5B '[', 0x7F becomes 0x3F '?'.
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

void ConsoleScreen::clear() {
  if (holding_) return held_.push_back(Held{Held::Call::Clear, 0, 0, {}});
  console_.clear();
}

void ConsoleScreen::moveTo(int row, int column) {
  if (holding_) return held_.push_back(Held{Held::Call::MoveTo, row, column, {}});
  console_.moveTo(row, column);
}

void ConsoleScreen::setColour(int foreground, int background) {
  if (holding_) return held_.push_back(Held{Held::Call::Colour, foreground, background, {}});
  console_.setColour(foreground, background);
}

void ConsoleScreen::write(std::string_view text) {
  // The text is copied because the view may point into a temporary, as the banner's lines do, that
  // is gone before the replay.
  if (holding_) return held_.push_back(Held{Held::Call::Write, 0, 0, Bytes(text)});
  console_.write(text);
}

void ConsoleScreen::newLine() {
  if (holding_) return held_.push_back(Held{Held::Call::NewLine, 0, 0, {}});
  console_.newLine();
}

void ConsoleScreen::flush() {
  if (holding_) return held_.push_back(Held{Held::Call::Flush, 0, 0, {}});
  console_.flush();
}

void ConsoleScreen::speak() {
  // Later calls find holding_ false and return at once, so nothing is replayed twice.
  if (!std::exchange(holding_, false)) return;
  try {
    for (const Held& held : held_) {
      switch (held.call) {
        case Held::Call::Clear:
          console_.clear();
          break;
        case Held::Call::MoveTo:
          console_.moveTo(held.first, held.second);
          break;
        case Held::Call::Colour:
          console_.setColour(held.first, held.second);
          break;
        case Held::Call::Write:
          console_.write(held.text);
          break;
        case Held::Call::NewLine:
          console_.newLine();
          break;
        case Held::Call::Flush:
          console_.flush();
          break;
      }
    }
  } catch (const std::exception&) {  // out of memory: the rest of what was held is dropped, the run goes on
  }
  held_.clear();
}

// Writes the text as it is, so text that may come from a file has to go through visible() first,
// as cause() does.
void ConsoleScreen::line(int row, int foreground, std::string_view text) {
  moveTo(row, 1);
  setColour(foreground, kBlack);
  write(text);
  newLine();
}

void ConsoleScreen::showBanner() {
  clear();
  line(1, kWhite, padded("Wirpel", 51) + "Public Release Version 3.00");
  line(2, kLightCyan, padded("Last callers bulletins for your board.", 48) +
                          "Thanks for using this program!");
  flush();
}

// The sysop's call changes nothing: a quiet run holds it back as it holds the banner.
void ConsoleScreen::showSysopNotice() {
  line(4, kLightRed, kSysopNoticeText);
  flush();
}

void ConsoleScreen::cause(int row, const Failure& failure) {
  line(row, kLightGrey, visible(failure.describe()));
}

void ConsoleScreen::showConfigFailure(const Failure& failure) {
  // Without this a quiet run would queue the message too, and drop it with the rest.
  speak();
  line(6, kLightGrey, kConfigFailureText);
  line(8, kLightGrey, "Please refer to WIRPEL.DOC for details.");
  line(9, kLightGrey, "Execution halted!");
  cause(11, failure);
  flush();
}

void ConsoleScreen::showDoorFailure(const Failure& failure) {
  speak();
  line(6, kLightGrey, kDoorFailureText);
  line(8, kLightGrey, "This file must reside in the same directory as WIRPEL.EXE.");
  line(9, kLightGrey, "Please refer to WIRPEL.DOC for details.");
  line(10, kLightGrey, "Execution halted!");
  cause(12, failure);
  flush();
}

void ConsoleScreen::showUnhandledFailure(const Failure& failure) {
  speak();
  newLine();
  write(visible(failure.describe()));
  newLine();
  flush();
  returnOffered_ = console_.interactive();
}

void ConsoleScreen::showNote(std::string_view text) {
  speak();
  newLine();
  write(visible(text));
  newLine();
  flush();
}

void ConsoleScreen::offerReturnToSystem() {
  // Resets the flag, so one failure prompts at most once.
  if (!std::exchange(returnOffered_, false)) return;
  newLine();
  write("Hit any key to return to system");
  console_.waitForKey(kKeyWaitSeconds);
  newLine();
  flush();
}

int outputDone(Console& console) {
  // Flushed before asking, so that a failure on the last bytes counts too.
  console.flush();
  const std::optional<Failure> failure = console.outputFailure();
  if (!failure) return 0;
  console.writeError(visible(failure->describe()));
  return 1;
}

}  // namespace wirpel
