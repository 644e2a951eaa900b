// The bells schedule: ringing, the day switch, the hourly reload, the break, the
// operator's editing, bounded day files; then the bells in a whole library.
#include "automation/bells.h"

#include "support/faulty_file_system.h"
#include "support/library_fixture.h"
#include "unit/exchange_test_support.h"

#include <gtest/gtest.h>

namespace iplib {
namespace {

using namespace iplib::testing;
using bell_day_file::format;

// Day numbers as passed to fileName and selectDay; the editing tests show that valid days run from
// 1 to 7.
constexpr int Monday = 2;
constexpr int Wednesday = 4;  // the harness starts on Wednesday 9 December 2026, 10:00:00
constexpr int Thursday = 5;

// The reserved column stays empty, since no schedule test reads it.
Bell bellAt(const std::string& time, const std::string& terminal, const std::string& output, const std::string& delay) {
    return {time, "", terminal, output, delay};
}

// Bells is built from the members declared above it, so those must keep their place to be built
// first. The three terminals are added afterwards, and the last one is of the RQ05T model.
struct BellsHarness : ExchangeHarness {
    FaultyFileSystem faultyFiles;
    PauseSettings pause;
    std::string folder = root.path();
    Bells bells{dispatcher, logs, op, faultyFiles, clock, pause, folder};
    int twelve = addTerminal(12, true);
    int thirteen = addTerminal(13, true);
    int rq05t = addTerminal(14, true, terminal_types::RQ05T);

