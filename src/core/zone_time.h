// Wall-clock times of named zones, from the computer's own clock reading. The computer's
// clock shows local time only; the instant it stands for is found through the computer's
// zone. In the hour its clock repeats (daylight saving ends) a reading stands for two
// instants: the timeline takes the one nearer the previous reading (they are a second
// apart), so the second pass of that hour is told from the first.
#pragma once

#include "platform/clock.h"
#include "platform/zone_source.h"

#include <chrono>
#include <optional>

namespace iplib {

// A moment in UTC, to the millisecond.
using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

// The date and time a zone's clocks show at an instant.
DateTime wallClockAt(const date::time_zone& zone, Instant instant);

// Whether the zone's offset or abbreviation changed after `after` and no later than `upTo`.
bool transitionBetween(const date::time_zone& zone, Instant after, Instant upTo);

class ComputerTimeline {
public:
    // The instant a reading of the computer's clock stands for. A reading that cannot
    // occur (the hour skipped when daylight saving starts) is taken with the offset from
    // before the change. In the repeated hour: the instant nearer the previous reading;
    // the earlier one when there is none or both are as near.
    Instant instantOf(const DateTime& local, const date::time_zone& computerZone);

private:
    std::optional<Instant> previous_;
};

}  // namespace iplib
