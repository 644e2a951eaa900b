// Named time zones: which texts a terminal's zone field may take, the wall-clock time of a
// zone at an instant, the instant a reading of the computer's clock stands for (also in
// the hour it repeats), and the transitions of a zone.
#include "core/zone_field.h"
#include "core/zone_time.h"
#include "platform/zone_source.h"

#include <date/tz.h>
#include <gtest/gtest.h>

using namespace iplib;

namespace {

Instant utc(const DateTime& t) { return Instant{std::chrono::milliseconds{t.epochMilliseconds()}}; }

// The database, with the computer in UTC (names do not depend on the computer's zone).
const SystemZones database{"UTC"};

const date::time_zone& zone(const char* name) {
    const date::time_zone* z = database.find(name);
    if (!z) throw std::runtime_error(std::string("no zone ") + name);
    return *z;
}

TEST(ZoneField, OffsetsAndKnownNamesAreAcceptedAndEverythingElseRefused) {
    struct Case { const char* field; bool accepted; };
    const Case cases[] = {
        {"0", true},          {"02:00", true},       {"-05:00", true},         {"+01:30", true},
        {" -02:00 ", true},   {"3", true},           {"", true},               {"23:59", true},
        {"Europe/Paris", true}, {"America/Toronto", true}, {"UTC", true},      {" UTC ", true},
        {"US/Eastern", true}, {"Mars/Olympus", false}, {"utc/x", false},        {"24:00", false},
        {"02:60", false},     {"2:5", false},        {"02:00:00", false},      {"--2", false},
        {"123", false},       {"02:00x", false},     {"../zoneinfo/UTC", false}, {"/etc/localtime", false},
        {"Europe//Paris", false}, {"zone.tab", false}, {"-", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAcceptableZone(c.field, database), c.accepted) << c.field;
}

TEST(ZoneField, OnlyFieldsHoldingALetterAreNames) {
    EXPECT_TRUE(isZoneName("UTC"));
    EXPECT_TRUE(isZoneName("Etc/GMT+5"));
    for (const char* offset : {"0", "-05:00", "", " 02:00 ", "+3"}) EXPECT_FALSE(isZoneName(offset)) << offset;
}

TEST(ZoneSource, TheComputerZoneIsTheOneGivenAndAnUnknownOneFallsBackToUtc) {
    EXPECT_EQ(SystemZones("Europe/Paris").computerZone()->name(), "Europe/Paris");
    EXPECT_TRUE(SystemZones("Europe/Paris").computerZoneProblem().empty());
    const SystemZones unknown("Mars/Olympus");
    EXPECT_EQ(unknown.computerZone()->name(), "UTC");
    EXPECT_EQ(unknown.computerZoneProblem(), "the computer's zone Mars/Olympus is not in the zone database; UTC is used");
}

TEST(ZoneTime, WallClockAcrossTransitionsMidnightAndMonthEnds) {
    struct Case { const char* zone; DateTime utcTime; DateTime wallClock; };
    const Case cases[] = {
        // Toronto springs forward at 02:00 local: 01:59:59 is followed by 03:00:00.
        {"America/Toronto", {2026, 3, 8, 6, 59, 59, 0}, {2026, 3, 8, 1, 59, 59, 0}},
        {"America/Toronto", {2026, 3, 8, 7, 0, 0, 0}, {2026, 3, 8, 3, 0, 0, 0}},
        // It falls back at 02:00 local: the hour from 01:00 is shown twice.
        {"America/Toronto", {2026, 11, 1, 5, 30, 0, 0}, {2026, 11, 1, 1, 30, 0, 0}},
        {"America/Toronto", {2026, 11, 1, 6, 30, 0, 0}, {2026, 11, 1, 1, 30, 0, 0}},
        // East across midnight and the end of January; west back over the end of February.
        {"Asia/Tokyo", {2026, 1, 31, 20, 0, 0, 250}, {2026, 2, 1, 5, 0, 0, 250}},
        {"America/Los_Angeles", {2026, 3, 1, 3, 0, 0, 0}, {2026, 2, 28, 19, 0, 0, 0}},
        {"UTC", {2026, 7, 1, 12, 0, 0, 0}, {2026, 7, 1, 12, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wallClockAt(zone(c.zone), utc(c.utcTime)), c.wallClock) << c.zone << " " << c.utcTime.hhmmss();
}

TEST(ZoneTime, TheComputersRepeatedHourIsToldApartByWhatCameBefore) {
    const auto& toronto = zone("America/Toronto");
    ComputerTimeline timeline;
    // Read every second: the first pass of 01:00-02:00 is daylight time (UTC-4), then the
    // clock goes back and the second pass is standard time (UTC-5).
    auto walkTheHour = [&](int utcOffsetHours) {
        for (int second = 0; second < 3600; ++second) {
            const DateTime reading = DateTime{2026, 11, 1, 1, 0, 0, 0}.plusSeconds(second);
            ASSERT_EQ(timeline.instantOf(reading, toronto), utc(reading.plusHours(utcOffsetHours)))
                << reading.hhmmss() << " UTC" << -utcOffsetHours;
        }
    };
    EXPECT_EQ(timeline.instantOf({2026, 11, 1, 0, 59, 59, 0}, toronto), utc({2026, 11, 1, 4, 59, 59, 0}));
    walkTheHour(4);
    walkTheHour(5);
    EXPECT_EQ(timeline.instantOf({2026, 11, 1, 2, 0, 0, 0}, toronto), utc({2026, 11, 1, 7, 0, 0, 0}));
    // Started inside the repeated hour with nothing before: the first pass.
    ComputerTimeline fresh;
    EXPECT_EQ(fresh.instantOf({2026, 11, 1, 1, 30, 0, 0}, toronto), utc({2026, 11, 1, 5, 30, 0, 0}));
    // The skipped hour cannot be read from a real clock; taken with the offset before it.
    EXPECT_EQ(fresh.instantOf({2026, 3, 8, 2, 30, 0, 0}, toronto), utc({2026, 3, 8, 7, 30, 0, 0}));
}

TEST(ZoneTime, ATransitionIsSeenOnlyInTheSpanThatHoldsIt) {
    const auto& paris = zone("Europe/Paris");
    const Instant change = utc({2026, 3, 29, 1, 0, 0, 0});
    const auto second = std::chrono::seconds{1};
    EXPECT_TRUE(transitionBetween(paris, change - second, change));
    EXPECT_FALSE(transitionBetween(paris, change - 2 * second, change - second));
    EXPECT_FALSE(transitionBetween(paris, change, change + second));
    EXPECT_FALSE(transitionBetween(zone("UTC"), change - second, change));
}

}  // namespace