    // Writing through format gives the file exactly the layout Bells reads.
    void writeDay(int day, const BellTable& table) { root.write(bell_day_file::fileName(day), format(table)); }
    BellTable readDay(int day) { return bell_day_file::parse(root.read(bell_day_file::fileName(day))).bells; }
    // The command texts queued for a slot.
    std::vector<std::string> sent(int slot) {
        std::vector<std::string> texts;
        // The transmit queue shows what was queued for the terminal, before any link sends it.
        for (const auto& entry : registry.state(slot).transmit.queue) texts.push_back(entry.text);
        return texts;
    }
    // Ticks every 100 ms up to and including the time of day given (today, or the next day
    // when it is earlier than now).
    void runTo(int hour, int minute, int second, int millisecond = 0) {
        DateTime until = clock.now();
        until.hour = hour;
        until.minute = minute;
        until.second = second;
        until.millisecond = millisecond;
        // A target earlier than now means that time tomorrow, which is how the midnight tests
        // cross into the next day.
        if (until.epochMilliseconds() < clock.now().epochMilliseconds()) until = until.plusDays(1);
        while (clock.now().epochMilliseconds() < until.epochMilliseconds()) {
            // Steps are at most 100 ms, and the last one is shorter so the clock lands exactly on
            // the target; Bells gets a tick after every step.
            clock.advanceMilliseconds(std::min<std::int64_t>(100, until.epochMilliseconds() - clock.now().epochMilliseconds()));
            bells.tick(clock.now());
        }
    }
    bool logged(const std::string& part) const {
        for (const auto& line : logs.errorList())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};

const std::string Etx(1, ETX);

TEST(BellsSchedule, BellsOfOneTimeRingTogetherDuringTheNextSecondForTheirDelayPlusOne) {
    BellsHarness h;
    h.writeDay(Wednesday, {bellAt("100005", "0012", "4", "99"), bellAt("100003", "0012", "2", "05"),
                           bellAt("100003", "0013", "1", "10"), bellAt("100003", "0014", "2", "05"),
                           bellAt("100003", "0012", "9", "05"), bellAt("", "0013", "1", "05")});
    // The first tick loads Wednesday's file before the clock moves.
    h.bells.tick(h.clock.now());
    h.runTo(10, 0, 3, 900);
    EXPECT_TRUE(h.sent(h.twelve).empty());
    // By 10:00:04 every 100003 bell with a valid output has rung, each with its delay plus one: 05
    // goes out as 06 and 10 as 11. Unlike ringingCommand's result, the queued text has no terminal
    // number in front.
    h.runTo(10, 0, 4);
    EXPECT_EQ(h.sent(h.twelve), (std::vector<std::string>{"\xDD" "06><T2T06"}));
    EXPECT_EQ(h.sent(h.thirteen), (std::vector<std::string>{"\xDC" "11><T1T11"}));
    // the dispatcher keeps the output marker from the RQ05T model
    EXPECT_EQ(h.sent(h.rq05t), (std::vector<std::string>{"\xDD" "06"}));
    // The bell with output 9 is not rung; it is logged instead, naming the file, the time and the
    // terminal.
    EXPECT_TRUE(h.logged("BELL NOT RUNG, OUTPUT NOT 1 TO 4: CLOCHE.4 bell at 100003, terminal 0012, output 9"));

    h.runTo(10, 0, 9);
    // The 100005 bell's delay of 99 goes out as the three digits 100. The bell with a blank time
    // never rings, so no bell is left.
    EXPECT_EQ(h.sent(h.twelve), (std::vector<std::string>{"\xDD" "06><T2T06", "\xDF" "100><T4T100"}));
    EXPECT_EQ(h.sent(h.thirteen).size(), 1u);
    EXPECT_FALSE(h.bells.nextBell());
}

TEST(BellsSchedule, TestNowRingsTheNextBellForItsOwnDelay) {
    BellsHarness h;
    h.writeDay(Wednesday, {bellAt("100003", "0012", "2", "05"), bellAt("100003", "0099", "1", "05")});
    h.bells.tick(h.clock.now());
    // testNow rings at once with the delay as written, 05, without adding one.
    EXPECT_TRUE(h.bells.testNow());
    EXPECT_EQ(h.sent(h.twelve), (std::vector<std::string>{"\xDD" "05><T2T05"}));
    // the bell of a terminal that is not configured is logged when it rings
    h.runTo(10, 0, 4);
    EXPECT_TRUE(h.logged("BELL NOT SENT, NO SUCH TERMINAL: CLOCHE.4 bell at 100003, terminal 0099"));
    // The scheduled ring still comes at its own time, which makes two commands for twelve; once no
    // bell is left, testNow is refused.
    EXPECT_FALSE(h.bells.testNow());
    EXPECT_EQ(h.sent(h.twelve).size(), 2u);
}

TEST(BellsSchedule, AtMidnightTheLastBellRingsThenTheNewDayIsShownAndItsFirstBellIsNext) {
    BellsHarness h;
    h.clock.set({2026, 12, 9, 23, 59, 58, 0});
    const BellTable wednesday = {bellAt("100000", "0013", "1", "05"), bellAt("235959", "0013", "2", "01")};
    h.writeDay(Wednesday, wednesday);
    h.writeDay(Thursday, {bellAt("070000", "0012", "1", "05"), bellAt("000000", "0012", "3", "02")});
    h.bells.tick(h.clock.now());
    EXPECT_EQ(h.bells.shownDay(), Wednesday);
    // The 235959 bell has not rung at 23:59:59.900, because it waits for the next second, which
    // falls after midnight.
    h.runTo(23, 59, 59, 900);
    EXPECT_TRUE(h.sent(h.thirteen).empty());
    // At midnight the old day's last bell rings, its delay 01 sent as 02, and only after that does
    // Thursday become the shown day.
    h.runTo(0, 0, 0);
    EXPECT_EQ(h.sent(h.thirteen), (std::vector<std::string>{"\xDD" "02><T2T02"}));
    EXPECT_EQ(h.bells.shownDay(), Thursday);
    ASSERT_TRUE(h.bells.nextBell());
    // Thursday's table was written unsorted, yet its 000000 bell comes first, because nextBell
    // follows the time order.
    EXPECT_EQ(h.bells.nextBell()->time, "000000");
    h.runTo(0, 0, 2);
    // The 000000 bell rings during the first second of the day, which leaves 070000 as the next
    // bell.
    EXPECT_EQ(h.sent(h.twelve), (std::vector<std::string>{"\xDE" "03><T3T03"}));
    EXPECT_EQ(h.bells.nextBell()->time, "070000");
    EXPECT_EQ(h.sent(h.thirteen).size(), 1u);
    // The day switch does not rewrite the file of the day it leaves.
    EXPECT_EQ(h.readDay(Wednesday), wednesday);
}

TEST(BellsSchedule, EditModeHoldsTheDayAcrossMidnightWhileItsBellsStillRing) {
    BellsHarness h;
    h.clock.set({2026, 12, 9, 23, 59, 0, 0});
    h.writeDay(Wednesday, {bellAt("235930", "0012", "1", "05"), bellAt("235959", "0012", "2", "05")});
    h.writeDay(Thursday, {bellAt("000001", "0013", "1", "05"), bellAt("070000", "0013", "1", "05")});
    h.bells.setEditMode(true);
    // Edit mode is on from the start, and the 235930 bell has rung by 23:59:31.
    h.runTo(23, 59, 31);
    EXPECT_EQ(h.sent(h.twelve).size(), 1u);
    h.runTo(0, 0, 3);
    EXPECT_EQ(h.sent(h.twelve).size(), 2u) << "the last bell of the day rings once";
    // Edit mode holds the day. Wednesday stays shown and its 235959 bell still rings once after
    // midnight, while Thursday's 000001 bell does not ring.
    EXPECT_EQ(h.bells.shownDay(), Wednesday);
    EXPECT_TRUE(h.sent(h.thirteen).empty());
    // apply moves to Thursday. At 00:00:03 the 000001 bell has already passed, so 070000 is next.
    h.bells.apply();
    EXPECT_EQ(h.bells.shownDay(), Thursday);
    EXPECT_EQ(h.bells.nextBell()->time, "070000");
}

TEST(BellsSchedule, TheHourlyReloadTakesAFileChangedByAnotherProgram) {
    BellsHarness h;
    h.clock.set({2026, 12, 9, 10, 59, 58, 0});
    h.writeDay(Wednesday, {bellAt("120000", "0012", "1", "05")});
    // The file is rewritten after the first read, so only a reload can bring in the 110030 bell.
    h.bells.tick(h.clock.now());
    h.writeDay(Wednesday, {bellAt("120000", "0012", "1", "05"), bellAt("110030", "0013", "2", "01")});
    h.runTo(10, 59, 59, 900);
    EXPECT_EQ(h.bells.nextBell()->time, "120000");
    // The reload comes on the hour at 11:00:00; at 10:59:59.900 the old table is still in use.
    h.runTo(11, 0, 0);
    EXPECT_EQ(h.bells.nextBell()->time, "110030");
    // The 110030 bell rings during the next second, its delay 01 sent as 02.
    h.runTo(11, 0, 31);
    EXPECT_EQ(h.sent(h.thirteen), (std::vector<std::string>{"\xDD" "02><T2T02"}));
}

TEST(BellsEditing, FieldsFollowTheirRulesAndEveryChangeIsWrittenAtOnce) {
    BellsHarness h;
    h.bells.tick(h.clock.now());
    EXPECT_FALSE(h.bells.addBell()) << "editing needs edit mode";
    h.bells.setEditMode(true);
    ASSERT_TRUE(h.bells.addBell());
    // A new bell takes the current time, 100000, with an empty terminal, output 1 and delay 05,
    // and it is written to the file at once.
    EXPECT_EQ(h.readDay(Wednesday), (BellTable{bellAt("100000", "", "1", "05")}));

    using F = Bell::Field;
    // Each edit is cleaned by the field rules (8 gives 800000, 12 gives 0012, 7 gives 4, 0 gives
    // 05) and written to the file before the next edit.
    EXPECT_TRUE(h.bells.editSelected(F::Time, "8"));
    EXPECT_TRUE(h.bells.editSelected(F::Terminal, "12"));
    EXPECT_TRUE(h.bells.editSelected(F::Output, "7"));
    EXPECT_TRUE(h.bells.editSelected(F::Delay, "0"));
    EXPECT_EQ(h.readDay(Wednesday), (BellTable{bellAt("800000", "0012", "4", "05")}));

    // A second bell; removing the first keeps the second, removing the last leaves it blank.
    ASSERT_TRUE(h.bells.addBell());
    h.bells.editSelected(F::Time, "0930");
    // Sorting puts 093000 before 800000, so the new bell moves to row 0 and the selection moves
    // with it; row 1 is then the 800000 bell.
    h.bells.updateNextBell(h.clock.now());  // sorted: the selection follows its bell
    EXPECT_EQ(h.bells.selectedRow(), 0u);
    ASSERT_TRUE(h.bells.selectRow(1));
    ASSERT_TRUE(h.bells.removeSelected());
    EXPECT_EQ(h.readDay(Wednesday), (BellTable{bellAt("093000", "", "1", "05")}));
    EXPECT_FALSE(h.bells.removeSelected()) << "nothing selected";
    // After a removal no row is selected, so a row must be selected again before the next removal.
    ASSERT_TRUE(h.bells.selectRow(0));
    ASSERT_TRUE(h.bells.removeSelected());
    // Removing the only bell leaves one blank bell, which is the shortest table format writes.
    EXPECT_EQ(h.readDay(Wednesday), BellTable(1));
    EXPECT_EQ(h.bells.shownTable(), BellTable(1));
}

TEST(BellsEditing, AnotherDayShownForEditingNeverRingsAndCanBeCopiedToEveryDay) {
    BellsHarness h;
    const BellTable monday = {bellAt("100002", "0012", "1", "05")};
    h.writeDay(Monday, monday);
    h.writeDay(Wednesday, {bellAt("100002", "0013", "1", "05")});
    h.bells.setEditMode(true);
    EXPECT_FALSE(h.bells.selectDay(8));
    ASSERT_TRUE(h.bells.selectDay(Monday));
    EXPECT_EQ(h.bells.shownTable(), monday);
    // While Monday is shown, no bell rings: neither Monday's 100002 bell nor Wednesday's, although
    // Wednesday is today.
    h.runTo(10, 0, 4);
    EXPECT_TRUE(h.sent(h.twelve).empty());
    EXPECT_TRUE(h.sent(h.thirteen).empty());

    ASSERT_TRUE(h.bells.copyToEveryDay());
    for (int day = 1; day <= 7; ++day) EXPECT_EQ(h.readDay(day), monday) << day;
    // apply goes back to today, whose file copyToEveryDay has just replaced with Monday's table.
    h.bells.apply();
    EXPECT_EQ(h.bells.shownDay(), Wednesday);
    EXPECT_EQ(h.bells.shownTable(), monday);
}

TEST(BellsEditing, AChangeThatCannotBeWrittenIsKeptLoggedAndWrittenLater) {
    BellsHarness h;
    h.bells.setEditMode(true);
    // Every atomic write to a file whose name contains CLOCHE fails until the faults are healed.
    h.faultyFiles.fail(FaultyFileSystem::Op::WriteAtomic, "CLOCHE");
    ASSERT_TRUE(h.bells.addBell());
    EXPECT_TRUE(h.logged("CLOCHE.4 NOT WRITTEN"));
    // The change exists only in memory, since the file was never created.
    EXPECT_FALSE(h.root.has("CLOCHE.4"));
    // the hourly reload does not read over the change
    h.clock.set({2026, 12, 9, 10, 59, 59, 500});
    h.runTo(11, 0, 1);
    EXPECT_EQ(h.bells.shownTable().size(), 1u);
    h.faultyFiles.healAll();
    // Once writing works again, apply writes the kept change.
    h.bells.apply();
    EXPECT_EQ(h.readDay(Wednesday), (BellTable{bellAt("100000", "", "1", "05")}));
}

TEST(BellsFiles, AFileRefusedOrReadInPartIsLoggedAndNeverWrittenOver) {
    BellsHarness h;
    h.clock.set({2026, 12, 9, 23, 59, 59, 0});
    // One line of MaxFileBytes bytes makes the whole file too large; the size in the log counts
    // the counts lines and line ends as well.
    const std::string tooBig = " 6 \r\n 2 \r\n" + std::string(bell_day_file::MaxFileBytes, '1') + "\r\n";
    h.root.write(bell_day_file::fileName(Wednesday), tooBig);
    // Thursday's file has a valid layout but a row count far above its values, so it is read in
    // part and gives two bells.
    const std::string hugeCount = " 6 \r\n 2000000 \r\n000100\r\n000200\r\n";
    h.root.write(bell_day_file::fileName(Thursday), hugeCount);

    h.bells.tick(h.clock.now());
    EXPECT_TRUE(h.logged("CLOCHE.4 REFUSED: 1048588 bytes"));
    // A refused file shows as an empty table, not as a blank bell.
    EXPECT_TRUE(h.bells.shownTable().empty());
    h.runTo(0, 0, 0);
    EXPECT_TRUE(h.logged("CLOCHE.5: row count 2000000"));
    EXPECT_EQ(h.bells.shownTable().size(), 2u);
    h.bells.setEditMode(true);
    h.bells.apply();
    // Jumping to midnight on Friday passes every point where a save could happen; both files must
    // still hold their original bytes.
    h.clock.set({2026, 12, 11, 0, 0, 0, 0});  // Friday: the day switch passes every save point
    h.bells.tick(h.clock.now());
    EXPECT_EQ(h.root.read(bell_day_file::fileName(Wednesday)), tooBig);
    EXPECT_EQ(h.root.read(bell_day_file::fileName(Thursday)), hugeCount);
}

TEST(BellsPause, RingsThenRingsAgainAfterThePauseRestartedByANewTrigger) {
    BellsHarness h;
    // From the commands sent: the pause rings on terminal 0012 at output 3, first with delay1 3,
    // then after the 10-second pause with delay2 4.
    h.pause = {.present = true, .terminal = "0012", .bell = "3", .delay1 = "3", .pause = "10", .delay2 = "4"};
    h.bells.tick(h.clock.now());
    // startPause rings at once with delay1 as written, without adding one, then counts down once a
    // second, so the next tick is due in 1000 ms.
    h.bells.startPause();
    EXPECT_EQ(h.sent(h.twelve), (std::vector<std::string>{"\xDE" "03><T3T03"}));
    EXPECT_EQ(h.bells.dueInMs(), 1000);
    h.runTo(10, 0, 5);
    EXPECT_EQ(h.bells.pauseCountdown(), 5);
    // A new start rings again and restarts the countdown, which moves the end from 10:00:10 to
    // 10:00:15.
    h.bells.startPause();  // from the full length again
    h.runTo(10, 0, 14, 900);
    EXPECT_EQ(h.sent(h.twelve).size(), 2u);
    // When the countdown ends, the second ring goes out with delay2 and nothing is left due.
    h.runTo(10, 0, 15);
    EXPECT_EQ(h.sent(h.twelve),
              (std::vector<std::string>{"\xDE" "03><T3T03", "\xDE" "03><T3T03", "\xDE" "04><T3T04"}));
    EXPECT_FALSE(h.bells.pauseCountdown());
    EXPECT_EQ(h.bells.dueInMs(), INT64_MAX);

    // With terminal 0000 the pause neither rings nor counts down.
    h.pause.terminal = "0000";
    h.bells.startPause();
    EXPECT_EQ(h.sent(h.twelve).size(), 3u);
    EXPECT_FALSE(h.bells.pauseCountdown());
}

// A terminal on a scripted link that answers every poll with ENQ and every command frame
// with ACK, keeping the ringing commands it received (the clock commands also come).
struct PlayedTerminal {
    std::shared_ptr<StubLinkState> link;
    std::vector<std::string> rings;

