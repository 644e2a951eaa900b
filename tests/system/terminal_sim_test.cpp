// The simulated terminal, checked from the library's side of the wire with a plain Asio
// client, so that the library's own tests can trust their partner.

#include "terminal_sim/fleet.h"
#include "terminal_sim/simulator.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using namespace terminal_sim;

// One deadline shared by eventually, readThrough and waitForEnd.
constexpr auto kPatience = 10s;  // only ever reached when something is broken

// Polls the condition every 2 ms until it holds, or gives false once the 10 s deadline has passed.
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The library's end of one link, reduced to bytes in and bytes out.
class LibraryEnd {
public:
    // The blocking connect throws boost::system::system_error if it fails, which the refusal check
    // further down relies on.
    explicit LibraryEnd(const SimulatedTerminal& terminal) : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::make_address(terminal.address()), terminal.port()));
    }

    // asio::write blocks until every byte has been written.
    void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes.data(), bytes.size())); }

    void sendByteByByte(std::string_view bytes) {
        // One write per byte, so that frames reach the terminal split across many reads.
        for (char byte : bytes) send(std::string_view(&byte, 1));
    }

    // Everything up to and including the next `delimiter`; empty on timeout or close.
    std::string readThrough(char delimiter) {
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            auto at = buffered_.find(delimiter);
            if (at != std::string::npos) {
                std::string through = buffered_.substr(0, at + 1);
                buffered_.erase(0, at + 1);
                return through;
            }
            if (!readMore(deadline)) return {};
        }
    }

    // The error that ended reading: eof for an orderly close, connection_reset for a reset.
    boost::system::error_code waitForEnd() {
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        // Reads and buffers everything until a read brings nothing. The error stored by that last
        // read is the answer.
        while (readMore(deadline)) {
        }
        return lastError_;
    }

private:
    // The handler captures locals by reference, so it must have run before this function returns.
    // On timeout the read is cancelled and io_ run again to complete it, with got left at 0.
    bool readMore(std::chrono::steady_clock::time_point deadline) {
        std::array<char, 1024> chunk;
        std::size_t got = 0;
        bool done = false;
        socket_.async_read_some(asio::buffer(chunk), [&](boost::system::error_code ec, std::size_t size) {
            lastError_ = ec;
            got = size;
            done = true;
        });
        // restart is needed because an earlier run left io_ stopped.
        io_.restart();
        io_.run_until(deadline);
        if (!done) {
            socket_.cancel();
            io_.restart();
            io_.run();
        }
        buffered_.append(chunk.data(), got);
        // No bytes means the read ended by timeout, close or error, and lastError_ says which.
        return got > 0;
    }

    asio::io_context io_;
    tcp::socket socket_;
    std::string buffered_;
    boost::system::error_code lastError_;
};

// One terminal on a free port, running on a thread of its own.
struct OneTerminal {
    // The options are built in a lambda because the fleet is constructed in the member
    // initializer. Port 0 gives the terminal a free port.
    explicit OneTerminal(const std::string& address, Behaviour behaviour = {})
        : fleet([&] {
              Fleet::Options options;
              options.firstAddress = address;
              options.port = 0;
              options.terminal.behaviour = behaviour;
              return options;
          }()) {
        std::string error;
        // A failed start leaves `started` false, which each test checks before going on.
        started = fleet.start(&error);
        EXPECT_TRUE(started) << error;
    }
    // A OneTerminal fleet has a single terminal, at index 0.
    SimulatedTerminal& terminal() { return fleet[0]; }

    Fleet fleet;
    bool started = false;
};

std::string badChecksum(std::string frame) {
    // The second-to-last character is the second checksum digit, just before ETX. It becomes '1'
    // if it was '0' and '0' otherwise, so the checksum is always changed.
    frame[frame.size() - 2] = frame[frame.size() - 2] == '0' ? '1' : '0';
    return frame;
}

