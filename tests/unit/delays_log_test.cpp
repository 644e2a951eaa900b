// The delays log: one line per measured exchange in the day's DELAYS_ file, driven by
// hand with a manual clock, and once through a whole library (packet, command back, ACK).
#include "exchange/delays_log.h"

#include "support/library_fixture.h"
#include "unit/exchange_test_support.h"

#include <gtest/gtest.h>

namespace iplib {
namespace {

using namespace iplib::testing;

const std::string Header = std::string(DelaysLog::Header) + "\r\n";

// A packet line whose terminal time (positions 15-20) reads 14:30:00.
std::string packetLine(const std::string& number) { return number + ",\x02" "1M120926143000990001\x03"; }

struct DelaysHarness : ExchangeHarness {
    DelaysLog delays{files, clock, logs};
    DelaysHarness() { logs.setAll(true); }
    void at(int hour, int minute, int second, int millisecond) {
        DateTime t = clock.now();
        t.hour = hour;
        t.minute = minute;
        t.second = second;
        t.millisecond = millisecond;
        clock.set(t);
    }
    std::string todaysFile() { return readFile(logs.delayPath()); }
};

TEST(DelaysLog, PacketCommandAndAckMakeOneLineUnderTheHeader) {
    DelaysHarness h;
    h.at(10, 0, 0, 0);
    h.delays.packetArrived("0001", packetLine("0001"));
    EXPECT_EQ(h.delays.shownEntries(), std::vector<std::string>{"0001\t14:30:00\t10:00:00\t036000.00"});
    h.at(10, 0, 1, 500);
    h.delays.commandReceived("0001");
    EXPECT_EQ(h.delays.shownEntries(), std::vector<std::string>{"0001\t14:30:00\t10:00:00\t0001.50\t036001.50"});
    // A second command before the ACK is not the answer to the packet.
    h.at(10, 0, 1, 900);
    h.delays.commandReceived("0001");
    h.at(10, 0, 2, 0);
    h.delays.commandAcknowledged("1");  // the receive path gives the number without zeros
    EXPECT_TRUE(h.delays.shownEntries().empty());
    EXPECT_EQ(h.todaysFile(), Header + "0001\t14:30:00\t10:00:00\t0001.50\t0000.50\r\n");

    // The next measurement of the day goes under the same header; one that never saw a
    // command is written with the delay from the packet to the ACK.
    h.at(11, 0, 0, 0);
    h.delays.packetArrived("0002", packetLine("0002"));
    h.at(11, 0, 3, 250);
    h.delays.commandAcknowledged("0002");
    EXPECT_EQ(h.todaysFile(), Header + "0001\t14:30:00\t10:00:00\t0001.50\t0000.50\r\n" +
                                  "0002\t14:30:00\t11:00:00\t0003.25\r\n");
}

TEST(DelaysLog, OnlyPendingMeasurementsAreWrittenAndANewPacketReplacesTheOld) {
    DelaysHarness h;
    h.delays.commandReceived("0001");
    h.delays.commandAcknowledged("0001");
    EXPECT_FALSE(h.files.exists(h.logs.delayPath()));
    EXPECT_TRUE(h.delays.shownEntries().empty());

    h.at(10, 0, 0, 0);
    h.delays.packetArrived("0001", packetLine("0001"));
    h.at(10, 0, 5, 0);
    h.delays.packetArrived("0001", "0001,short");  // a packet too short for its time
    h.delays.packetArrived("0002", packetLine("0002"));
    EXPECT_EQ(h.delays.shownEntries(),
              (std::vector<std::string>{"0001\t::\t10:00:05\t036005.00", "0002\t14:30:00\t10:00:05\t036005.00"}));

    h.delays.clear();  // the operator's click on the table
    EXPECT_TRUE(h.delays.shownEntries().empty());
    h.delays.commandAcknowledged("0002");
    EXPECT_FALSE(h.files.exists(h.logs.delayPath()));
}

TEST(DelaysLog, AMeasurementAcrossMidnightCountsTheDayItCrossed) {
    DelaysHarness h;
    h.clock.set({2026, 12, 9, 23, 59, 59, 0});
    h.delays.packetArrived("0003", packetLine("0003"));
    h.clock.set({2026, 12, 10, 0, 0, 0, 500});
    h.delays.commandReceived("0003");
    h.clock.set({2026, 12, 10, 0, 0, 1, 0});
    h.delays.commandAcknowledged("0003");
    EXPECT_EQ(h.readFile(h.root.path() + "DELAYS_10-12-2026.LOG"),
              Header + "0003\t14:30:00\t23:59:59\t0001.50\t0000.50\r\n");
}

TEST(DelaysLog, NothingIsMeasuredWhileDelayLoggingIsOff) {
    DelaysHarness h;
    h.logs.setAll(false);
    h.delays.packetArrived("0001", packetLine("0001"));
    EXPECT_TRUE(h.delays.shownEntries().empty());
}

TEST(DelaysLog, BytesThatWouldSplitALineAreShownAndAFailedWriteIsNamed) {
    DelaysHarness h;
    h.delays.packetArrived("0001\t", "0001,\x02" "1M120926\r\n3000");
    EXPECT_EQ(h.delays.shownEntries(), std::vector<std::string>{"0001?\t??:30:00\t10:00:00\t036000.00"});

    h.logs.setConfigFolder(h.root.path() + "missing/");
    h.delays.commandAcknowledged("0001");
    EXPECT_TRUE(h.delays.shownEntries().empty());
    ASSERT_FALSE(h.logs.errorList().empty());
    EXPECT_NE(h.logs.errorList().back().find("DELAYS LOG LINE NOT WRITTEN"), std::string::npos);
}

TEST(DelaysLog, TheTableHoldsOneEntryPerNumberWhateverTheCallersSend) {
    DelaysHarness h;
    for (int n = 0; n < 20000; ++n) h.delays.packetArrived(std::to_string(n), "x");
    // Entries are told apart by their first four characters.
    EXPECT_EQ(h.delays.shownEntries().size(), 10000u);
}

// The whole road: a punch, the customer's command for the terminal in FILE_COM.OK, the
// command's exchange and the terminal's ACK.
TEST(DelaysLogLibrary, APunchAndItsAnswerMakeOneLineInTodaysFile) {
    LibraryFixture f;
    f.root.write("LOG_ALL_VESKAL.TXT", "");
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    auto terminal = f.connect("127.0.0.5");
    ASSERT_TRUE(terminal);
    f.library->registry().state(0).transmit.queue.clear();
    f.library->registry().state(0).transmit.holdSeconds = 0;
    f.tick();
    terminal->takeSent();

    // Two punches before the answer: the second one is measured.
    f.clock.set({2026, 12, 9, 10, 0, 5, 0});
    terminal->peerSends(LibraryFixture::dataFrame("1M12092614295599" "4710"));
    f.clock.set({2026, 12, 9, 10, 0, 10, 0});
    terminal->peerSends(LibraryFixture::dataFrame("1M12092614300099" "4711"));
    EXPECT_EQ(terminal->takeSent(), std::string(2, frames::ACK));
    EXPECT_EQ(f.library->delaysLog().shownEntries(),
              std::vector<std::string>{"0001\t14:30:00\t10:00:10\t036010.00"});

    // The customer's command for the terminal, its exchange and the terminal's ACK.
    auto answer = [&](const std::string& text, const DateTime& ackAt) {
        f.root.write("VESKAL.CFG/TCP_LIB_IP/FILE_COM.OK", "0001," + text + "\x03\r\n");
        f.tick();  // the command is read and queued
        f.tick();
        ASSERT_EQ(terminal->takeSent(), frames::Poll);
        terminal->peerSends("\x05");
        ASSERT_EQ(terminal->takeSent(), frames::commandFrame(text, 1));
        f.clock.set(ackAt);
        terminal->peerSends("\x06");
    };
    f.clock.set({2026, 12, 9, 10, 0, 11, 499});
    answer("MSG[,OK[", {2026, 12, 9, 10, 0, 12, 0});
    const std::string expected = Header + "0001\t14:30:00\t10:00:10\t0001.50\t0000.50\r\n";
    EXPECT_EQ(f.readConfig("DELAYS_09-12-2026.LOG"), expected);
    EXPECT_TRUE(f.library->delaysLog().shownEntries().empty());

    // A command and ACK with no punch before them measure nothing.
    f.clock.set({2026, 12, 9, 10, 0, 20, 0});
    answer("MSG[,AGAIN[", {2026, 12, 9, 10, 0, 21, 0});
    EXPECT_EQ(f.readConfig("DELAYS_09-12-2026.LOG"), expected);
}

}  // namespace
}  // namespace iplib
