// The computer's wall clock set back an hour, then forward a day, while a terminal punches:
// the program runs under libfaketime (Debian package faketime), which moves only the wall
// clock and reads its offset from a file the test rewrites; the steady clock stays real.
// The library notices each jump, sets the terminal's clock to the new time (and date),
// switches its daily logs to the new date, and its links go on at their pace meanwhile:
// every acknowledged record arrives once.
//
// Loopback addresses of this file: 127.83.4.x.

#include "support/punch_ledger.h"
#include "system/program_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <thread>

using namespace iplib::test;
using namespace terminal_sim;

namespace {

const char* const FakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// The wall clock of the program: its offset from the real one, in a file libfaketime
// reads at every call.
class FakeWallClock {
public:
    explicit FakeWallClock(std::string file) : file_(std::move(file)) { setOffset("+0", 0); }

    void addTo(ProgramProcess::Options& options) const {
        options.environment["LD_PRELOAD"] = FakeTimeLibrary;
        options.environment["FAKETIME_TIMESTAMP_FILE"] = file_;
        options.environment["FAKETIME_NO_CACHE"] = "1";
        options.environment["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
    }
    // "-1h", "+1d": libfaketime's relative offsets.
    void setOffset(const std::string& offset, std::time_t seconds) {
        writeFile(file_ + ".new", offset + "\n");
        std::filesystem::rename(file_ + ".new", file_);
        offsetSeconds_ = seconds;
    }
    std::time_t now() const { return std::time(nullptr) + offsetSeconds_; }

private:
    std::string file_;
    std::time_t offsetSeconds_ = 0;
};

// Seconds of the day of a time command's hhmmss ("\xB1" + hhmmss).
int secondsOfDay(const std::string& hhmmss) {
    return std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(2, 2)) * 60 + std::stoi(hhmmss.substr(4, 2));
}

// How far a sent time of day is from the expected one, on the 24-hour circle.
int distanceOnTheDay(int sent, std::time_t expectedAt) {
    std::tm local{};
    localtime_r(&expectedAt, &local);
    int difference = (sent - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec)) % 86400;
    if (difference > 43200) difference -= 86400;
    if (difference < -43200) difference += 86400;
    return std::abs(difference);
}

std::string dateAs(const char* format, std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// The clock commands the terminal got after the first `seen` commands.
std::vector<std::string> clockCommandsAfter(const SimulatedTerminal& terminal, std::size_t seen, char kind) {
    std::vector<std::string> found;
    const auto commands = terminal.commands();
    for (std::size_t i = seen; i < commands.size(); ++i)
        if (commands[i].text.size() == 7 && commands[i].text[0] == kind) found.push_back(commands[i].text.substr(1));
    return found;
}

// The "TIME PC ADJ DIF:" figures of the activity log.
std::vector<long> clockJumpsLogged(const ProgramRoot& root) {
    std::vector<long> spans;
    const std::string log = root.log("VSK_");
    const std::string mark = "TIME PC ADJ DIF:";
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        spans.push_back(std::strtol(log.c_str() + at + mark.size(), nullptr, 10));
    return spans;
}

TEST(ClockJumps, WallClockSetBackAnHourAndForwardADayWhileATerminalPunches) {
    if (!exists(FakeTimeLibrary)) GTEST_SKIP() << "libfaketime is not installed (scripts/setup.sh installs it)";
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "libfaketime cannot be preloaded ahead of the AddressSanitizer runtime";
#endif
    TerminalThread simulators;
    auto terminal = simulators.startTerminal("127.83.4.2");
    ProgramRoot root;
    root.writeTerminalList({terminalLine("0001", "127.83.4.2", terminal->port())});
    root.logEverything();
    FakeWallClock wallClock(root.root() + "faketime.rc");
    ProgramProcess::Options options = ProgramProcess::onRoot(root.root());
    wallClock.addTo(options);
    ProgramProcess program(options);
    CustomerSide customer(root.configFolder());
    ASSERT_TRUE(customer.waitForMessage("0001,01-CONNECT\x03")) << program.tail();
    waitForClockSettings(*terminal);
    terminal->startPunching(20, "C");

    struct Jump {
        std::string offset;
        std::time_t seconds;
        long loggedSpan;  // what the clock moved by, from where it stood
    };
    const Jump jumps[] = {{"-1h", -3600, -3600}, {"+1d", 86400, 86400 + 3600}};
    for (const auto& jump : jumps) {
        SCOPED_TRACE("wall clock " + jump.offset);
        const std::size_t commandsBefore = terminal->commands().size();
        const auto acksBefore = terminal->counters().acks;
        const auto keepAlivesBefore = terminal->counters().plainKeepAlives;
        const std::size_t jumpsBefore = clockJumpsLogged(root).size();
        wallClock.setOffset(jump.offset, jump.seconds);

        // Noticed within a second or two, logged with its size.
        ASSERT_TRUE(eventually([&] { return clockJumpsLogged(root).size() > jumpsBefore; })) << program.tail();
        EXPECT_NEAR(static_cast<double>(clockJumpsLogged(root).back()), static_cast<double>(jump.loggedSpan), 3);

        // At the next second ending in 5 the terminal's clock is set to the new time and date.
        ASSERT_TRUE(eventually([&] { return !clockCommandsAfter(*terminal, commandsBefore, '\xB1').empty(); }, 15s))
            << program.tail();
        const std::string timeSent = clockCommandsAfter(*terminal, commandsBefore, '\xB1').front();
        EXPECT_LE(distanceOnTheDay(secondsOfDay(timeSent), wallClock.now()), 3) << timeSent;
        ASSERT_TRUE(eventually([&] { return !clockCommandsAfter(*terminal, commandsBefore, '\xBD').empty(); }));
        EXPECT_EQ(clockCommandsAfter(*terminal, commandsBefore, '\xBD').front(), dateAs("%m%d%y", wallClock.now()));

        // The link went on at its steady pace: records acknowledged, keep-alives every few seconds.
        EXPECT_GT(terminal->counters().acks, acksBefore);
        EXPECT_TRUE(eventually([&] { return terminal->counters().plainKeepAlives > keepAlivesBefore; }, 12s));
        EXPECT_TRUE(terminal->isConnected());
    }
    // The daily logs follow the computer's date.
    EXPECT_TRUE(eventually([&] { return exists(root.file("VSK_" + dateAs("%d-%m-%Y", wallClock.now()) + ".LOG")); }));

    terminal->stopPunching();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(program.terminate(), 0) << program.tail();
    PunchLedger ledger;
    ledger.addDelivered(customer.packets());
    ledger.addLeftIn(root.configFolder());
    const auto found = ledger.check({{"0001", terminal.get()}});
    // The clock settings after each jump are exchanges with the punching terminal; a frame
    // that arrives with its answer is dropped unacknowledged and shifts the terminal's
    // matching of the later ACKs (see PunchLedger::Findings). Each such drop shows as one
    // record missing and one delivered unacknowledged; a record lost after its ACK would
    // show as missing alone.
    EXPECT_GT(found.acked, 0u);
    EXPECT_LE(found.missing, found.deliveredNotAcked)
        << "missing: " << found.missingList << "\ndelivered, not ACKed: " << found.deliveredNotAckedList;
    EXPECT_EQ(found.doubled, 0u);
    EXPECT_EQ(found.partial, 0u);
}

}  // namespace
