/*
 * Counts whole seconds down on the steady clock in 1000 ms steps: start sets the count, each step
 * takes off the steps due and reports the end once, and dueInMs tells the caller when to call step
 * again.
 */
#include "automation/bell_pause.h"

#include <algorithm>
#include <limits>

namespace iplib {

namespace {
constexpr std::int64_t StepMs = 1000;
}

void PauseCountdown::start(std::int64_t seconds, std::int64_t steadyMs) {
    // A negative count becomes 0; the first step, one second later, ends it.
    remaining_ = std::max<std::int64_t>(seconds, 0);
    nextStepMs_ = steadyMs + StepMs;
}

bool PauseCountdown::step(std::int64_t steadyMs) {
    if (!remaining_ || steadyMs < nextStepMs_) return false;
    // Late calls catch up: with nextStepMs_ at 1000 and steadyMs at 3500, steps is 3 and the next
    // step falls at 4000.
    const std::int64_t steps = (steadyMs - nextStepMs_) / StepMs + 1;
    nextStepMs_ += steps * StepMs;
    *remaining_ -= std::min(steps, *remaining_);
    if (*remaining_ >= 1) return false;
    // Clearing the count makes step return true only once per start.
    remaining_.reset();
    return true;
}

std::int64_t PauseCountdown::dueInMs(std::int64_t steadyMs) const {
    if (!remaining_) return std::numeric_limits<std::int64_t>::max();
    return std::max<std::int64_t>(nextStepMs_ - steadyMs, 0);
}

}  // namespace iplib
