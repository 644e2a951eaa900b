/*
 * Drives a whole simulated fleet. It starts and stops every terminal's punching at one rate, and
 * switches the terminals to one-frame-at-a-time sending. It also gathers, from each terminal's
 * kept frame timings, the ACK latencies of frames sent in a time window.
 */
#include "support/punching.h"

#include <thread>

namespace bench {

void startPunching(terminal_sim::Fleet& fleet, double rate, bool spread) {
    const auto begin = std::chrono::steady_clock::now();
    const std::size_t n = fleet.size();
    // The spacing is one punch interval shared among the terminals. At 20 punches/s each over 50
    // terminals it is 1 ms, so terminal 49 starts 49 ms in, inside the 50 ms interval. Without
    // spread it is zero and no start waits.
    const auto spacing = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(spread ? 1.0 / (rate * static_cast<double>(n)) : 0.0));
    for (std::size_t k = 0; k < n; ++k) {
        // Each wait is measured from begin and not from the previous start, so late wakeups do not
        // add up.
        std::this_thread::sleep_until(begin + spacing * static_cast<long>(k));
        fleet[k].startPunching(rate, "C");
    }
}

void stopPunching(terminal_sim::Fleet& fleet) {
    for (std::size_t k = 0; k < fleet.size(); ++k) fleet[k].stopPunching();
}

void punchAtOwnPace(terminal_sim::Fleet& fleet) {
    for (std::size_t k = 0; k < fleet.size(); ++k) {
        auto behaviour = fleet[k].behaviour();
        behaviour.oneFrameAtATime = true;
        fleet[k].setBehaviour(behaviour);
    }
}

AckTimes ackTimes(const terminal_sim::Fleet& fleet, std::chrono::steady_clock::time_point from,
                  std::chrono::steady_clock::time_point to) {
    AckTimes times;
    for (std::size_t k = 0; k < fleet.size(); ++k)
        for (const auto& [sequence, timing] : fleet[k].frameTimings()) {
            // The window is half-open. In the result, sent equals the latencies plus notAcked.
            if (timing.sentAt < from || timing.sentAt >= to) continue;
            ++times.sent;
            if (timing.ackedAt)
                times.latencyMs.push_back(
                    std::chrono::duration<double, std::milli>(*timing.ackedAt - timing.sentAt).count());
            else
                ++times.notAcked;
        }
    return times;
}

}  // namespace bench
