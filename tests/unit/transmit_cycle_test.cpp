// The command exchange (poll, ENQ, command frame, ACK) and the silent-terminal rule,
// driven through a whole library with scripted terminal links.
#include "support/library_fixture.h"

#include <gtest/gtest.h>

using namespace iplib;
using iplib::testing::LibraryFixture;

namespace {

// Starts a library with the given terminal lines and connects each terminal by the address in
// field 2 of its registry line. It then clears what connecting queued and sent, so every test
// begins with empty queues, no hold and no unread output.
class TransmitCycleTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> lines) {
        f.startWith(lines);
        for (std::size_t s = 0; s < lines.size(); ++s) {
            auto l = f.connect(f.library->registry().field(static_cast<int>(s), 2));
            // The queues are emptied before the tick, so commands queued on connecting never go
            // out.
            f.library->registry().state(static_cast<int>(s)).transmit.queue.clear();
            f.library->registry().state(static_cast<int>(s)).transmit.holdSeconds = 0;
            links.push_back(l);
        }
        // One tick settles the new links. Its output is read and thrown away below.
        f.tick();
        for (auto& l : links) l->takeSent();
    }
    SlotState& slot(int s) { return f.library->registry().state(s); }

    LibraryFixture f;
    std::vector<std::shared_ptr<iplib::testing::StubLinkState>> links;
};

// One full exchange. The tick sends the poll. The terminal's ENQ (byte 5) brings the command frame
// for terminal 12, without the trailing ETX. Its ACK (byte 6) ends the command, so the next tick
// polls for SECOND.
TEST_F(TransmitCycleTest, PollEnqCommandAckThenTheNextCommandAtOnce) {
    start({"0012,127.0.0.5,1024,=X,0,Ethernet"});
    auto& t = *links[0];
    f.library->dispatcher().dispatch("0012,MSG[,X[\x03");
    f.library->dispatcher().dispatch("0012,SECOND");
    f.tick();  // the transmit cycle queues the poll, which leaves in the same tick
    EXPECT_EQ(t.takeSent(), frames::Poll);
    EXPECT_EQ(slot(0).transmit.state, TxState::Polled);
    t.peerSends("\x05");  // the command frame answers at once, with no tick between
    EXPECT_EQ(t.takeSent(), frames::commandFrame("MSG[,X[", 12));
    EXPECT_EQ(slot(0).transmit.state, TxState::CommandSent);
    t.peerSends("\x06");
    f.tick();
    EXPECT_EQ(t.takeSent(), frames::Poll);  // the second command is polled at once
    EXPECT_EQ(slot(0).transmit.queue.size(), 1u);
    EXPECT_EQ(slot(0).transmit.currentCommand, "SECOND");
}

