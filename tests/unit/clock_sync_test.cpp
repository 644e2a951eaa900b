// Terminal clocks: the time and date written at send time, shifted by the terminal's
// zone, and the once-a-second checks that resynchronise every terminal.
#include "support/library_fixture.h"
#include "terminal_link/clock_sync.h"

#include <gtest/gtest.h>

using namespace iplib;
using iplib::testing::LibraryFixture;

namespace {

// Builds the bytes refreshAtSend is expected to return: STX, the body, the checksum of STX plus
// body, then ETX. The checksum must match the rewritten text, not the queued one.
std::string framed(const std::string& body) {
    std::string f = "\x02" + body;
    return f + frames::checksum(f) + "\x03";
}

// The sign applies to both parts, so "-01:30" gives -1 and -30 and "-00:30" gives 0 and -30. A
// bare number is hours, and the empty field is zero.
TEST(TimeZone, HoursMinutesAndSign) {
    struct Case { const char* field; int hours; int minutes; };
    const Case cases[] = {{"0", 0, 0}, {"02:00", 2, 0}, {"-05:00", -5, 0}, {"01:30", 1, 30},
                          {"-01:30", -1, -30}, {"3", 3, 0}, {"", 0, 0}, {"-00:30", 0, -30}};
    for (const auto& c : cases) {
        const TimeZone z = parseTimeZone(c.field);
        EXPECT_EQ(z.hours, c.hours) << c.field;
        EXPECT_EQ(z.minutes, c.minutes) << c.field;
    }
}

// Each refresh starts a library whose one terminal sits in slot 0 with the given zone as its fifth
// field. It then asks clockSync to rewrite the bytes as if they were sent at `at`.
class ClockSyncTest : public ::testing::Test {
protected:
    std::string refresh(const std::string& zone, const DateTime& at, const std::string& bytes) {
        f.startWith({"0001,127.0.0.5,1024,=X," + zone + ",Ethernet"});
        return f.library->clockSync().refreshAtSend(0, bytes, at);
    }
    LibraryFixture f;
};

// With zone 0 the six placeholder digits "999999" are replaced by the send time 14:05:09, and the
// checksum is rebuilt.
TEST_F(ClockSyncTest, ZoneZeroWritesThePresentTimeWhateverThePlaceholder) {
    const std::string queued = frames::commandFrame("\xB1" "999999", 1);
    EXPECT_EQ(refresh("0", {2026, 12, 9, 14, 5, 9, 0}, queued), framed("\xB1" "140509"));
}

// 2024-03-10 02:00 minus five hours is 21:00 on 9 March. So the time text becomes 210000 and the
// mmddyy date text becomes 030924.
TEST_F(ClockSyncTest, ANegativeZoneShiftsTimeAndDateBackOverMidnight) {
    const DateTime at{2024, 3, 10, 2, 0, 0, 0};
    EXPECT_EQ(refresh("-05:00", at, frames::commandFrame("\xB1" "000000", 1)), framed("\xB1" "210000"));
    EXPECT_EQ(f.library->clockSync().refreshAtSend(0, frames::commandFrame("\xBD" "031024", 1), at),
              framed("\xBD" "030924"));
}

// 12:00 plus 1h30 gives 13:30 and minus 1h30 gives 10:30. replaceTerminal changes slot 0's line in
// place, so one library serves both zones.
TEST_F(ClockSyncTest, HalfHourZonesAddOrSubtractNinetyMinutes) {
    const DateTime at{2026, 12, 9, 12, 0, 0, 0};
    EXPECT_EQ(refresh("01:30", at, frames::commandFrame("\xB1" "000000", 1)), framed("\xB1" "133000"));
    f.library->registry().replaceTerminal(0, "0001,127.0.0.5,1024,=X,-01:30,Ethernet");
    EXPECT_EQ(f.library->clockSync().refreshAtSend(0, frames::commandFrame("\xB1" "000000", 1), at),
              framed("\xB1" "103000"));
}

// "9SEC00" goes out unchanged for zone 0. With zone 02:00 it is overwritten like any placeholder,
// 12:00 becoming 14:00.
TEST_F(ClockSyncTest, NineSecondsTextIsKeptOnlyForZoneZero) {
    const DateTime at{2026, 12, 9, 12, 0, 0, 0};
    const std::string queued = frames::commandFrame("\xB1" "9SEC00", 1);
    EXPECT_EQ(refresh("0", at, queued), queued);
    f.library->registry().replaceTerminal(0, "0001,127.0.0.5,1024,=X,02:00,Ethernet");
    EXPECT_EQ(f.library->clockSync().refreshAtSend(0, queued, at), framed("\xB1" "140000"));
}

// A poll, and a command frame whose text is not a time or date, come back byte for byte even with
// a nonzero zone.
TEST_F(ClockSyncTest, OtherBytesGoOutUnchanged) {
    const DateTime at{2026, 12, 9, 12, 0, 0, 0};
    EXPECT_EQ(refresh("02:00", at, frames::Poll), frames::Poll);
    EXPECT_EQ(f.library->clockSync().refreshAtSend(0, frames::commandFrame("HELLO", 1), at),
              frames::commandFrame("HELLO", 1));
}

// The schedule tests hold slot 0's transmit cycle so that the queued "*" entries stay
// where they can be counted.
// The terminal is connected (broadcasts reach connected terminals only), its own clock
// commands of the connection are cleared, and it is never polled: what the schedule
// queues stays in its queue for the test to see.
void holdSlot(LibraryFixture& f, int slot, const std::string& address) {
    f.connect(address);
    f.library->registry().state(slot).transmit.queue.clear();
    f.library->registry().state(slot).transmit.holdSeconds = 1e9;
}
void holdSlotZero(LibraryFixture& f) { holdSlot(f, 0, "127.0.0.5"); }

// Starting at 23:59:50, the first synchronisation comes at 23:59:55, the first second ending in 5.
// Nothing follows until 00:00:05 of the next day, which queues a time and a date entry marked
// Broadcast.
TEST(ClockSyncSchedule, FirstSecondEndingInFiveThenEveryDayAtFiveSecondsPastMidnight) {
    LibraryFixture f({2026, 12, 9, 23, 59, 50, 0});
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    holdSlotZero(f);
    auto& queue = f.library->registry().state(0).transmit.queue;
    f.run(5 * 1000);  // 23:59:55: first full synchronisation after start-up
    EXPECT_EQ(queue.size(), 2u);  // time and date, from the broadcasts
    queue.clear();
    f.run(9 * 1000);  // 00:00:04
    EXPECT_EQ(queue.size(), 0u);
    f.run(1000);      // 00:00:05 of the new day
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].origin, CommandOrigin::Broadcast);
}