    void play() {
        // Only a poll gets an answer; if none was sent since the last call, nothing is played.
        if (link->takeSent().find(frames::Poll) == std::string::npos) return;
        link->peerSends(std::string(1, frames::ENQ));
        // Whatever the library sends after the ENQ is taken as the single command frame; if
        // nothing comes, no ACK is sent.
        const std::string command = link->takeSent();
        if (command.empty()) return;
        // Byte 1 is read as the command code. Only frames with codes 220 to 223 are kept as rings,
        // so the clock commands are acknowledged but not kept.
        const auto code = command.size() > 1 ? static_cast<unsigned char>(command[1]) : 0;
        if (code >= 220 && code <= 223) rings.push_back(command);
        link->peerSends(frames::Ack);
    }
};

struct BellsLibrary : ::testing::Test {
    void start(const std::string& pauseFile = {}) {
        // The pause file is written into the library's config folder before starting, so the
        // library finds it when it starts.
        if (!pauseFile.empty()) f.root.write("VESKAL.CFG/TCP_LIB_IP/LIB_PAUSE.TXT", pauseFile);
        f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet"});
        terminal.link = f.connect("127.0.0.5");
        // Clearing the queue means the only commands that follow are the ones the bells queue.
        f.library->registry().state(0).transmit.queue.clear();  // the clock commands of the connection
        f.library->registry().state(0).transmit.holdSeconds = 0;
    }
    // Ticks every millisecond for the given time, playing the terminal.
    void run(int ms) {
        // Playing after every 1 ms tick answers each poll before the next tick.
        for (int i = 0; i < ms; ++i) {
            f.tick(1);
            terminal.play();
        }
    }
    LibraryFixture f;
    PlayedTerminal terminal;
};

TEST_F(BellsLibrary, ABellArrivesOnceAtTheTerminalDuringTheSecondAfterItsTime) {
    f.root.write("VESKAL.CFG/TCP_LIB_IP/" + bell_day_file::fileName(Wednesday),
                 format({bellAt("100003", "0001", "2", "05")}));
    start();
    run(3999);  // to 10:00:03.999
    // Nothing has arrived by 10:00:03.999, because the bell waits for the second after its time.
    EXPECT_TRUE(terminal.rings.empty());
    run(1000);
    // The delay 05 arrives as 06 in a single command frame, and three more seconds bring no
    // repeat.
    EXPECT_EQ(terminal.rings, (std::vector<std::string>{frames::commandFrame("\xDD" "06><T2T06", 1)}));
    run(3000);
    EXPECT_EQ(terminal.rings.size(), 1u);
}

TEST_F(BellsLibrary, APlusOnThePauseTerminalRingsTwiceAndTheCycleWakesForTheCountdown) {
    // The pause file lines are terminal 0001, output 2, delay1 3, a pause of 10 seconds, and
    // delay2 3.
    start("0001\r\n2\r\n3\r\n10\r\n3\r\n");
    run(700);  // 10:00:00.700
    // A data frame from terminal 0001 carrying a + starts the pause, because the pause file names
    // that terminal.
    terminal.link->peerSends(LibraryFixture::dataFrame("1M12092614300099" "01,+,"));
    f.tick(1);
    terminal.play();
    EXPECT_EQ(terminal.rings, (std::vector<std::string>{frames::commandFrame("\xDD" "03><T2T03", 1)}));
    run(299);  // 10:00:01.000: the second boundary is a second away, the countdown's step 700 ms
    // The pause began at 10:00:00.701, so its next step falls at 10:00:01.701. That is 700 ms
    // away, sooner than the next second at 10:00:02, so the main cycle wakes for the step.
    EXPECT_EQ(f.library->mainCycleDueInMs(), 700);
    run(9000);
    EXPECT_EQ(terminal.rings.size(), 1u);
    run(1000);
    // The second ring goes out ten seconds after the start, at 10:00:10.701; delay2 is also 3
    // here, so both frames are the same.
    EXPECT_EQ(terminal.rings, (std::vector<std::string>{frames::commandFrame("\xDD" "03><T2T03", 1),
                                                           frames::commandFrame("\xDD" "03><T2T03", 1)}));
}

}  // namespace
}  // namespace iplib
