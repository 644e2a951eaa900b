// The receive path driven through a whole library with scripted terminal links.
#include "support/library_fixture.h"

#include <gtest/gtest.h>

using namespace iplib;
using iplib::testing::LibraryFixture;

namespace {

const std::string T1 = "0001,127.0.0.5,1024,=X,0,Ethernet";
const std::string T2 = "0002,127.0.0.6,1024,=X,0,Cellular";

// A punch frame of type "M" with 19+ bytes, so its address gets rewritten.
std::string punch(const std::string& card) { return LibraryFixture::dataFrame("1M12092614300099" + card); }

class ReceivePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.startWith({T1, T2});
        t1 = f.connect("127.0.0.5");
        ASSERT_TRUE(t1);
        // The clock commands of the connection are not what these tests look at.
        f.library->registry().state(0).transmit.queue.clear();
        f.tick();
        t1->takeSent();
    }
    std::string packets() { return f.readConfig("FILE_PAQ.OK") + f.readConfig("FILE_PAQ.TMP"); }
    std::string expectedPacket(const std::string& card) {
        std::string frame = punch(card);
        frame[15] = '0';
        frame[16] = '1';
        return "0001," + frame + "\r\n";
    }

    LibraryFixture f;
    std::shared_ptr<iplib::testing::StubLinkState> t1;
};

TEST_F(ReceivePathTest, AGoodFrameIsAcknowledgedOnceAndDeliveredWithItsAddressRewritten) {
    t1->peerSends(punch("01,4711"));
    f.tick();
    EXPECT_EQ(t1->takeSent(), frames::Ack);
    EXPECT_EQ(packets(), expectedPacket("01,4711"));
    EXPECT_EQ(f.library->registry().state(0).packets.last + "\r\n", expectedPacket("01,4711"));
}

TEST_F(ReceivePathTest, RepeatsAreAcknowledgedButNotDeliveredTwice) {
    t1->peerSends(punch("01,1"));
    t1->peerSends(punch("01,1"));
    t1->peerSends(punch("01,2"));
    t1->peerSends(punch("01,1"));
    f.tick();
    EXPECT_EQ(t1->takeSent(), std::string(4, frames::ACK));
    EXPECT_EQ(packets(), expectedPacket("01,1") + expectedPacket("01,2") + expectedPacket("01,1"));
}

TEST_F(ReceivePathTest, TwoFramesInOneArrivalGiveTwoAcksAndTwoPacketsInOrder) {
    t1->peerSends(punch("01,1") + punch("01,2"));
    f.tick();
    EXPECT_EQ(t1->takeSent(), std::string(2, frames::ACK));
    EXPECT_EQ(packets(), expectedPacket("01,1") + expectedPacket("01,2"));
}

TEST_F(ReceivePathTest, AFrameSplitAtAnyByteIsDeliveredOnceAfterItsLastPart) {
    const std::string frame = punch("01,42");
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        f.library->registry().state(0).receive.lastFrame.clear();
        f.removeConfig("FILE_PAQ.OK");
        f.removeConfig("FILE_PAQ.TMP");
        t1->peerSends(frame.substr(0, cut));
        f.tick();
        EXPECT_EQ(t1->takeSent(), "") << "cut at " << cut;
        t1->peerSends(frame.substr(cut));
        f.tick();
        EXPECT_EQ(t1->takeSent(), frames::Ack) << "cut at " << cut;
        EXPECT_EQ(packets(), expectedPacket("01,42")) << "cut at " << cut;
    }
}