// A 20-second step of the clock within one tick is logged with its difference in seconds. The loop
// allows 11000 ticks but expects a new synchronisation within 10000.
TEST(ClockSyncSchedule, AClockJumpIsLoggedAndResynchronisesWithinTenSeconds) {
    LibraryFixture f({2026, 12, 9, 10, 0, 0, 0});
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    f.library->logs().setAll(true);
    holdSlotZero(f);
    auto& queue = f.library->registry().state(0).transmit.queue;
    f.run(6000);  // past 10:00:05, the start-up synchronisation
    queue.clear();
    f.clock.advanceSeconds(20);
    f.tick();
    // The log is read up to 1 MiB; a missing file reads as empty, so the find simply fails.
    const auto log = f.files.readAll(f.library->logs().activityPath(), 1 << 20).value_or("");
    EXPECT_NE(log.find("TIME PC ADJ DIF: 20 seconds"), std::string::npos);
    int waited = 0;
    while (queue.empty() && waited < 11000) {
        f.tick();
        ++waited;
    }
    EXPECT_FALSE(queue.empty());
    EXPECT_LE(waited, 10000);
}

// Over 3700 one-second ticks, about 61 minutes after the start-up synchronisation, exactly two
// fills of the queue are seen. Clearing the queue on each one counts every synchronisation once.
TEST(ClockSyncSchedule, EveryThirtyMinutesAFullSynchronisation) {
    LibraryFixture f({2026, 12, 9, 10, 0, 0, 0});
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    holdSlotZero(f);
    auto& queue = f.library->registry().state(0).transmit.queue;
    f.run(6000);
    queue.clear();
    int syncs = 0;
    for (int s = 0; s < 3700; ++s) {
        f.tick(1000);
        if (!queue.empty()) {
            ++syncs;
            queue.clear();
        }
    }
    EXPECT_EQ(syncs, 2);
}

