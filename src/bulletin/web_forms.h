#pragma once

#include <string>
#include <string_view>

#include "list/caller_record.h"

namespace wirpel {

// The ANSI bulletin as one HTML page, turned as its bytes come: UTF-8, CP437's
// characters as Unicode, the sixteen colours and blink as CSS classes, every row
// of the bulletin one line of the page, never wrapped. The form feed and anything
// else below 0x20 but the line ends are left out; text is escaped, so that nothing
// read from a file becomes markup.
class HtmlBulletin {
 public:
  // The page's head, with the title "Wirpel Callers to " and the board's name.
  static std::string head(std::string_view boardName);
  // The HTML for the next bytes of the bulletin.
  std::string add(std::string_view bytes);
  // The end of the page.
  std::string finish();

 private:
  void setAttributes(std::string_view parameters);
  void closeSpan(std::string& html);

  int foreground_ = 7;  // the PC palette: 0 black to 15 white
  int background_ = 0;
  bool bright_ = false;
  bool blink_ = false;
  bool spanOpen_ = false;
  bool inEscape_ = false;
  std::string parameters_;  // of the escape sequence being read
};

// A record as a JSON object: date, time, name, place, speed as shown, calls, and
// whether it was a first call, the text turned from CP437 into UTF-8.
std::string jsonRecord(const CallerRecord& record);

}  // namespace wirpel