bool checksumHolds(const std::string& frame) {
    // The checksum is recomputed over everything but the last three bytes (two digits and ETX) and
    // compared with those two digits. For "\x02A43\x03", "\x02A" must give "43".
    return frame.size() >= 4 && frame.front() == bytes::STX && frame.back() == bytes::ETX &&
           frameChecksum(frame.substr(0, frame.size() - 3)) == frame.substr(frame.size() - 3, 2);
}

// The fields after the first comma of a punch frame: card and sequence.
std::string punchTail(const std::string& frame) {
    auto comma = frame.find(',');
    // Runs from after the first comma up to, but not including, the two checksum digits and ETX. A
    // frame with no comma gives "".
    return comma == std::string::npos ? "" : frame.substr(comma + 1, frame.size() - comma - 4);
}

TEST(TerminalFrames, ChecksumsAndFrameLayout) {
    struct Case { std::string bytes; std::string checksum; };
    // The cases fit the byte sum written as two hex digits: 0x02 + 0x41 gives "43".
    const Case checksums[] = {
        {"\x02" "A", "43"},
        {std::string(kPoll), "B9"},
        {"\xFF\xFF", "FE"},  // sum 0x1FE keeps its last two digits
        {"\x07", "07"},
    };
    for (const auto& c : checksums) EXPECT_EQ(frameChecksum(c.bytes), c.checksum) << escapeForDisplay(c.bytes);

    EXPECT_EQ(dataFrame("A"), "\x02" "A43\x03");
    EXPECT_EQ(dataFrame("A", ChecksumMode::Unknown), "\x02" "A??\x03");
    EXPECT_EQ(dataFrame("A", ChecksumMode::Wrong), "\x02" "A44\x03");
    EXPECT_EQ(commandFrame("MSG12,X["), "\x02MSG12,X[" + frameChecksum("\x02MSG12,X[") + "\x03");

    // Counting STX as position 1: class 2, type 3, date 4-9, time 10-15, address 16-17.
    std::string punch = dataFrame(punchBody({"120926", "143000"}, "07", "4711", 42));
    // substr(1, 16) covers positions 2 to 17: class, type, date, time and address.
    EXPECT_EQ(punch.substr(1, 16), "1M12092614300007");
    // The sequence number 42 is padded to six digits.
    EXPECT_EQ(punchTail(punch), "4711,000042");
    EXPECT_EQ(escapeForDisplay("A\x02%\xB1"), "A%2%%37%%177%");
}

TEST(LibraryStream, SameMessagesWhateverTheSplit) {
    using Kind = LibraryMessage::Kind;
    // The stream mixes a stray "Z", an extra SOH, good frames and a frame with a bad checksum, and
    // single-byte messages.
    const std::string stream = std::string("Z") + bytes::SOH + std::string(kPoll) + commandFrame("MSG12,X[") +
                               badChecksum(commandFrame("BAD")) + bytes::ACK + bytes::PlainKeepAlive +
                               std::string(kPoll) + std::string(kCellularKeepAlive) + std::string(kBootInit) +
                               commandFrame("\xB1" "123456\x01\xFE") + bytes::PlainKeepAlive;
    const std::vector<LibraryMessage> expected = {
        {Kind::Poll, "", true, 0},
        {Kind::Command, "MSG12,X[", true, 0},
        {Kind::Command, "BAD", false, 0},
        {Kind::Ack, "", true, 0},
        {Kind::PlainKeepAlive, "", true, 0},
        {Kind::Poll, "", true, 0},
        {Kind::CellularKeepAlive, "", true, 0},
        {Kind::BootInit, "", true, 0},
        {Kind::Command, "\xB1" "123456\x01\xFE", true, 0},
        {Kind::PlainKeepAlive, "", true, 0},  // the lone FE at the end, once the line is quiet
    };
    // The stream is fed whole, one byte at a time, and three bytes at a time; the messages must be
    // the same for each split.
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{3}}) {
        LibraryStreamParser parser;
        std::vector<LibraryMessage> messages;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            parser.feed(std::string_view(stream).substr(at, piece), messages);
        // The final keep-alive byte stays held in the parser until flushLoneKeepAlive releases it.
        ASSERT_TRUE(parser.holdsLoneKeepAlive());
        parser.flushLoneKeepAlive(messages);

        std::vector<LibraryMessage> recognised;
        std::size_t unexpected = 0;
        for (const auto& message : messages) {
            // Unexpected bytes are only summed, because how they group into messages can depend on
            // the split.
            if (message.kind == Kind::Unexpected)
                unexpected += message.byteCount;
            else
                recognised.push_back(message);
        }
        EXPECT_EQ(recognised, expected) << "pieces of " << piece;
        EXPECT_EQ(unexpected, 2u) << "pieces of " << piece;  // "Z" and the extra SOH
    }
}

