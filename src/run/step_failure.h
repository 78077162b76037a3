#pragma once

#include <string_view>

#include "platform/failure.h"
#include "run/console_screen.h"

namespace wirpel {

// The steps of a run a failure can stop, in the order a run meets them.
enum class Step {
  Config,     // reading WIRPEL.CFG
  Door,       // finding and reading the drop file
  Caller,     // the drop file ends before the caller's place and calls
  List,       // opening and reading the list to its end
  Bulletins,  // making the bulletins (the caller is recorded all the same)
  Other,      // anything else: a lock, the clock, writing the list, memory
};

// A failure of a run: the step, and what failed in it (its number, its text, the
// whole path it names).
struct StepFailure {
  Step step;
  Failure failure;
};

// What the sysop sees of a step's failure.
struct StepShown {
  Step step;
  // The screen: the message above the cause (a run's own failure messages), or the
  // report of a failure no step handles.
  void (ConsoleScreen::*show)(const Failure& cause);
  std::string_view message;  // the message's first line, for --check to quote; empty for the report
  bool recorded;             // the caller is recorded all the same: the log says "recorded; ..."
  // --check's verdict, where this step's failure is the first that stands in the way.
  std::string_view checkWhy;
};

// The one table of what each step's failure shows.
const StepShown& shownFor(Step step);

}  // namespace wirpel
