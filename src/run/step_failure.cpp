#include "run/step_failure.h"

namespace wirpel {
namespace {

// A row a step, in the steps' order. The log line of a failure that does not
// record the caller is "not recorded: " and the failure; that of the bulletins
// names the bulletins kept (RunSequence). --check's "Problem:" quotes the message.
constexpr StepShown kShown[] = {
    {Step::Config, &ConsoleScreen::showConfigFailure, kConfigFailureText, false, "WIRPEL.CFG cannot be read"},
    {Step::Door, &ConsoleScreen::showDoorFailure, kDoorFailureText, false, "DOOR.SYS cannot be read"},
    {Step::Caller, &ConsoleScreen::showDoorFailure, kDoorFailureText, false,
     "DOOR.SYS ends before the caller's place and calls"},
    {Step::List, &ConsoleScreen::showUnhandledFailure, "", false, "WIRPEL.DAT cannot be read"},
    {Step::Bulletins, &ConsoleScreen::showUnhandledFailure, "", true, "the bulletins could not be written"},
    {Step::Other, &ConsoleScreen::showUnhandledFailure, "", false, ""},
};

}  // namespace

const StepShown& shownFor(Step step) {
  for (const StepShown& shown : kShown)
    if (shown.step == step) return shown;
  return kShown[sizeof kShown / sizeof kShown[0] - 1];  // every step has its row: never reached
}

}  // namespace wirpel
