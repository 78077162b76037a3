/*
 * Texts and sequences gather in one buffer, in call order, until a flush hands them to the derived
 * class's send.
 */
#include "platform/terminal.h"

namespace wirpel {

std::string terminalColour(int foreground, int background) {
  // The leading 0 ends the bold an earlier bright colour left on; 12 on 1 gives "0;1;31;44m" after
  // the escape.
  std::string sequence = "\x1b[0;";
  if (foreground >= 8) sequence += "1;";
  sequence += '3';
  sequence += static_cast<char>('0' + kAnsiColourOrder[foreground & 7]);
  sequence += ";4";
  sequence += static_cast<char>('0' + kAnsiColourOrder[background & 7]);
  sequence += 'm';
  return sequence;
}

void TerminalConsole::clear() {
  if (terminal_) pending_ += "\x1b[2J\x1b[H";
}

void TerminalConsole::moveTo(int row, int column) {
  if (terminal_) pending_ += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

void TerminalConsole::setColour(int foreground, int background) {
  if (terminal_) pending_ += terminalColour(foreground, background);
}

void TerminalConsole::write(std::string_view text) { pending_ += text; }

void TerminalConsole::newLine() { pending_ += terminal_ ? "\r\n" : plainLineEnd_; }

void TerminalConsole::writeError(std::string_view line) {
  // What was gathered before goes out first, so the error line, which skips the buffer, does not
  // overtake it.
  flush();
  std::string text(line);
  text += plainLineEnd_;
  sendError(text);
}

void TerminalConsole::flush() {
  if (!pending_.empty()) send(pending_);
  pending_.clear();
}

}  // namespace wirpel
