#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "list/caller_record.h"
#include "platform/platform.h"

namespace wirpel {

// The ANSI bulletin as one HTML page, turned as its bytes come: UTF-8, CP437's
// characters as Unicode, the sixteen colours and blink as CSS classes, every row
// of the bulletin one line of the page, never wrapped. The form feed, DEL and
// anything else below 0x20 but the line ends are left out; text is escaped, so that
// nothing read from a file becomes markup.
class HtmlBulletin {
 public:
  // The page's head, with the title "Wirpel Callers to " and the board's name as
  // the body shows it.
  static std::string head(std::string_view boardName);
  // The HTML for the next bytes of the bulletin.
  std::string add(std::string_view bytes);
  // The end of the page; `updated`, where not empty, is shown below the bulletin as
  // when the list was last changed.
  std::string finish(std::string_view updated = {});

 private:
  static std::string titleText(std::string_view boardName);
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

// A record's date and time as ISO 8601 local time without an offset
// ("2026-12-24T04:32:00"), of the century that puts the date nearest to `today`
// (the list holds two digits of the year); nothing where either is none.
std::optional<std::string> isoWhen(const CallerRecord& record, const LocalTime& today);

// A record as a JSON object, its text turned from CP437 into UTF-8: date, time,
// name and place as stored, city and state (the place split at its first ", "),
// when (as isoWhen, or null), speed (a number where it is digits; null with local
// true where it is one character, shown "Local"; else the text), local, calls (a
// number where it is digits, else the text) and whether it was a first call.
std::string jsonRecord(const CallerRecord& record, const LocalTime& today);

}  // namespace wirpel