// Named zones: the terminal keeps the zone's wall-clock time whatever the computer's zone.
TEST(ClockSyncNamedZone, TimeAndDateCarryTheZonesWallClock) {
    // The `at` moment is the computer's wall clock; the expected texts are the terminal zone's
    // hhmmss and mmddyy at that moment. For example 07:00 UTC on 8 March is 03:00 in Toronto,
    // since 02:xx is skipped. On 1 November both 05:30 and 06:30 UTC show 01:30.
    struct Case { const char* computer; const char* zone; DateTime at; const char* time; const char* date; };
    const Case cases[] = {
        {"UTC", "America/Toronto", {2026, 3, 8, 6, 59, 59, 0}, "015959", "030826"},
        {"UTC", "America/Toronto", {2026, 3, 8, 7, 0, 0, 0}, "030000", "030826"},   // 02:xx does not exist
        {"UTC", "America/Toronto", {2026, 11, 1, 5, 30, 0, 0}, "013000", "110126"},  // the hour shown twice
        {"UTC", "America/Toronto", {2026, 11, 1, 6, 30, 0, 0}, "013000", "110126"},
        {"UTC", "Asia/Tokyo", {2026, 1, 31, 20, 0, 0, 0}, "050000", "020126"},          // east, into February
        {"UTC", "America/Los_Angeles", {2026, 3, 1, 3, 0, 0, 0}, "190000", "022826"},  // west, back into February
        {"Europe/Paris", "UTC", {2026, 7, 1, 14, 0, 0, 0}, "120000", "070126"},
        {"Europe/Paris", "UTC", {2026, 12, 1, 0, 30, 0, 0}, "233000", "113026"},
        {"America/Toronto", "Europe/Paris", {2026, 7, 1, 20, 0, 0, 0}, "020000", "070226"},
    };
    // A fresh fixture per case, because the computer's zone must be set before startWith.
    for (const auto& c : cases) {
        LibraryFixture f(c.at);
        f.computerZone = c.computer;
        f.startWith({std::string("0001,127.0.0.5,1024,=X,") + c.zone + ",Ethernet"});
        auto& sync = f.library->clockSync();
        const std::string where = std::string(c.zone) + " from " + c.computer + " at " + c.at.hhmmss();
        EXPECT_EQ(sync.refreshAtSend(0, frames::commandFrame("\xB1" "000000", 1), c.at),
                  framed(std::string("\xB1") + c.time)) << where;
        EXPECT_EQ(sync.refreshAtSend(0, frames::commandFrame("\xBD" "000000", 1), c.at),
                  framed(std::string("\xBD") + c.date)) << where;
    }
}

// Stepping to 01:59:59 local, the first pass, gives 05:59:59 UTC, shown in Paris as 06:59:59.
// After the clock is set back to 01:00:00 and one second passes, the library must read 01:00:01 as
// the second pass: 06:00:01 UTC, 07:00:01 in Paris.
TEST(ClockSyncNamedZone, TheComputersRepeatedHourIsFollowedThroughItsClockGoingBack) {
    // The computer keeps Toronto time: on 1 November its clock shows 01:00-02:00 twice.
    LibraryFixture f({2026, 11, 1, 1, 0, 0, 0});
    f.computerZone = "America/Toronto";
    f.startWith({"0001,127.0.0.5,1024,=X,Europe/Paris,Ethernet"});
    auto sentTime = [&] {
        return f.library->clockSync().refreshAtSend(0, frames::commandFrame("\xB1" "000000", 1), f.clock.now());
    };
    while (f.clock.now().minute != 59 || f.clock.now().second != 59) f.tick(1000);
    EXPECT_EQ(sentTime(), framed("\xB1" "065959"));  // 05:59:59 UTC
    f.clock.set({2026, 11, 1, 1, 0, 0, 0});
    f.tick(1000);
    EXPECT_EQ(sentTime(), framed("\xB1" "070001"));  // 06:00:01 UTC
}

// Slot 0's named zone equals the computer's, so "9SEC00" is kept as for zone 0. Slot 1 turns 14:00
// Paris, 12:00 UTC, into 08:00 Toronto, and the activity log names that terminal and zone.
TEST(ClockSyncNamedZone, TheLogNamesTheZoneAndAZoneEqualToTheComputersActsAsZoneZero) {
    const DateTime at{2026, 7, 1, 14, 0, 0, 0};
    LibraryFixture f(at);
    f.computerZone = "Europe/Paris";
    f.startWith({"0001,127.0.0.5,1024,=X,Europe/Paris,Ethernet", "0002,127.0.0.6,1024,=X,America/Toronto,Ethernet"});
    f.library->logs().setAll(true);
    auto& sync = f.library->clockSync();
    const std::string nineSeconds = frames::commandFrame("\xB1" "9SEC00", 1);
    EXPECT_EQ(sync.refreshAtSend(0, nineSeconds, at), nineSeconds);
    EXPECT_EQ(sync.refreshAtSend(1, frames::commandFrame("\xB1" "000000", 1), at), framed("\xB1" "080000"));
    const auto log = f.files.readAll(f.library->logs().activityPath(), 1 << 20).value_or("");
    EXPECT_NE(log.find("TIME ZONE ADJ:0002,America/Toronto"), std::string::npos) << log;
}

