// Punching from a whole fleet, and what the terminals saw of the library's ACKs.
#pragma once

#include "terminal_sim/fleet.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

// Every terminal starts punching at `rate` per second; with `spread` the starts are spaced
// over one punch interval, so the fleet sends a steady stream rather than bursts (this
// sleeps for up to one interval). Returns when the last terminal has started.
void startPunching(terminal_sim::Fleet& fleet, double rate, bool spread);
void stopPunching(terminal_sim::Fleet& fleet);
// Every terminal punches as a terminal does from now on: one frame until its ACK, sent
// again after a timeout (Behaviour::oneFrameAtATime).
void punchAtOwnPace(terminal_sim::Fleet& fleet);

struct AckTimes {
    std::vector<double> latencyMs;  // frame sent -> its ACK arrived, for each ACKed frame
    std::size_t sent = 0;
    std::size_t notAcked = 0;
};

// Over the frames the terminals sent in [from, to).
AckTimes ackTimes(const terminal_sim::Fleet& fleet, std::chrono::steady_clock::time_point from,
                  std::chrono::steady_clock::time_point to);

}  // namespace bench