TEST(LibraryStream, FrameWithoutEndIsBoundedAndReadingRecovers) {
    // A parser limited to 64 held bytes is given an STX followed by 1000 bytes and no end.
    LibraryStreamParser parser(64);
    std::vector<LibraryMessage> messages;
    parser.feed(std::string(1, bytes::STX) + std::string(1000, 'x'), messages);
    EXPECT_LE(parser.heldBytes(), 64u);
    // A poll after the overflow is still recognised.
    parser.feed(kPoll, messages);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().kind, LibraryMessage::Kind::Poll);
    std::size_t unexpected = 0;
    // The poll counts 0 bytes, like the expected messages above, so the 1001 are exactly the STX
    // and the 1000 x's that were given up.
    for (const auto& message : messages) unexpected += message.byteCount;
    EXPECT_EQ(unexpected, 1001u);
}

TEST(SimulatedTerminal, RecordsWhatTheLibrarySendsAndTimesItsAcks) {
    OneTerminal sim("127.0.0.2");
    ASSERT_TRUE(sim.started);
    auto& terminal = sim.terminal();
    LibraryEnd library(terminal);
    ASSERT_TRUE(eventually([&] { return terminal.isConnected(); }));

    // A poll sent byte by byte is answered with ENQ, and the command that follows with ACK.
    library.sendByteByByte(kPoll);
    EXPECT_EQ(library.readThrough(bytes::ENQ), std::string(1, bytes::ENQ));
    library.sendByteByByte(commandFrame("MSG12,X["));
    EXPECT_EQ(library.readThrough(bytes::ACK), std::string(1, bytes::ACK));

    // The bad command, the cellular keep-alive and the boot init go in one write. Waiting for the
    // plain keep-alive that follows means everything before it has been counted.
    library.send(badChecksum(commandFrame("NOPE")) + std::string(kCellularKeepAlive) + std::string(kBootInit));
    library.sendByteByByte(std::string(1, bytes::PlainKeepAlive));
    ASSERT_TRUE(eventually([&] { return terminal.counters().plainKeepAlives == 1; }));
    Counters counters = terminal.counters();
    EXPECT_EQ(counters.polls, 1u);
    // Both commands count, the good one and the bad one.
    EXPECT_EQ(counters.commands, 2u);
    EXPECT_EQ(counters.badCommandChecksums, 1u);
    EXPECT_EQ(counters.cellularKeepAlives, 1u);
    EXPECT_EQ(counters.bootInits, 1u);
    EXPECT_EQ(counters.unexpectedBytes, 0u);
    auto commands = terminal.commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].text, "MSG12,X[");
    EXPECT_TRUE(commands[0].checksumOk);
    EXPECT_EQ(commands[1].text, "NOPE");
    EXPECT_FALSE(commands[1].checksumOk);

    // The punch is the next thing on the wire: the bad command got no ACK.
    std::uint64_t sequence = terminal.sendPunch("4711");
    std::string frame = library.readThrough(bytes::ETX);
    EXPECT_TRUE(checksumHolds(frame)) << escapeForDisplay(frame);
    char tail[32];
    // The expected tail is the card number and the sequence padded to six digits.
    std::snprintf(tail, sizeof tail, "4711,%06llu", static_cast<unsigned long long>(sequence));
    EXPECT_EQ(punchTail(frame), tail);
    // ackedAt stays empty until the library answers.
    EXPECT_FALSE(terminal.frameTimings().at(sequence).ackedAt);

    // That single ACK matches the outstanding frame, so unmatchedAcks stays 0.
    library.send(std::string(1, bytes::ACK));
    ASSERT_TRUE(eventually([&] { return terminal.frameTimings().at(sequence).ackedAt.has_value(); }));
    EXPECT_EQ(terminal.counters().acks, 1u);
    EXPECT_EQ(terminal.counters().unmatchedAcks, 0u);
}