TEST_F(ReceivePathTest, ABadChecksumIsAcknowledgedLoggedAndDropped) {
    f.library->logs().setAll(true);
    std::string bad = punch("01,9");
    bad[bad.size() - 2] = bad[bad.size() - 2] == '0' ? '1' : '0';
    t1->peerSends(bad);
    f.tick();
    EXPECT_EQ(t1->takeSent(), frames::Ack);
    EXPECT_EQ(packets(), "");
    EXPECT_NE(f.files.readAll(f.library->logs().activityPath(), 1 << 20)->find("PAQ BAD NAK:%2%1M"), std::string::npos);
    // The terminal was told it was stored: the error log keeps the record, under the terminal.
    const auto& errors = f.library->logs().errorList();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("0001"), std::string::npos) << errors.back();
    EXPECT_NE(errors.back().find("PAQ BAD CHECKSUM, ACKNOWLEDGED AND DROPPED: %2%1M12092614300099" "01,9"),
              std::string::npos)
        << errors.back();
}

// A send cut off (the terminal restarted behind its network board) and then a whole frame:
// the whole frame is delivered, and the fragment named.
TEST_F(ReceivePathTest, AFragmentBeforeAWholeFrameIsDroppedAndNamedAndTheFrameDelivered) {
    const std::string fragment = punch("01,7").substr(0, 9);
    t1->peerSends(fragment);
    f.tick();
    t1->peerSends(punch("01,8"));
    f.tick();
    EXPECT_EQ(t1->takeSent(), frames::Ack);
    EXPECT_EQ(packets(), expectedPacket("01,8"));
    const auto& errors = f.library->logs().errorList();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("PARTIAL FRAME DROPPED BEFORE A NEW STX, 9 BYTES: %2%1M120926\t"), std::string::npos)
        << errors.back();
}

TEST_F(ReceivePathTest, QuestionMarksAreAcceptedAsChecksum) {
    std::string frame = "\x02" "1M12092614300099" "01,5??\x03";
    t1->peerSends(frame);
    f.tick();
    EXPECT_EQ(t1->takeSent(), frames::Ack);
    EXPECT_NE(packets().find("01,5??"), std::string::npos);
}

TEST_F(ReceivePathTest, TypeSAndDFramesKeepTheirOwnAddress) {
    const std::string s = LibraryFixture::dataFrame("1S12092614300099XYZ");
    t1->peerSends(s);
    f.tick();
    EXPECT_EQ(packets(), "0001," + s + "\r\n");
}

TEST_F(ReceivePathTest, CellularKeepAliveEchoChangesOnlyTheLinkState) {
    t1->peerSends(frames::CellularKeepAlive);
    f.tick();
    EXPECT_EQ(t1->takeSent(), "");
    EXPECT_EQ(f.library->registry().state(0).receive.buffer, "");
    EXPECT_NE(f.library->registry().line(0).find("=IP CONNECTION OK"), std::string::npos);
    // Between two frames it disappears before frames are cut.
    t1->peerSends(punch("01,1") + frames::CellularKeepAlive + punch("01,2"));
    f.tick();
    EXPECT_EQ(packets(), expectedPacket("01,1") + expectedPacket("01,2"));
}

TEST_F(ReceivePathTest, EnqWhileIdleIsRemovedAndAnsweredWithNothing) {
    t1->peerSends("\x05");
    f.tick();
    EXPECT_EQ(t1->takeSent(), "");
    EXPECT_EQ(f.library->registry().state(0).receive.buffer, "");
}

TEST_F(ReceivePathTest, AFrameBeforeAnAckIsLostAndTheBufferKeepsWhatFollows) {
    t1->peerSends(punch("01,1") + "\x06" + "rest");
    f.tick();
    EXPECT_EQ(t1->takeSent(), "");
    EXPECT_EQ(packets(), "");
    EXPECT_EQ(f.library->registry().state(0).receive.buffer, "rest");
}

TEST_F(ReceivePathTest, HoldByteDefersFrameCuttingToTheNextArrival) {
    t1->peerSends(punch("01,1") + "\xFB");
    f.tick();
    EXPECT_EQ(t1->takeSent(), "");
    t1->peerSends("x");
    f.tick();
    EXPECT_EQ(t1->takeSent(), frames::Ack);
    EXPECT_EQ(packets(), expectedPacket("01,1"));
}