// The unknown zone leaves slot 0 at the computer's 12:00 while Tokyo gets 21:00. After three
// seconds of running and two rounds of refreshes, the error log holds the report for 0001 exactly
// once, which the search from first + 1 confirms.
TEST(ClockSyncNamedZone, AnUnknownNameIsReportedOnceAndOnlyThatClockIsLeftUnshifted) {
    const DateTime at{2026, 12, 9, 12, 0, 0, 0};
    LibraryFixture f(at);
    f.startWith({"0001,127.0.0.5,1024,=X,Mars/Olympus,Ethernet", "0002,127.0.0.6,1024,=X,Asia/Tokyo,Ethernet"});
    f.library->logs().setAll(true);
    f.run(3000);
    auto& sync = f.library->clockSync();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sync.refreshAtSend(0, frames::commandFrame("\xB1" "000000", 1), at), framed("\xB1" "120000"));
        EXPECT_EQ(sync.refreshAtSend(1, frames::commandFrame("\xB1" "000000", 1), at), framed("\xB1" "210000"));
    }
    const auto errors = f.files.readAll(f.library->logs().errorPath(), 1 << 20).value_or("");
    const std::string report = "TIME ZONE UNKNOWN:0001,Mars/Olympus";
    const auto first = errors.find(report);
    ASSERT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find(report, first + 1), std::string::npos) << errors;
}

// LOG_ALL_VESKAL.TXT is in place before startWith, where the report is written. With the
// computer's zone unknown, 12:00 is taken as UTC, so Paris in July gets 14:00.
TEST(ClockSyncNamedZone, AComputerZoneTheDatabaseDoesNotKnowIsReportedAtStartAndUtcIsUsed) {
    const DateTime at{2026, 7, 1, 12, 0, 0, 0};
    LibraryFixture f(at);
    f.computerZone = "Mars/Olympus";
    f.root.write("LOG_ALL_VESKAL.TXT", "");
    f.startWith({"0001,127.0.0.5,1024,=X,Europe/Paris,Ethernet"});
    const auto errors = f.files.readAll(f.library->logs().errorPath(), 1 << 20).value_or("");
    EXPECT_NE(errors.find("TIME ZONE: the computer's zone Mars/Olympus is not in the zone database; UTC is used"),
              std::string::npos) << errors;
    EXPECT_EQ(f.library->clockSync().refreshAtSend(0, frames::commandFrame("\xB1" "000000", 1), at),
              framed("\xB1" "140000"));
}

// All three queues are held and emptied after start-up; at 00:59:59 UTC none is filled. Within two
// seconds after 01:00 only the Paris terminal gets a time and date pair, and its time refreshes to
// now plus two hours. The fixed 01:00 offset and Toronto stay empty.
TEST(ClockSyncNamedZone, TheTerminalsOfAZoneGetTheirTimeInTheSecondsAfterItsTransition) {
    // Paris moves to summer time at 01:00:00 UTC; the computer keeps UTC.
    LibraryFixture f({2026, 3, 29, 0, 58, 0, 0});
    f.startWith({"0001,127.0.0.5,1024,=X,Europe/Paris,Ethernet", "0002,127.0.0.6,1024,=X,01:00,Ethernet",
                 "0003,127.0.0.7,1024,=X,America/Toronto,Ethernet"});
    const std::vector<std::string> addresses{"127.0.0.5", "127.0.0.6", "127.0.0.7"};
    for (int slot = 0; slot < 3; ++slot) holdSlot(f, slot, addresses[static_cast<std::size_t>(slot)]);
    // Returns a reference so the clears below act on the registry's own queues.
    auto queue = [&](int slot) -> auto& { return f.library->registry().state(slot).transmit.queue; };
    f.run(6000);  // the start-up synchronisation
    for (int slot = 0; slot < 3; ++slot) queue(slot).clear();
    while (f.clock.now().minute != 59 || f.clock.now().second != 59) f.tick(1000);
    EXPECT_TRUE(queue(0).empty());
    int waited = 0;
    while (queue(0).empty() && waited < 10) {
        f.tick(1000);
        ++waited;
    }
    ASSERT_EQ(queue(0).size(), 2u);
    EXPECT_LE(waited, 2);
    EXPECT_EQ(queue(0)[0].target, "1");
    const DateTime now = f.clock.now();
    // A frame rebuilt from the queued text and refreshed now must already carry the summer offset
    // of two hours.
    EXPECT_EQ(f.library->clockSync().refreshAtSend(0, frames::commandFrame(queue(0)[0].text, 1), now),
              framed("\xB1" + now.plusHours(2).hhmmssCompact()));
    EXPECT_TRUE(queue(1).empty());
    EXPECT_TRUE(queue(2).empty());
}

}  // namespace
