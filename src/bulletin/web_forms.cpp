/*
 * Turns bulletin bytes into an HTML page and caller records into JSON. A page is head(), then
 * add() for the bulletin's bytes in order, then finish(). The converter keeps its colours, the
 * open span and a half-read escape sequence between calls to add(), so the bytes may be cut
 * anywhere. Attributes become class names that the style sheet from head() defines. jsonRecord
 * stands apart from the converter and uses isoWhen to turn a two-digit year into a full date.
 */
#include "bulletin/web_forms.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bulletin/bulletin_text.h"
#include "input/cp437.h"

namespace wirpel {
namespace {

// The PC text-mode palette, as the DOS screen showed it.
constexpr const char* kPalette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                      "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                      "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// CP437 text as HTML text: UTF-8, with the bytes markup gives meaning escaped.
void appendHtmlText(std::string& html, unsigned char byte) {
  switch (byte) {
    case '&': html += "&amp;"; return;
    case '<': html += "&lt;"; return;
    case '>': html += "&gt;"; return;
    case '"': html += "&quot;"; return;
    default: appendUtf8(html, byte);
  }
}

std::string htmlText(std::string_view text) {
  std::string html;
  for (const char byte : text) appendHtmlText(html, static_cast<unsigned char>(byte));
  return html;
}

}  // namespace

// The board's name as the page's body shows it in the title line (escape sequences
// and control bytes left out), without its markup: text is escaped, so every '<'
// opens a tag. A line end becomes a blank.
std::string HtmlBulletin::titleText(std::string_view boardName) {
  // A fresh converter does the work, so colours set inside the name cannot leak into the page
  // being built.
  const std::string shown = HtmlBulletin().add(boardName);
  std::string text;
  bool inTag = false;
  for (const char c : shown) {
    // Either bracket only switches the state and is not copied itself. Entities such as &lt; pass
    // through, so the result is still escaped for use in the title element.
    if (c == '<' || c == '>') inTag = c == '<';
    else if (!inTag) text += c == '\n' ? ' ' : c;
  }
  return text;
}

std::string HtmlBulletin::head(std::string_view boardName) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n<link rel=\"icon\" href=\"data:,\">\n<title>Wirpel Callers to " +
      titleText(boardName) +
      "</title>\n<style>\n"
      "body { background: #000000; margin: 1em; }\n"
      "pre { font-family: monospace; white-space: pre; margin: 0; line-height: 1.2; }\n";
  for (int colour = 0; colour < 16; ++colour)
    page += ".f" + std::to_string(colour) + " { color: " + kPalette[colour] + "; }\n";
  // Eight are enough for backgrounds: add() raises only the foreground by 8 when bright is set.
  for (int colour = 0; colour < 8; ++colour)
    page += ".b" + std::to_string(colour) + " { background: " + kPalette[colour] + "; }\n";
  page +=
      ".blink { animation: blink 1s step-end infinite; }\n"
      ".updated { color: #aaaaaa; font-family: monospace; }\n"
      "@keyframes blink { 50% { visibility: hidden; } }\n"
      "</style>\n</head>\n<body>\n<pre>\n";  // the line end after <pre> is no part of it
  return page;
}

void HtmlBulletin::closeSpan(std::string& html) {
  if (spanOpen_) html += "</span>";
  spanOpen_ = false;
}

// Select Graphic Rendition: 0 resets, 1 is bright, 5 blinks, 30-37 and 40-47 are
// the colours; anything else changes nothing.
void HtmlBulletin::setAttributes(std::string_view parameters) {
  // A sequence without numbers, ESC [ m, means reset; left empty, the loop would not run at all.
  if (parameters.empty()) parameters = "0";
  while (!parameters.empty()) {
    const std::size_t end = parameters.find(';');
    const std::string_view number = parameters.substr(0, end);
    parameters = end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
    int value = 0;
    for (const char digit : number) value = value * 10 + (digit - '0');
    // An empty number between semicolons counts as 0, so "1;;31" sets bright, resets, then sets
    // the colour. An empty one at the very end is not seen, because the loop has stopped by then.
    if (number.empty() || value == 0) {
      foreground_ = 7, background_ = 0, bright_ = false, blink_ = false;
    } else if (value == 1) {
      bright_ = true;
    } else if (value == 5) {
      blink_ = true;
    } else if (value >= 30 && value <= 37) {
      // The sequence's colour number goes through a table because ANSI and the PC palette number
      // the colours differently: ANSI 1 is red, while entry 1 of kPalette is blue.
      foreground_ = kAnsiColourOrder[value - 30];
    } else if (value >= 40 && value <= 47) {
      background_ = kAnsiColourOrder[value - 40];
    }
  }
}

std::string HtmlBulletin::add(std::string_view bytes) {
  std::string html;
  html.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (inEscape_) {
      // A byte from 0x40 to 0x7e ends the sequence. '[' lies in that range too, so it is let
      // through as the first byte. For ESC [1;37m the text "[1;37" is collected and 'm' ends it.
      if (byte >= 0x40 && byte <= 0x7e && !(byte == '[' && parameters_.empty())) {
        inEscape_ = false;
        // Sequences with another final byte, such as cursor moves, are swallowed without a trace
        // in the page.
        if (byte == 'm') {
          // The open span carries the old attributes in its class, so it has to close before they
          // change; the next visible byte opens a new one.
          closeSpan(html);
          setAttributes(std::string_view(parameters_).substr(parameters_.starts_with('[') ? 1 : 0));
        }
      } else {
        parameters_ += c;
      }
      continue;
    }
    if (byte == 0x1b) {
      inEscape_ = true;
      parameters_.clear();
    } else if (byte == '\n') {
      // No span runs across a line end. The attributes stay, and the next line's first visible
      // byte opens a span with them again.
      closeSpan(html);
      html += '\n';
    } else if (byte >= 0x20 && byte != 0x7f) {
      // Opened only when there is a byte to show, so several sequences in a row leave no empty
      // spans.
      if (!spanOpen_) {
        html += "<span class=\"f" + std::to_string(foreground_ + (bright_ ? 8 : 0)) + " b" + std::to_string(background_) +
                (blink_ ? " blink" : "") + "\">";
        spanOpen_ = true;
      }
      appendHtmlText(html, byte);
    }
  }
  return html;
}

