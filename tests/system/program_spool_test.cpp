// Packets are never lost: the link folder disappears while a terminal keeps punching, and
// comes back. Every packet reaches the customer's software once, in the order punched.
//
// Loopback addresses of this file: 127.70.x.x.

#include "system/program_harness.h"
#include "terminal_sim/frames.h"

#include <gtest/gtest.h>

#include <thread>

using namespace iplib::test;
using namespace terminal_sim;

namespace {

const TerminalClockReading kRecordTime{"091226", "101500"};

std::string punch(const std::string& card) { return recordBody('1', 'M', kRecordTime, "01", "01," + card + ",000001"); }

// A site: one simulated terminal, the link folder of its own, the customer's side.
struct SpoolSite {
    TerminalThread simulators;
    std::unique_ptr<SimulatedTerminal> terminal;
    ProgramRoot root;
    std::string linkFolder = root.root() + "LINK/";
    std::vector<std::string> expected;

    explicit SpoolSite(const std::string& address) : terminal(simulators.startTerminal(address)) {
        std::filesystem::create_directories(linkFolder);
        root.writeConfigFile("LINK.CFG", "False\r\nTrue\r\n 1 \r\n" + linkFolder + "\r\n");
        root.writeTerminalList({terminalLine("0001", address, terminal->port())});
    }
    void send(int from, int to) {
        for (int card = from; card < to; ++card) {
            const std::string body = punch(std::to_string(card));
            terminal->sendDataFrame(body);
            expected.push_back(deliveredPacket("0001", dataFrame(body)));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST(ProgramSpool, PacketsPunchedWhileTheLinkFolderIsGoneArriveOnceAndInOrderWhenItIsBack) {
    SpoolSite site("127.70.0.2");
    ProgramProcess program(site.root.root());
    CustomerSide customer(site.linkFolder);
    ASSERT_TRUE(customer.waitForMessage("0001,01-CONNECT\x03")) << program.output();
    waitForClockSettings(*site.terminal);

    site.send(1000, 1020);
    ASSERT_TRUE(eventually([&] { return customer.packets().size() == 20; }));

    std::filesystem::remove_all(site.linkFolder);
    site.send(1020, 1060);  // acknowledged by the library, kept in its spool
    ASSERT_TRUE(eventually([&] { return site.terminal->counters().acks >= 60; }));
    EXPECT_TRUE(exists(site.root.file("PAQ_SPOOL.TXT")));

    std::filesystem::create_directories(site.linkFolder);
    site.send(1060, 1070);
    EXPECT_TRUE(eventually([&] { return customer.packets().size() >= site.expected.size(); })) << program.tail();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more may come
    EXPECT_EQ(customer.packets(), site.expected);
    EXPECT_TRUE(eventually([&] { return !exists(site.root.file("PAQ_SPOOL.TXT")); }));
    EXPECT_EQ(program.terminate(), 0) << program.tail();
}

// An upgrade restarts the service with SIGTERM: what the old run acknowledged but could not
// write yet is written by the new one, once.
TEST(ProgramSpool, ARestartBySigtermKeepsEveryAcknowledgedPacket) {
    SpoolSite site("127.70.0.3");
    CustomerSide customer(site.linkFolder);
    {
        ProgramProcess oldRun(site.root.root());
        ASSERT_TRUE(customer.waitForMessage("0001,01-CONNECT\x03")) << oldRun.output();
        waitForClockSettings(*site.terminal);
        std::filesystem::remove_all(site.linkFolder);
        site.send(2000, 2030);
        ASSERT_TRUE(eventually([&] { return site.terminal->counters().acks >= 30; }));
        EXPECT_EQ(oldRun.terminate(), 0) << oldRun.tail();
    }
    std::filesystem::create_directories(site.linkFolder);
    ProgramProcess newRun(site.root.root());
    EXPECT_TRUE(eventually([&] { return customer.packets().size() >= site.expected.size(); })) << newRun.tail();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more may come
    EXPECT_EQ(customer.packets(), site.expected);
    EXPECT_EQ(newRun.terminate(), 0) << newRun.tail();
}

}  // namespace
