// Trying again what the system refused for a moment, the same on every system.
#include "platform/patience.h"

#include <optional>
#include <thread>

namespace wirpel {

void patiently(const std::function<void()>& attempt, std::chrono::milliseconds pause) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  for (;;) {
    try {
      return attempt();
    } catch (const Refusal& refusal) {
      if (refusal.kind() != Refusal::Kind::Moment) throw;
      const auto now = std::chrono::steady_clock::now();
      if (!deadline) deadline = now + kPatience;
      if (now >= *deadline) throw Failure(refusal);
    }
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace wirpel
