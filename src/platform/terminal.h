#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace wirpel {

// The ECMA-48 sequence that selects a PC palette colour pair (foreground 0 to 15,
// background 0 to 7) on a terminal: the PC order (1 blue, 4 red) is translated to
// the terminal's (31 red, 34 blue), and 8 to 15 become bold.
std::string terminalColour(int foreground, int background);

// A console that gathers what it shows and sends it on at each flush. On a terminal
// it clears, positions and colours with ECMA-48 sequences and ends lines with CR LF;
// otherwise it writes the texts alone, each line ended by `plainLineEnd`.
class TerminalConsole : public Console {
 public:
  TerminalConsole(bool terminal, std::string_view plainLineEnd)
      : terminal_(terminal), plainLineEnd_(plainLineEnd) {}
  void clear() override;
  void moveTo(int row, int column) override;
  void setColour(int foreground, int background) override;
  void write(std::string_view text) override;
  void newLine() override;
  void flush() override;
  void writeError(std::string_view line) override;

 protected:
  // Sends bytes to the screen; what cannot be shown is dropped.
  virtual void send(std::string_view bytes) = 0;
  // The same for standard error.
  virtual void sendError(std::string_view bytes) = 0;
  bool terminal() const { return terminal_; }
  void useSequences(bool terminal) { terminal_ = terminal; }

 private:
  bool terminal_;
  std::string_view plainLineEnd_;
  std::string pending_;
};

}  // namespace wirpel
