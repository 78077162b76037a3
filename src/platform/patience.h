#pragma once

#include <chrono>
#include <functional>

#include "platform/failure.h"

namespace wirpel {

// A failure that the same call, made again, may not meet: what a primitive throws
// where trying again is for the code above it to decide.
class Refusal : public Failure {
 public:
  enum class Kind {
    Moment,  // refused for a moment: a share's server breaking another machine's hold
             // on the file, another program holding the file open
    Taken,   // the name a new file is to be made under is taken (a scratch file an
             // earlier run left)
  };
  Refusal(Kind kind, const Failure& failure) : Failure(failure), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// How long a refusal of a moment is tried again, counted from the first one, and
// how often: an open again and again, a rename that waits for another program to
// let go of its file less often.
inline constexpr std::chrono::seconds kPatience{3};
inline constexpr std::chrono::milliseconds kOpenPause{20};
inline constexpr std::chrono::milliseconds kRenamePause{50};

// Calls `attempt` until it does not throw a refusal of a moment, again after
// `pause` each time, for kPatience from the first refusal; the refusal met then is
// thrown as the plain Failure it is. Anything else `attempt` throws goes through at
// once.
void patiently(const std::function<void()>& attempt, std::chrono::milliseconds pause);

}  // namespace wirpel
