// The break countdown of the bells: started by the first ring of a break, it counts the
// break's seconds down, one a second of steady time, and says when the second ring is
// due. It never waits: the main cycle asks dueInMs when to look again and calls step.
// A start while it runs begins the count again from the full length.
#pragma once

#include <cstdint>
#include <optional>

namespace iplib {

class PauseCountdown {
public:
    void start(std::int64_t seconds, std::int64_t steadyMs);
    // Takes one step for every second passed since the last; true when the count has just
    // fallen below 1, which ends it.
    bool step(std::int64_t steadyMs);
    // The seconds left while it runs (shown to the operator).
    std::optional<std::int64_t> remaining() const { return remaining_; }
    // Milliseconds until the next step; INT64_MAX when it does not run.
    std::int64_t dueInMs(std::int64_t steadyMs) const;

private:
    std::optional<std::int64_t> remaining_;
    std::int64_t nextStepMs_ = 0;
};

}  // namespace iplib
