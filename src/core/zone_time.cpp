/*
 * Converts between UTC instants and the wall-clock times of named zones through the date library's
 * time_zone. ComputerTimeline turns successive readings of the computer's local clock into
 * instants. It remembers the last instant it returned, so a reading in a repeated hour can be
 * matched to its pass; it relies on receiving the readings in order.
 */
#include "core/zone_time.h"

#include <date/tz.h>

namespace iplib {
namespace {

using std::chrono::abs;
using std::chrono::milliseconds;

date::local_time<milliseconds> localTimeOf(const DateTime& t) {
    // The DateTime's millisecond count is taken as a local time, with no zone offset applied.
    return date::local_time<milliseconds>{milliseconds{t.epochMilliseconds()}};
}

}  // namespace

DateTime wallClockAt(const date::time_zone& zone, Instant instant) {
    const auto local = zone.to_local(instant);
    return DateTime::fromEpochMilliseconds(local.time_since_epoch().count());
}

bool transitionBetween(const date::time_zone& zone, Instant after, Instant upTo) {
    const date::sys_info info = zone.get_info(upTo);
    // get_info gives the period that holds upTo; a period that began inside (after, upTo] means a
    // change occurred in that span.
    return info.begin > after && info.begin <= upTo;
}

Instant ComputerTimeline::instantOf(const DateTime& local, const date::time_zone& computerZone) {
    const auto reading = localTimeOf(local);
    const date::local_info info = computerZone.get_info(reading);
    const auto asUtc = [&](std::chrono::seconds offset) {
        return Instant{reading.time_since_epoch() - std::chrono::duration_cast<milliseconds>(offset)};
    };
    Instant instant = asUtc(info.first.offset);
    if (info.result == date::local_info::ambiguous) {
        const Instant later = asUtc(info.second.offset);
        // Example: in a zone going from UTC-4 to UTC-5 with previous at 05:59:59 UTC, the reading
        // 01:00:00 maps to 05:00:00 or 06:00:00 UTC, and the later one, a second away, wins. A tie
        // keeps the earlier.
        if (previous_ && abs(later - *previous_) < abs(instant - *previous_)) instant = later;
    }
    previous_ = instant;
    return instant;
}

}  // namespace iplib