TEST(SimulatedTerminal, BehaviourDecidesTheAnswer) {
    Behaviour silent;
    silent.answerPolls = false;
    silent.ackCommands = false;
    Behaviour aborting;
    aborting.abortInsteadOfAnswer = true;
    Behaviour echoing;
    echoing.echoCellularKeepAlives = true;
    const std::string poll(kPoll);
    const std::string command = commandFrame("\x07");
    const std::string keepAlive(kCellularKeepAlive);

    // All cases run in order on one link, and the behaviour is changed before each stimulus.
    struct Case { const char* name; Behaviour behaviour; std::string stimulus; std::string answer; };
    const Case cases[] = {
        {"poll", {}, poll, "\x05"},
        {"command", {}, command, "\x06"},
        {"command with bad checksum", {}, badChecksum(command), ""},
        {"keep-alive", {}, keepAlive, ""},
        {"silent poll", silent, poll, ""},
        {"silent command", silent, command, ""},
        {"abort poll", aborting, poll, "\xE7"},
        {"abort command", aborting, command, "\xE7"},
        {"echoed keep-alive", echoing, keepAlive, keepAlive},
    };

    OneTerminal sim("127.0.0.3");
    ASSERT_TRUE(sim.started);
    auto& terminal = sim.terminal();
    LibraryEnd library(terminal);
    // Every stimulus raises exactly one of these three counters, so the sum grows by one per case.
    auto heard = [&] {
        Counters c = terminal.counters();
        return c.polls + c.commands + c.cellularKeepAlives;
    };
    for (const auto& c : cases) {
        terminal.setBehaviour(c.behaviour);
        auto before = heard();
        library.send(c.stimulus);
        ASSERT_TRUE(eventually([&] { return heard() == before + 1; })) << c.name;
        // The terminal answers as it reads, so an answer would be on the wire before this.
        terminal.sendRaw("#");
        // The '#' marks the end; a case with no answer reads back just "#".
        EXPECT_EQ(library.readThrough('#'), c.answer + "#") << c.name;
    }
}

TEST(SimulatedTerminal, NewConnectionReplacesTheOldAndLinksCanBeReset) {
    OneTerminal sim("127.0.0.4");
    ASSERT_TRUE(sim.started);
    auto& terminal = sim.terminal();
    auto first = std::make_unique<LibraryEnd>(terminal);
    ASSERT_TRUE(eventually([&] { return terminal.counters().connections == 1; }));
    // The second connection replaces the first, which is closed in an orderly way, so the first
    // sees eof.
    LibraryEnd second(terminal);
    EXPECT_EQ(first->waitForEnd(), asio::error::eof);
    EXPECT_TRUE(eventually([&] { return terminal.counters().connections == 2 && terminal.isConnected(); }));

    // resetLink aborts the link, so the library sees connection_reset rather than eof.
    terminal.resetLink();
    EXPECT_EQ(second.waitForEnd(), asio::error::connection_reset);
    EXPECT_FALSE(terminal.isConnected());

    terminal.stopListening();
    // Connecting is retried until it throws, because stopListening may not take effect at once.
    EXPECT_TRUE(eventually([&] {
        try {
            LibraryEnd refused(terminal);
            return false;
        } catch (const boost::system::system_error&) {
            return true;
        }
    }));
}

