// Opening, keeping and re-opening the terminal links, with their state texts, error-log
// lines and status messages.
#include "support/library_fixture.h"

#include <gtest/gtest.h>

using namespace iplib;
using iplib::testing::LibraryFixture;

namespace {

// Joins the OK message file and then the TMP one, so a status line is found whichever of the two
// the library wrote it to.
std::string messages(LibraryFixture& f) { return f.readConfig("FILE_MSG.OK") + f.readConfig("FILE_MSG.TMP"); }

TEST(ConnectionManager, LoadingConnectsEveryTerminalAndAConnectionIsReported) {
    LibraryFixture f;
    // Startup opens one link per terminal line. The second and third fields are the address and
    // port, as the size and port checks below confirm.
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet", "0002,127.0.0.6,1025,=X,0,Cellular"});
    ASSERT_EQ(f.network.links.size(), 2u);
    EXPECT_EQ(f.network.links[1]->port, 1025);
    // The attempt is written to slot 0's registry line at once, with the fixture clock's time,
    // before any peer has answered.
    EXPECT_NE(f.library->registry().line(0).find("=TRY TO CONNECT 12-09-2026 10:00:00"), std::string::npos);
    f.connect("127.0.0.5");
    // The CONNECT report and the Connected state only appear after a tick, so the accepted link
    // must be ticked before the files and registry are read.
    f.tick();
    EXPECT_EQ(messages(f), "0001,01-CONNECT\x03\r\n");
    EXPECT_EQ(f.library->registry().state(0).link.state, LinkState::Connected);
    EXPECT_NE(f.library->registry().line(0).find("=IP CONNECTION OK"), std::string::npos);
    EXPECT_NE(f.library->logs().errorList().back().find("CONNECT "), std::string::npos);
}

TEST(ConnectionManager, KeepAliveIsSentOnEachVisitOfAConnectedTerminal) {
    LibraryFixture f;
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet", "0002,127.0.0.6,1024,=X,0,Cellular"});
    auto plain = f.connect("127.0.0.5");
    auto cellular = f.connect("127.0.0.6");
    // Draining what each link sent while connecting leaves only the keep-alive frames to count.
    plain->takeSent();
    cellular->takeSent();
    // 1001 timer ticks cover two visits of each connected terminal, so each link gets its
    // keep-alive twice. The frame chosen depends on the link kind in the terminal line.
    for (int i = 0; i < 1001; ++i) f.library->connectionTimerTick();
    EXPECT_EQ(plain->takeSent(), frames::PlainKeepAlive + frames::PlainKeepAlive);
    EXPECT_EQ(cellular->takeSent(), frames::CellularKeepAlive + frames::CellularKeepAlive);
}

TEST(ConnectionManager, ARefusedConnectionIsReportedAndRetriedNineTicksEarly) {
    LibraryFixture f;
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    f.library->logs().setAll(true);
    // The failure code and text are carried into the status message as ERR[code]:text and into the
    // registry line and the shown error.
    f.link("127.0.0.5")->fail(10061, "Connection is forcefully rejected");
    f.tick();
    EXPECT_EQ(messages(f), "0001,03-ERR[10061]:Connection is forcefully rejected\x03\r\n");
    EXPECT_NE(f.library->registry().line(0).find("=Connection is forcefully rejected "), std::string::npos);
    EXPECT_NE(f.library->op().shownError().find("0001- Connection is forcefully rejected"), std::string::npos);
    ASSERT_EQ(f.network.datagrams.size(), 1u);  // the board reset
    EXPECT_EQ(f.network.datagrams[0].bytes, std::string("\xFE\xFF\x06") + "127.0.0.5");
    EXPECT_EQ(f.network.datagrams[0].port, 1024);
    // Counts ticks from the failure until a new link is opened. The cap of 1000 ends the loop if
    // no retry ever comes.
    const std::size_t before = f.network.links.size();
    int ticks = 0;
    while (f.network.links.size() == before && ticks < 1000) {
        f.library->connectionTimerTick();
        ++ticks;
    }
    // The retry after a refusal comes 491 ticks later, nine fewer than the 500-tick interval the
    // other tests rely on.
    EXPECT_EQ(ticks, 500 - 9);
}

TEST(ConnectionManager, APeerThatClosesIsReportedAndReconnectedLater) {
    LibraryFixture f;
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    auto t = f.connect("127.0.0.5");
    t->peerCloses();
    f.tick();
    // The earlier CONNECT line stays in the message files, so the CLOSE report is appended after
    // it.
    EXPECT_EQ(messages(f), "0001,01-CONNECT\x03\r\n0001,02-CLOSE\x03\r\n");
    EXPECT_EQ(f.library->registry().state(0).link.state, LinkState::Down);
    EXPECT_EQ(t->state, SocketState::Closed);
    const std::size_t before = f.network.links.size();
    // One full 500-tick interval after the close is enough for exactly one new link to be opened.
    for (int i = 0; i < 500; ++i) f.library->connectionTimerTick();
    EXPECT_EQ(f.network.links.size(), before + 1);
}

TEST(ConnectionManager, APendingAttemptIsClosedOnOneVisitAndReopenedOnTheNext) {
    LibraryFixture f;
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    // No peer ever accepts here. The visit at 500 ticks closes the pending attempt instead of
    // opening another, so the link count stays at one.
    for (int i = 0; i < 500; ++i) f.library->connectionTimerTick();
    EXPECT_EQ(f.network.links.size(), 1u);
    EXPECT_EQ(f.network.links[0]->state, SocketState::Closed);
    EXPECT_NE(f.library->registry().line(0).find("=TRY TO CLOSE"), std::string::npos);
    EXPECT_EQ(f.library->registry().state(0).link.state, LinkState::Closing);
    for (int i = 0; i < 500; ++i) f.library->connectionTimerTick();
    EXPECT_EQ(f.network.links.size(), 2u);
}

TEST(ConnectionManager, FifteenFailedReconnectsResetTheBoardFiveTimes) {
    LibraryFixture f;
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    // Each round fails the newest link and then ticks until its replacement appears, so every
    // failure is followed by exactly one reconnect.
    for (int attempt = 1; attempt <= 15; ++attempt) {
        f.network.links.back()->fail(10060, "Connection timed out");
        const std::size_t before = f.network.links.size();
        while (f.network.links.size() == before) f.library->connectionTimerTick();
    }
    // One reset per failure, and five more at the fifteenth.
    EXPECT_EQ(f.network.datagrams.size(), 15u + 5u);
    EXPECT_NE(f.library->logs().errorList().back().find("Reset by UDP TCP ONLY: 127.0.0.5"), std::string::npos);
    // After the burst of resets at the fifteenth failure, the slot's failure counter is back at
    // zero.
    EXPECT_EQ(f.library->registry().reconnectFailureCount(0), 0);
}

TEST(ConnectionManager, AnInternetSlotIsNeverDialledButIsKeptAlive) {
    LibraryFixture f;
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    // addTerminal returns the new slot's index. The slot is added after startup, so only the timer
    // visits could dial it.
    const int slot = f.library->registry().addTerminal("9001,0.0.0.0,0,=X,0,Internet");
    const std::size_t before = f.network.links.size();
    for (int i = 0; i < 2000; ++i) f.library->connectionTimerTick();
    // Only links opened after the slot was added are checked, and none of them may use the
    // Internet slot's address.
    for (std::size_t i = before; i < f.network.links.size(); ++i)
        EXPECT_NE(f.network.links[i]->address, "0.0.0.0");
    // The slot never gets a socket of its own.
    EXPECT_EQ(f.library->registry().state(slot).link.socket, nullptr);
}

}  // namespace