// Closes a span left open by the last add(). An escape sequence still unfinished is dropped, as
// its bytes were never put in the page.
std::string HtmlBulletin::finish(std::string_view updated) {
  std::string html;
  closeSpan(html);
  html += "</pre>\n";
  if (!updated.empty())
    html += "<p class=\"updated\">last updated <time datetime=\"" + htmlText(updated) + "\">" + htmlText(updated) +
            "</time></p>\n";
  return html + "</body>\n</html>\n";
}

namespace {

// CP437 text as a JSON string: UTF-8, quotes, backslashes and control bytes (DEL
// too) escaped.
std::string jsonString(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      appendUtf8(json, byte);
    }
  }
  return json + "\"";
}

bool isDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Digits as a JSON number (without leading zeros) where a double holds it exactly,
// else the text.
std::string jsonNumberOrText(const Bytes& text) {
  if (!isDigits(text)) return jsonString(text);
  // All zeros give npos, and the minimum then keeps the last digit: "000" becomes "0", and "007"
  // becomes "7".
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
  // Fifteen digits stay below 2 to the power 53, up to which a double holds every whole number.
  return text.size() - first <= 15 ? text.substr(first) : jsonString(text);
}

// Two digits at `at` of `text`, or -1.
int twoDigitsAt(std::string_view text, std::size_t at) {
  if (at + 2 > text.size() || !isDigits(text.substr(at, 2))) return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

std::optional<std::string> isoWhen(const CallerRecord& record, const LocalTime& today) {
  using namespace std::chrono;
  const std::string_view date = record.date, time = record.time;
  // The sizes are checked first, which makes the indexing here and the fixed offsets below valid.
  if (date.size() != 8 || date[2] != '-' || date[5] != '-' || time.size() != 5 || time[2] != ':') return std::nullopt;
  const int mm = twoDigitsAt(date, 0), dd = twoDigitsAt(date, 3), yy = twoDigitsAt(date, 6);
  const int hour = twoDigitsAt(time, 0), minute = twoDigitsAt(time, 3);
  // A pair that is not two digits comes back as -1 and fails here. Month 13 or day 31 in a short
  // month gets through and is turned down by ok() below.
  if (mm < 1 || dd < 1 || yy < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  const sys_days now = year_month_day(year(today.year), month(static_cast<unsigned>(today.month)),
                                      day(static_cast<unsigned>(today.day)));
  std::optional<year_month_day> nearest;
  // Tries the century before, this one and the next, and keeps the date nearest to today. On
  // 1999-12-31 "01-01-00" is tried as 1800, 1900 and 2000, and 2000 wins, one day away.
  for (int century = today.year / 100 - 1; century <= today.year / 100 + 1; ++century) {
    const year_month_day candidate(year(century * 100 + yy), month(static_cast<unsigned>(mm)), day(static_cast<unsigned>(dd)));
    // Validity depends on the century: 02-29-00 is no date in 1900 but is one in 2000. sys_days
    // must not be given an invalid day to measure.
    if (!candidate.ok()) continue;
    const auto distance = [&](const year_month_day& d) { return abs((sys_days(d) - now).count()); };
    if (!nearest || distance(candidate) < distance(*nearest)) nearest = candidate;
  }
  if (!nearest) return std::nullopt;
  char when[48];
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:00", static_cast<int>(nearest->year()), mm, dd, hour, minute);
  return when;
}

std::string jsonRecord(const CallerRecord& record, const LocalTime& today) {
  // "PORTLAND, OR" gives the city PORTLAND and the state OR. Without the separator the whole place
  // is the city and the state is empty.
  const std::size_t split = record.fromText.find(", ");
  const Bytes city = record.fromText.substr(0, split);
  const Bytes state = split == Bytes::npos ? Bytes() : record.fromText.substr(split + 2);
  const std::optional<std::string> when = isoWhen(record, today);
  // The same one-byte rule by which shownSpeed writes "Local"; the speed is then null and the
  // stored byte does not appear.
  const bool local = record.baud.size() == 1;
  // Stored text goes through jsonString or jsonNumberOrText. `when` is quoted as it is, since
  // isoWhen makes it from numbers and fixed punctuation only.
  return "{\"date\": " + jsonString(record.date) + ", \"time\": " + jsonString(record.time) +
         ", \"name\": " + jsonString(record.name) + ", \"place\": " + jsonString(record.fromText) +
         ", \"city\": " + jsonString(city) + ", \"state\": " + jsonString(state) +
         ", \"when\": " + (when ? "\"" + *when + "\"" : "null") +
         ", \"speed\": " + (local ? "null" : jsonNumberOrText(record.baud)) + ", \"local\": " + (local ? "true" : "false") +
         ", \"calls\": " + jsonNumberOrText(record.calls) + ", \"new\": " + (isNewCaller(record.calls) ? "true" : "false") +
         "}";
}

}  // namespace wirpel