// The faults a terminal can put on the wire: a frame in pieces, bytes followed by a
// reset, a flood, and a link taken and never read.
TEST(SimulatedTerminal, PeerFaultsReachTheWire) {
    // Each test uses its own loopback address, so terminals never collide.
    OneTerminal sim("127.81.200.2");
    ASSERT_TRUE(sim.started);
    auto& terminal = sim.terminal();
    auto library = std::make_unique<LibraryEnd>(terminal);
    ASSERT_TRUE(eventually([&] { return terminal.isConnected(); }));

    const std::string frame = dataFrame("1M120926143000990112345");
    // The frame goes out in 3 pieces, 5 ms apart, and must still arrive whole.
    terminal.sendInPieces(frame, 3, 5ms);
    EXPECT_EQ(library->readThrough(bytes::ETX), frame);

    std::string pattern(4096, 'G');
    terminal.startFlooding(pattern);
    std::size_t flooded = 0;
    // Reads 4 MiB (4u << 20 = 4194304 bytes) one 'G' at a time. Any byte other than 'G' breaks the
    // flood pattern and fails the test.
    while (flooded < (4u << 20)) {
        const std::string bytes = library->readThrough('G');
        ASSERT_EQ(bytes, "G");
        ++flooded;
    }
    // The terminal has sent at least as much as was read.
    EXPECT_GE(terminal.counters().floodedBytes, 4u << 20);
    terminal.stopFlooding();

    library = std::make_unique<LibraryEnd>(terminal);  // the new link ends the flood's
    ASSERT_TRUE(eventually([&] { return terminal.counters().connections == 2 && terminal.isConnected(); }));
    // Part of a frame, then a reset 50 ms later; the library sees connection_reset.
    terminal.sendThenReset("\x02" "1M12", 50ms);
    EXPECT_EQ(library->waitForEnd(), asio::error::connection_reset);

    Behaviour neverReads;
    neverReads.neverRead = true;
    terminal.setBehaviour(neverReads);
    LibraryEnd ignored(terminal);
    // The third connection is accepted. With neverRead set, the poll sent on it is still not
    // counted after 200 ms.
    ASSERT_TRUE(eventually([&] { return terminal.counters().connections == 3; }));
    ignored.send(kPoll);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(terminal.counters().polls, 0u);
}