TEST_F(ReceivePathTest, TheBufferIsEmptiedAt401Bytes) {
    t1->peerSends(std::string(400, 'x'));
    EXPECT_EQ(f.library->registry().state(0).receive.buffer.size(), 400u);
    t1->peerSends("y");
    EXPECT_EQ(f.library->registry().state(0).receive.buffer, "");
    // 64 KB of garbage at once never grows the buffer.
    t1->peerSends(std::string(64 * 1024, '\x02'));
    EXPECT_EQ(f.library->registry().state(0).receive.buffer, "");
}

// A terminal flooding its link overflows the buffer again and again: every byte thrown
// away is counted in the error log, in few lines, the last of them when the link ends.
TEST_F(ReceivePathTest, OverflowsAreReportedWithTheBytesDiscardedAtMostOnceASecond) {
    const auto& errors = f.library->logs().errorList();
    auto overflowLines = [&] {
        std::vector<std::string> found;
        for (const auto& line : errors)
            if (line.find("RECEIVE BUFFER OVERFLOW") != std::string::npos) found.push_back(line);
        return found;
    };
    t1->peerSends(std::string(401, 'x'));
    ASSERT_EQ(overflowLines().size(), 1u);
    EXPECT_NE(overflowLines()[0].find("RECEIVE BUFFER OVERFLOW, 401 BYTES DISCARDED"), std::string::npos);
    for (int i = 0; i < 100; ++i) t1->peerSends(std::string(1000, 'x'));
    EXPECT_EQ(overflowLines().size(), 1u);
    f.run(1000);
    t1->peerSends(std::string(500, 'x'));
    ASSERT_EQ(overflowLines().size(), 2u);
    EXPECT_NE(overflowLines()[1].find(", 100500 BYTES DISCARDED"), std::string::npos);
    t1->peerSends(std::string(450, 'x'));
    t1->peerCloses();
    f.tick();
    ASSERT_EQ(overflowLines().size(), 3u);
    EXPECT_NE(overflowLines()[2].find(", 450 BYTES DISCARDED"), std::string::npos);
}

TEST_F(ReceivePathTest, BootErrorIsLoggedOnceButShownEachTime) {
    const auto before = f.library->logs().errorList().size();
    t1->peerSends("\xFC");
    t1->peerSends("\xFC");
    EXPECT_EQ(f.library->logs().errorList().size(), before + 1);
    const auto& display = f.library->op().errorDisplay();
    ASSERT_GE(display.size(), 2u);
    EXPECT_NE(display[display.size() - 1].find("  [1]= BOOT ERROR: CHECKSUM"), std::string::npos);
    EXPECT_NE(display[display.size() - 2].find("  [1]= BOOT ERROR: CHECKSUM"), std::string::npos);
    EXPECT_EQ(f.library->registry().state(0).link.state, LinkState::Connected);  // data arrived last
}

TEST_F(ReceivePathTest, BootDoneSendsBootInitAtOnceAndSetsTheClock) {
    t1->peerSends("\xFD");
    EXPECT_EQ(t1->takeSent(), frames::BootInit);
    const auto& queue = f.library->registry().state(0).transmit.queue;
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].target, "1");
    EXPECT_EQ(queue[0].text.front(), '\xB1');
    EXPECT_EQ(queue[1].text.front(), '\xBD');
    // With a time command already queued only BootInit goes out.
    t1->peerSends("\xFD");
    EXPECT_EQ(t1->takeSent(), frames::BootInit);
    EXPECT_EQ(queue.size(), 2u);
}

