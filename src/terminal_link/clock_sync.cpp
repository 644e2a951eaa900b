/*
 * Works out each terminal's clock time and when clock commands go out. parseTimeZone reads fixed
 * offsets. Named zones go through the ZoneSource and the ComputerTimeline, which read now as the
 * computer's local time and give the zone's wall clock. queueClockCommands only queues set-time
 * and set-date frames; refreshAtSend writes their time or date when each frame is sent.
 * everySecond and resyncTick share reference_, recordedDay_ and resyncRunning_ to decide when
 * fullSync queues commands for every terminal.
 */
#include "terminal_link/clock_sync.h"

#include "core/text.h"
#include "core/zone_field.h"
#include "terminal_link/frames.h"

#include <cstdio>
#include <date/tz.h>

namespace iplib {

// The sign comes from the hours text: with a "-" there, positive minutes are negated, so "-02:30"
// gives -30 minutes. A field without ":" sets hours only.
TimeZone parseTimeZone(const std::string& field) {
    TimeZone z;
    const std::size_t colon = field.find(':');
    const std::string hoursText = colon == std::string::npos ? field : field.substr(0, colon);
    z.hours = static_cast<int>(text::numericValue(hoursText));
    if (colon != std::string::npos) z.minutes = static_cast<int>(text::numericValue(field.substr(colon + 1)));
    if (text::contains(hoursText, "-") && z.minutes > 0) z.minutes = -z.minutes;
    return z;
}

ClockSync::ClockSync(TerminalRegistry& registry, Logs& logs, Dispatcher& dispatcher, const ZoneSource& zones)
    : registry_(registry), logs_(logs), dispatcher_(dispatcher), zones_(zones) {}

const date::time_zone* ClockSync::namedZone(int slot, const std::string& name) {
    const date::time_zone* zone = zones_.find(name);
    if (!zone) {
        const std::string number = registry_.field(slot, 1);
        // The key is "number,name", so each terminal number logs an unknown name once; another
        // terminal with the same name logs it again.
        if (reportedUnknownZones_.insert(number + "," + name).second)
            logs_.error("TIME ZONE UNKNOWN:" + number + "," + name + " (the terminal's clock is set without a shift)",
                        slot);
    }
    return zone;
}

std::optional<DateTime> ClockSync::shiftedTime(int slot, const DateTime& now) {
    const std::string field = registry_.field(slot, 5);
    // A fixed offset of zero returns nothing, so frames carry the computer's own time.
    if (!isZoneName(field)) {
        const TimeZone zone = parseTimeZone(field);
        if (zone.zero()) return std::nullopt;
        return now.plusMinutes(zone.minutes).plusHours(zone.hours);
    }
    const date::time_zone* zone = namedZone(slot, text::trim(field));
    const date::time_zone* computer = zones_.computerZone();
    if (!zone || !computer) return std::nullopt;
    // A wall clock equal to now means the zone currently keeps the computer's time, so no shift is
    // reported.
    const DateTime wallClock = wallClockAt(*zone, timeline_.instantOf(now, *computer));
    if (wallClock == now) return std::nullopt;
    return wallClock;
}

void ClockSync::resyncZonesAtTransitions(const DateTime& now) {
    const date::time_zone* computer = zones_.computerZone();
    if (!computer) return;
    const Instant instant = timeline_.instantOf(now, *computer);
    const std::optional<Instant> previous = lastTransitionCheck_;
    // Recorded before any early return, so the next second compares against this one. The first
    // call only records, and an instant not later than the last (the clock moved back) checks
    // nothing.
    lastTransitionCheck_ = instant;
    if (!previous || instant <= *previous) return;
    std::set<std::string> changedZones;
    for (std::size_t s = 0; s < registry_.count(); ++s) {
        const int slot = static_cast<int>(s);
        const std::string field = registry_.field(slot, 5);
        if (!isZoneName(field)) continue;
        const std::string name = text::trim(field);
        const date::time_zone* zone = namedZone(slot, name);
        if (!zone || !transitionBetween(*zone, *previous, instant)) continue;
        // Each changed zone is logged once per call, while every slot naming it gets its commands
        // queued.
        if (changedZones.insert(name).second) logs_.activity("TIME ZONE CHANGE:" + name);
        queueClockCommandsForSlot(slot, now);
    }
}

void ClockSync::queueClockCommands(const std::string& target, const DateTime& now) {
    std::string prefix = "*";
    if (target != "*") {
        // target is a slot index; the frame prefix is that slot's terminal number, field 1 passed
        // through numericValue.
        const int slot = static_cast<int>(text::numericValue(target));
        prefix = std::to_string(text::numericValue(registry_.field(slot, 1)));
    }
    // The time and date queued here are rewritten by refreshAtSend when the frame is sent.
    dispatcher_.dispatch(prefix + "," + frames::SetTime + now.hhmmssCompact());
    dispatcher_.dispatch(prefix + "," + frames::SetDate + now.mmddyy());
}

std::string ClockSync::refreshAtSend(int slot, std::string s, const DateTime& now) {
    const std::size_t t = s.find(frames::SetTime);
    const std::size_t d = s.find(frames::SetDate);
    // Frames carrying neither code pass unchanged.
    if (t == std::string::npos && d == std::string::npos) return s;
    const std::optional<DateTime> shifted = shiftedTime(slot, now);
    const DateTime adjusted = shifted.value_or(now);
    const std::string number = registry_.field(slot, 1);
    auto finish = [](std::string& frame) {
        frame += frames::checksum(frame);
        frame += frames::ETX;
    };
    if (t != std::string::npos) {
        if (shifted) {
            // Keeps the frame up to t + 1, appends the shifted time, then a new checksum and ETX.
            s = s.substr(0, t + 1) + adjusted.hhmmssCompact();
            finish(s);
            logs_.activity("TIME ZONE ADJ:" + number + "," + registry_.field(slot, 5));
            logs_.activity("TIME ZONE ADJ::" + number + "," + s);
        } else if (s.compare(t + 1, 4, "9SEC") != 0) {
            s = std::string(1, frames::STX) + frames::SetTime + now.hhmmssCompact();
            finish(s);
            logs_.activity("TIME ADJ:" + number + "," + s);
        }
    }
    if (d != std::string::npos) {
        if (shifted) {
            // Without a shift the date frame is rebuilt whole from the computer's date.
            s = s.substr(0, d + 1) + adjusted.mmddyy();
        } else {
            s = std::string(1, frames::STX) + frames::SetDate + now.mmddyy();
        }
        finish(s);
    }
    return s;
}

void ClockSync::fullSync(const DateTime& now, int& secondsCounter) {
    queueClockCommands("*", now);
    secondsCounter = 0;
    // Each full sync also calls the BoardConfig hook when one is set.
    if (boardConfigOff_) boardConfigOff_();
}

void ClockSync::everySecond(const DateTime& now, int& secondsCounter) {
    resyncZonesAtTransitions(now);
    // Whole seconds since the previous call; more than 15 either way counts as a jump. A clock
    // moved one hour ahead gives 3601, logged as " 3601 seconds" (a space before non-negative
    // values), and starts the resynchronisation.
    const std::int64_t span = (now.epochMilliseconds() / 1000) - (reference_.epochMilliseconds() / 1000);
    if (span > 15 || span < -15) {
        std::string shown(span >= 0 ? " " : "");
        shown += std::to_string(span);
        logs_.activity("TIME PC ADJ DIF:" + shown + " seconds");
        resyncRunning_ = true;
    }
    reference_ = now;
    // The day and 1800-second checks run only at seconds 5, 15, 25 and so on. fullSync sets
    // secondsCounter back to zero.
    if (now.second % 10 != 5) return;
    char dd[4];
    std::snprintf(dd, sizeof dd, "%02d", now.day);
    // recordedDay_ starts empty, so the first check after start-up always synchronises.
    if (recordedDay_ != dd) {
        fullSync(now, secondsCounter);
        recordedDay_ = dd;
    }
    if (secondsCounter > 1799) fullSync(now, secondsCounter);
}

void ClockSync::resyncTick(const DateTime& now, int& secondsCounter) {
    // Waits for the next second ending in 5, runs one full sync and stops the resynchronisation.
    if (!resyncRunning_ || now.second % 10 != 5) return;
    char dd[4];
    std::snprintf(dd, sizeof dd, "%02d", now.day);
    fullSync(now, secondsCounter);
    recordedDay_ = dd;
    resyncRunning_ = false;
}

}  // namespace iplib
