#pragma once

#include "platform/platform.h"

namespace wirpel {

// Everything a run shows: the banner, then at most one notice or message.
class ConsoleScreen {
 public:
  explicit ConsoleScreen(Console& console) : console_(console) {}

  void showBanner();
  void showSysopNotice();
  void showConfigFailure();
  void showDoorFailure();
  // A failure no recovery handles: its text and where, then (on a terminal) a
  // key to return to the system.
  void showUnhandledFailure(const Failure& failure);

 private:
  void line(int row, int foreground, std::string_view text);

  Console& console_;
};

}  // namespace wirpel