TEST_F(ReceivePathTest, AnAbortHoldsOnlyThatTerminalsExchangeForHalfASecond) {
    auto t2 = f.connect("127.0.0.6");
    f.library->registry().state(1).transmit.queue.clear();
    f.library->registry().state(1).transmit.holdSeconds = 0;
    f.tick();
    t2->takeSent();
    f.library->dispatcher().dispatch("0001,HELLO");
    f.library->dispatcher().dispatch("0002,HELLO");
    f.tick();
    f.tick();
    EXPECT_EQ(t1->takeSent(), frames::Poll);
    EXPECT_EQ(t2->takeSent(), frames::Poll);

    t1->peerSends("\xE7");
    t1->peerSends(punch("01,7"));  // arrives during the hold: kept, not lost
    // The first terminal's answer timeout passes, but it stays quiet while held...
    f.run(450);
    EXPECT_EQ(t1->takeSent(), "");
    // ...while the second terminal's exchange goes on.
    t2->peerSends("\x05");
    f.tick();
    EXPECT_NE(t2->takeSent().find("HELLO"), std::string::npos);
    // After the hold the kept frame is handled and polls resume.
    f.run(100);
    const std::string after = t1->takeSent();
    EXPECT_NE(after.find(frames::Ack), std::string::npos);
    EXPECT_NE(after.find(frames::Poll), std::string::npos);
    EXPECT_NE(packets().find("01,7"), std::string::npos);
}

}  // namespace

namespace {

// Random bytes, endless data without ETX, frames cut anywhere and a peer that goes away
// mid-frame: the buffer stays bounded, nothing crashes, and a good frame afterwards is
// delivered exactly once.
TEST_F(ReceivePathTest, RandomBytesNeverGrowTheBufferAndAGoodFrameStillGetsThrough) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<char>(seed >> 24);
    };
    for (int arrival = 0; arrival < 2000; ++arrival) {
        std::string bytes(1 + (static_cast<unsigned char>(next()) % 300), '\0');
        for (auto& b : bytes) b = next();
        t1->peerSends(bytes);
        EXPECT_LT(f.library->registry().state(0).receive.buffer.size(), ReceivePath::BufferLimit);
        if (arrival % 50 == 0) f.tick();
        if (f.library->receivePath().held(0)) f.run(501);
    }
    for (int i = 0; i < 100; ++i) t1->peerSends(std::string(100, 'x'));  // endless data, no ETX
    EXPECT_LT(f.library->registry().state(0).receive.buffer.size(), ReceivePath::BufferLimit);

    f.run(600);
    f.library->registry().state(0).receive.buffer.clear();
    f.library->registry().state(0).receive.lastFrame.clear();
    f.removeConfig("FILE_PAQ.OK");
    f.removeConfig("FILE_PAQ.TMP");
    t1->takeSent();
    const std::string good = punch("01,777");
    t1->peerSends(good);
    f.tick();
    EXPECT_EQ(packets(), expectedPacket("01,777"));
}

}  // namespace

