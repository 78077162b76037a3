#include <gtest/gtest.h>

#include "platform/terminal.h"

namespace wirpel {
namespace {

// PC palette numbers become the terminal's own colour numbers; 8 to 15 are bold.
TEST(TerminalColour, TranslatesThePcPalette) {
  const std::tuple<int, int, const char*> colours[] = {
      {7, 0, "\x1b[0;37;40m"},  {15, 0, "\x1b[0;1;37;40m"}, {11, 0, "\x1b[0;1;36;40m"},
      {12, 0, "\x1b[0;1;31;40m"}, {1, 4, "\x1b[0;34;41m"},   {6, 3, "\x1b[0;33;46m"},
      {2, 5, "\x1b[0;32;45m"},  {9, 7, "\x1b[0;1;34;47m"}};
  for (const auto& [foreground, background, sequence] : colours)
    EXPECT_EQ(terminalColour(foreground, background), sequence) << foreground << "," << background;
}

}  // namespace
}  // namespace wirpel