TEST(SimulatedTerminal, OwnPaceSendsOneFrameAtATimeResendsAndKeepsOutOfExchanges) {
    Behaviour paced;
    // With these settings only one frame is outstanding at a time, and it is sent again if no ACK
    // comes within 200 ms.
    paced.oneFrameAtATime = true;
    paced.resendAfter = 200ms;
    OneTerminal sim("127.81.201.2", paced);
    ASSERT_TRUE(sim.started);
    auto& terminal = sim.terminal();
    auto library = std::make_unique<LibraryEnd>(terminal);
    ASSERT_TRUE(eventually([&] { return terminal.isConnected(); }));
    terminal.startPunching(50, "P");
    const std::string ack(1, bytes::ACK);

    const std::string first = library->readThrough(bytes::ETX);
    ASSERT_TRUE(checksumHolds(first)) << escapeForDisplay(first);
    EXPECT_EQ(library->readThrough(bytes::ETX), first) << "without an ACK the same frame comes again, and only it";
    library->send(ack + ack);  // one per copy, as the library answers every frame
    const std::string second = library->readThrough(bytes::ETX);
    // The second punch has both fields at 2.
    EXPECT_EQ(punchTail(second), "P000002,000002") << "the second copy's ACK is not taken for the next frame";

    // A poll while the second frame waits: nothing but the handshake until the command is in.
    library->send(kPoll);
    EXPECT_EQ(library->readThrough(bytes::ENQ), std::string(1, bytes::ENQ));
    // 400 ms is twice the resend interval, so without the exchange the frame would already have
    // been sent again.
    std::this_thread::sleep_for(400ms);
    library->send(commandFrame("MSG"));
    EXPECT_EQ(library->readThrough(bytes::ACK), ack) << "no frame went out during the exchange";
    // The held frame goes out again only after the command's ACK.
    EXPECT_EQ(library->readThrough(bytes::ETX), second) << "resent once the exchange is over";

    // The link drops with the frame unacknowledged: it goes again first on the next link.
    library = std::make_unique<LibraryEnd>(terminal);
    EXPECT_EQ(library->readThrough(bytes::ETX), second);
    library->send(ack);
    EXPECT_EQ(punchTail(library->readThrough(bytes::ETX)), "P000003,000003");
    terminal.stopPunching();

    const auto counters = terminal.counters();
    // Three resends: the first frame once, the second after the exchange, and the second again on
    // the new link. Two ACKs matched frames; the second copy's ACK matched nothing.
    EXPECT_EQ(counters.resends, 3u);
    EXPECT_EQ(counters.acks, 2u);
    EXPECT_EQ(counters.unmatchedAcks, 1u);
    EXPECT_EQ(counters.punchesNotKept, 0u);
}

TEST(Fleet, ConsecutiveLoopbackAddresses) {
    struct Case { std::string first; std::size_t k; std::optional<std::string> address; };
    const Case cases[] = {
        {"127.0.0.2", 0, "127.0.0.2"},
        {"127.0.0.2", 252, "127.0.0.254"},
        {"127.0.0.2", 253, "127.0.1.1"},
        {"127.0.0.2", 254 + 252, "127.0.1.254"},
        {"127.255.255.254", 1, std::nullopt},
        {"10.0.0.1", 0, std::nullopt},
        {"not an address", 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(nthLoopbackAddress(c.first, c.k), c.address) << c.first << " + " << c.k;
}

TEST(Fleet, EveryTerminalPunchesInUnbrokenSequence) {
    Fleet::Options options;
    options.count = 3;
    options.firstAddress = "127.0.0.5";
    options.port = 0;
    Fleet fleet(options);
    std::string error;
    ASSERT_TRUE(fleet.start(&error)) << error;

    constexpr int kPunches = 20;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        EXPECT_EQ(fleet[i].address(), "127.0.0." + std::to_string(5 + i));
        LibraryEnd library(fleet[i]);
        ASSERT_TRUE(eventually([&] { return fleet[i].isConnected(); }));
        fleet[i].startPunching(500, "K");
        for (int n = 1; n <= kPunches; ++n) {
            std::string frame = library.readThrough(bytes::ETX);
            ASSERT_TRUE(checksumHolds(frame)) << escapeForDisplay(frame);
            // Characters 15 and 16 hold the address field (positions 16 and 17 counting STX as 1).
            // It is "01", "02" or "03"; the "0" prefix only fits while i + 1 is a single digit.
            EXPECT_EQ(frame.substr(15, 2), "0" + std::to_string(i + 1));
            char expected[32];
            // Each frame's tail is "K" with the punch number, then the sequence; both count 1 to
            // 20 with no gap.
            std::snprintf(expected, sizeof expected, "K%06d,%06d", n, n);
            EXPECT_EQ(punchTail(frame), expected);
            // An ACK for every frame, so that the terminal counts each one acknowledged.
            library.send(std::string(1, bytes::ACK));
        }
        fleet[i].stopPunching();
        // Every one of the 20 ACKs has been counted by the terminal.
        EXPECT_TRUE(eventually([&] { return fleet[i].counters().acks == kPunches; }));
    }
}

}  // namespace