namespace {

TEST_F(ReceivePathTest, TheAckOfAFrameLeavesAtOnceWithoutWaitingForATick) {
    t1->peerSends(punch("01,1"));
    EXPECT_EQ(t1->takeSent(), frames::Ack);
    EXPECT_EQ(packets(), expectedPacket("01,1"));
}

// Half a frame from a link that dropped must not swallow the first frame of the next one
// (the terminal would delete a record that nobody got).
TEST_F(ReceivePathTest, AHalfFrameFromAnOldLinkNeverSwallowsTheFirstFrameOfTheNewOne) {
    t1->peerSends(punch("01,1").substr(0, 10));
    t1->peerCloses();
    EXPECT_EQ(f.library->registry().state(0).receive.buffer, "");
    f.library->connections().reconnectOrKeepAlive(0);
    auto again = f.connect("127.0.0.5");
    ASSERT_TRUE(again);
    ASSERT_NE(again, t1);
    again->takeSent();
    again->peerSends(punch("01,2"));
    EXPECT_EQ(again->takeSent(), frames::Ack);
    EXPECT_EQ(packets(), expectedPacket("01,2"));
}

TEST_F(ReceivePathTest, ALinkEndingDuringAnAbortHoldDropsWhatTheHoldKept) {
    t1->peerSends("\xE7");
    t1->peerSends(punch("01,7"));  // kept by the hold, never acknowledged
    t1->fail(socket_errors::ConnectionReset, "Connection reset by peer");
    f.run(600);
    EXPECT_EQ(t1->takeSent(), "");
    EXPECT_EQ(packets(), "");
    EXPECT_EQ(f.library->registry().state(0).link.state, LinkState::Down);
    EXPECT_EQ(f.library->registry().line(0).find("=IP CONNECTION OK"), std::string::npos);
    EXPECT_NE(f.library->logs().errorList().back().find("KEPT BYTES DROPPED"), std::string::npos);
}

TEST_F(ReceivePathTest, AnAbortHoldRunsOnSteadyTimeWhateverTheWallClockDoes) {
    t1->peerSends("\xE7");
    const DateTime wall = f.clock.now();
    f.clock.set(wall.plusHours(-1));  // the computer's clock is set back an hour
    f.run(400);
    EXPECT_TRUE(f.library->receivePath().held(0));
    f.run(101);
    EXPECT_FALSE(f.library->receivePath().held(0));
}

TEST_F(ReceivePathTest, BytesBeyondTheHoldLimitAreLoggedNotSilentlyDropped) {
    t1->peerSends("\xE7");
    t1->peerSends(std::string(ReceivePath::HeldInputLimit + 10, 'x'));
    f.run(501);
    // The kept bytes, handed on after the hold, overflow the buffer: that is named too.
    const auto& errors = f.library->logs().errorList();
    auto logged = [&](const std::string& text) {
        return std::any_of(errors.begin(), errors.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("ABORT HOLD INPUT FULL, 10 BYTES DROPPED"));
    EXPECT_TRUE(logged("RECEIVE BUFFER OVERFLOW, "));
}

TEST_F(ReceivePathTest, ACellularKeepAliveEchoSplitOverTwoArrivalsIsStillOne) {
    auto t2 = f.connect("127.0.0.6");
    ASSERT_TRUE(t2);
    const std::string echo = frames::CellularKeepAlive;
    for (std::size_t cut = 1; cut < echo.size(); ++cut) {
        t2->peerSends(echo.substr(0, cut));
        t2->peerSends(echo.substr(cut));
        EXPECT_EQ(f.library->registry().state(1).receive.buffer, "") << "cut at " << cut;
        EXPECT_NE(f.library->registry().line(1).find("=IP CONNECTION OK"), std::string::npos) << "cut at " << cut;
    }
    // A start of the echo that nothing completes is handed on as bytes of its own.
    t2->peerSends(echo.substr(0, 2) );
    f.run(150);
    EXPECT_NE(f.library->registry().line(1).find("=BOOT ERROR: EMPTY"), std::string::npos);
}

}  // namespace

namespace {

// With the durability setting on, a terminal hears its ACK only once the packet's line
// has been synced to the disk; the other links go on meanwhile.
TEST(DurableAckPath, TheAckWaitsForTheGroupSyncOfTheTicksLines) {
    LibraryFixture f;
    f.syncBeforeAck = true;
    f.startWith({T1, T2});
    auto t1 = f.connect("127.0.0.5");
    auto t2 = f.connect("127.0.0.6");
    f.tick();
    t1->takeSent();
    t2->takeSent();
    t1->peerSends(punch("01,1"));
    t2->peerSends(LibraryFixture::dataFrame("1M12092614300099" "02,2"));
    EXPECT_EQ(t1->takeSent(), "");
    f.tick();  // the end of the tick starts one group sync of both lines
    EXPECT_EQ(t1->takeSent(), "");
    EXPECT_EQ(t2->takeSent(), "");
    ASSERT_EQ(f.ioPool.waiting(), 1u);
    ASSERT_TRUE(f.ioPool.runNext());
    EXPECT_EQ(t1->takeSent(), frames::Ack);
    EXPECT_EQ(t2->takeSent(), frames::Ack);
    EXPECT_EQ(f.library->durableAcks()->counters().groupsSynced, 1u);
}

}  // namespace