// With answerTimeout 4 the threshold is 20. A poll with no answer is sent again when its countdown
// runs out. In place of the 20th poll the link is closed, and the registry line and error log
// record the reason. The command stays queued.
TEST_F(TransmitCycleTest, NoAnswerRepollsAfterTheTimeoutAndTheNthPollDropsTheLink) {
    start({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    auto& t = *links[0];
    ASSERT_EQ(f.library->settings().answerTimeout, 4);
    ASSERT_EQ(f.library->transmitCycle().noAnswerThreshold(), 20);
    f.library->dispatcher().dispatch("0001,HELLO");
    int polls = 0;
    // Counts every Poll frame in a tick's output, even if there are several.
    for (int ms = 0; ms < 9000 && t.state == SocketState::Connected; ++ms) {
        f.tick();
        std::string sent = t.takeSent();
        for (std::size_t p = sent.find(frames::Poll); p != std::string::npos; p = sent.find(frames::Poll, p + 1)) ++polls;
    }
    EXPECT_EQ(polls, 19);  // the 20th is not sent: the link is dropped instead
    EXPECT_EQ(t.state, SocketState::Closed);
    EXPECT_NE(f.library->registry().line(0).find("=Reconnect QBX no answer"), std::string::npos);
    EXPECT_NE(f.library->logs().errorList().back().find("Reconnect QBX no answer:127.0.0.5"), std::string::npos);
    EXPECT_EQ(slot(0).transmit.queue.front().shown(), "0001\xFAHELLO");  // the command waits for the new link

    // The connection timer reconnects soon (ticks preset to 99), and the command goes out.
    const std::size_t linksBefore = f.network.links.size();
    int timerTicks = 0;
    while (f.network.links.size() == linksBefore && timerTicks < 1000) {
        f.library->connectionTimerTick();
        ++timerTicks;
    }
    EXPECT_EQ(timerTicks, 500 - 99);
    auto again = f.network.links.back();
    again->accept();
    f.library->registry().state(0).transmit.holdSeconds = 0;
    f.tick(1000);
    again->takeSent();
    // A poll is due again after its countdown; answer it this time.
    for (int i = 0; i < 1000 && again->sent.find(frames::Poll) == std::string::npos; ++i) f.tick();
    again->takeSent();
    again->peerSends("\x05");
    f.tick();
    EXPECT_NE(again->takeSent().find("HELLO"), std::string::npos);
}

// With answerTimeout 20, a command holding byte 0xCD sets the countdown to 10, not to the timeout.
TEST_F(TransmitCycleTest, ALongCommandIsPolledEverySecond) {
    start({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    f.library->settings().answerTimeout = 20;
    f.library->dispatcher().dispatch(std::string("0001,LONG\xCD"));
    f.tick();
    EXPECT_EQ(slot(0).transmit.countdown, 10);
}

// Lines for * wait in the registry's broadcast queue and are not put in slot queues.
// expandBroadcasts copies each to every slot in order, under that slot's terminal number and in
// the order they came.
TEST_F(TransmitCycleTest, BroadcastExpandsIntoOneLinePerTerminalInSlotOrder) {
    start({"0001,127.0.0.5,1024,=X,0,Ethernet", "0002,127.0.0.6,1024,=X,0,Ethernet",
           "0005,127.0.0.7,1024,=X,0,Ethernet"});
    f.library->dispatcher().dispatch("*,TEST");
    f.library->dispatcher().dispatch("*,MORE");
    EXPECT_TRUE(slot(0).transmit.queue.empty());
    f.library->transmitCycle().expandBroadcasts();
    EXPECT_TRUE(f.library->registry().broadcastQueue().empty());
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(slot(s).transmit.queue.size(), 2u);
        const std::string number = std::to_string(f.library->registry().numberOf(s));
        EXPECT_EQ(slot(s).transmit.queue[0].shown(), number + "\xFATEST");
        EXPECT_EQ(slot(s).transmit.queue[1].shown(), number + "\xFAMORE");
    }
}

// One switched-off terminal on the first line must not hold up what every terminal gets.
TEST_F(TransmitCycleTest, ABroadcastReachesTheOthersWhileTheFirstTerminalIsDownWithItsOwnCommand) {
    start({"0001,127.0.0.5,1024,=X,0,Ethernet", "0002,127.0.0.6,1024,=X,0,Ethernet",
           "0003,127.0.0.7,1024,=X,0,Ethernet"});
    f.library->dispatcher().dispatch("0001,OWN");
    // Slot 0's link fails with OWN queued. Slots 1 and 2 answer each poll with ENQ. Both must
    // receive the broadcast, while OWN stays at the head of slot 0's queue.
    links[0]->fail(socket_errors::ConnectionRefused, "Connection refused");
    f.tick();
    f.library->dispatcher().dispatch("*,TO ALL");
    for (int ms = 0; ms < 1000; ++ms) {
        f.tick();
        for (int s : {1, 2})
            if (links[s]->sent.find(frames::Poll) != std::string::npos) {
                links[s]->takeSent();
                links[s]->peerSends("\x05");
            }
    }
    EXPECT_NE(links[1]->sent.find("TO ALL"), std::string::npos);
    EXPECT_NE(links[2]->sent.find("TO ALL"), std::string::npos);
    EXPECT_EQ(slot(0).transmit.queue.front().text, "OWN");  // its own command keeps its place
}

// After a reload moves terminals into other slots, nothing queued for the old occupant
// of a slot reaches the new one.
TEST_F(TransmitCycleTest, AfterAReloadNothingQueuedForASlotReachesItsNewTerminal) {
    start({"0001,127.0.0.5,1024,=X,0,Ethernet", "0002,127.0.0.6,1024,=X,0,Ethernet",
           "0003,127.0.0.7,1024,=X,0,Ethernet"});
    f.library->transmitCycle().queueForSending(1, "FOR-0002");
    f.library->dispatcher().dispatch("0002,QUEUED FOR 0002");
    // The new configuration keeps only terminals 0001 and 0003 after its header lines. So 0003
    // moves from slot 2 to slot 1, which held 0002 and its two commands.
    f.root.write("VESKAL.CFG/TCP_LIB_IP/TCPIP.CFG", std::string("VIDE\r\n 10 \r\n") + [] {
        std::string zeros;
        for (int i = 0; i < 13; ++i) zeros += " 0 \r\n";
        return zeros;
    }() + "0001,127.0.0.5,1024,=X,0,Ethernet\r\n0003,127.0.0.7,1024,=X,0,Ethernet\r\n");
    f.library->loadConfig();
    ASSERT_EQ(f.library->registry().numberOf(1), 3);
    auto moved = f.connect("127.0.0.7");
    ASSERT_TRUE(moved);
    // After the run, nothing sent on 0003's link may be one of 0002's commands.
    f.run(3000);
    const std::string sent = moved->takeSent();
    EXPECT_EQ(sent.find("FOR-0002"), std::string::npos);
    EXPECT_EQ(sent.find("QUEUED FOR 0002"), std::string::npos);
}

// With the link Closing, FIRST is dropped instead of sent and the link ends Down. The only poll
// sent is for SECOND.
TEST_F(TransmitCycleTest, ACommandReachingAClosingLinkIsDroppedAndTheNextPolledAtOnce) {
    start({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    f.library->dispatcher().dispatch("0001,FIRST");
    f.library->dispatcher().dispatch("0001,SECOND");
    slot(0).link.state = LinkState::Closing;
    f.tick();
    f.tick();
    EXPECT_EQ(slot(0).transmit.queue.size(), 1u);
    EXPECT_EQ(slot(0).transmit.currentCommand, "SECOND");
    EXPECT_EQ(slot(0).link.state, LinkState::Down);
    EXPECT_EQ(links[0]->takeSent(), frames::Poll);
}

// Each entry names a slot, that link's serial and a text. At most 20 entries leave per tick, so 25
// take 20 and then 5.
TEST_F(TransmitCycleTest, TwentyFiveQueuedSendsTakeTwoTicks) {
    start({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    for (int i = 0; i < 25; ++i) f.library->transmitList().push({0, f.library->links().serial(0), "x"});
    f.tick();
    EXPECT_EQ(links[0]->takeSent(), std::string(20, 'x'));
    f.tick();
    EXPECT_EQ(links[0]->takeSent(), std::string(5, 'x'));
}

// The first poll to a Cellular terminal must come after 1000 ticks and by 2100.
TEST_F(TransmitCycleTest, ACellularTerminalIsNotPolledDuringItsFirstTwoSeconds) {
    f.startWith({"0001,127.0.0.5,1024,=X,0,Cellular"});
    auto t = f.connect("127.0.0.5");
    int firstPollMs = -1;
    for (int ms = 0; ms < 3500 && firstPollMs < 0; ++ms) {
        f.tick();
        if (t->sent.find(frames::Poll) != std::string::npos) firstPollMs = ms;
    }
    EXPECT_GE(firstPollMs, 1000);  // at least one whole second boundary, at most two
    EXPECT_LE(firstPollMs, 2100);
}

// The threshold is 80 divided by the timeout, rounded to nearest: 80/3 = 26.67 gives 27, 80/6 =
// 13.33 gives 13, and 80/7 = 11.43 gives 11.
TEST_F(TransmitCycleTest, TheNoAnswerThresholdIsRoundedForEveryTimeout) {
    start({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    const std::pair<int, int> cases[] = {{4, 20}, {5, 16}, {8, 10}, {10, 8}, {16, 5}, {20, 4}, {3, 27}, {6, 13}, {7, 11}};
    for (auto [timeout, n] : cases) {
        f.library->settings().answerTimeout = timeout;
        EXPECT_EQ(f.library->transmitCycle().noAnswerThreshold(), n) << timeout;
    }
}

}  // namespace

namespace {

// With prioritySlot set to 1, slot 1's link sends before slot 0's within one tick. The tick then
// resets it to NoPriority.
TEST_F(TransmitCycleTest, ThePrioritySlotIsServedFirstAndTheOthersInTheSameTick) {
    start({"0001,127.0.0.5,1024,=X,0,Ethernet", "0002,127.0.0.6,1024,=X,0,Ethernet"});
    f.library->dispatcher().dispatch("0001,A");
    f.library->dispatcher().dispatch("0002,B");
    f.library->mainCycle().prioritySlot() = 1;
    f.network.sendOrder.clear();
    f.tick();
    EXPECT_EQ(f.network.sendOrder, (std::vector<std::string>{"127.0.0.6", "127.0.0.5"}));
    EXPECT_EQ(f.library->mainCycle().prioritySlot(), MainCycle::NoPriority);
}

}  // namespace
