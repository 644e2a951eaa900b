// The real program against terminals that misbehave on the wire: a link reset in the
// middle of a frame, a frame trickling in byte by byte, a flood of garbage at full speed,
// a terminal that takes the link and never reads from it. Beside each faulty terminal a
// well-behaved one keeps punching, and every record it saw acknowledged must arrive once,
// in order: one terminal's faults never touch another's link.
//
// Loopback addresses of this file: 127.81.x.y, one x per test. Every simulated terminal
// listens on a free port of its own, written into the terminal list.

#include "system/program_harness.h"
#include "terminal_sim/frames.h"

#include <gtest/gtest.h>

#include <set>

using namespace iplib::test;
using namespace terminal_sim;

namespace {

const TerminalClockReading kRecordTime{"121326", "090000"};

std::string record(const std::string& addressDigits, const std::string& card) {
    return recordBody('1', 'M', kRecordTime, addressDigits, "01," + card + ",000001");
}

// The faulty terminal "0001" and its punching neighbour "0002" on 127.81.<group>.2 and .3,
// the program on a root of its own with every log on, and the customer's side.
class PeerFaultSite {
public:
    explicit PeerFaultSite(int group, Behaviour faultyBehaviour = {})
        : faulty(simulators.startTerminal(address(group, 2), faultyBehaviour, "01")),
          neighbour(simulators.startTerminal(address(group, 3), {}, "02")) {
        root.logEverything();
        root.writeTerminalList({terminalLine("0001", faulty->address(), faulty->port()),
                                terminalLine("0002", neighbour->address(), neighbour->port())});
        program = std::make_unique<ProgramProcess>(root.root());
    }

    // Both links up, the neighbour's clock set and its punching under way.
    void waitUntilPunching() {
        ASSERT_TRUE(customer.waitForMessage("0001,01-CONNECT\x03")) << program->output();
        ASSERT_TRUE(customer.waitForMessage("0002,01-CONNECT\x03"));
        waitForClockSettings(*neighbour);
        neighbour->startPunching(10, "N");
    }

    // The neighbour stops; every punch it saw acknowledged is delivered once, and the
    // punches delivered are in the order they were sent.
    void expectNeighbourUntouched() {
        neighbour->stopPunching();
        std::this_thread::sleep_for(300ms);  // the last ACKs
        std::set<std::uint64_t> acked;
        for (const auto& [sequence, timing] : neighbour->frameTimings())
            if (timing.ackedAt) acked.insert(sequence);
        EXPECT_GE(acked.size(), 10u) << "the neighbour's punches were not acknowledged";
        std::vector<std::uint64_t> delivered;
        const bool allThere = eventually([&] {
            delivered = neighbourSequences();
            const std::set<std::uint64_t> seen(delivered.begin(), delivered.end());
            return std::includes(seen.begin(), seen.end(), acked.begin(), acked.end());
        });
        EXPECT_TRUE(allThere) << acked.size() << " acknowledged, " << delivered.size() << " delivered";
        EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
        EXPECT_EQ(std::adjacent_find(delivered.begin(), delivered.end()), delivered.end()) << "a punch came twice";
    }

    // The error log's lines about terminal 0001 holding the text.
    bool errorLogged(const std::string& text, std::chrono::milliseconds timeout = Patience) {
        return eventually([&] {
            for (const auto& line : crlfLines(root.log("ERR_")))
                if (line.rfind("0001 ", 0) == 0 && line.find(text) != std::string::npos) return true;
            return false;
        }, timeout);
    }

    TerminalThread simulators;
    std::unique_ptr<SimulatedTerminal> faulty;
    std::unique_ptr<SimulatedTerminal> neighbour;
    ProgramRoot root;
    std::unique_ptr<ProgramProcess> program;
    CustomerSide customer{root.configFolder()};

private:
    static std::string address(int group, int host) {
        return "127.81." + std::to_string(group) + "." + std::to_string(host);
    }

    // The punch sequences of the neighbour's packets, in the order delivered: its cards
    // are "N" + the six-digit sequence.
    std::vector<std::uint64_t> neighbourSequences() {
        std::vector<std::uint64_t> sequences;
        for (const auto& line : customer.packets()) {
            const auto card = line.find(",N");
            if (line.rfind("0002,", 0) == 0 && card != std::string::npos)
                sequences.push_back(std::stoull(line.substr(card + 2, 6)));
        }
        return sequences;
    }
};

}  // namespace

TEST(PeerFaults, ResetInTheMiddleOfAFrameLosesNothingAndTheResentRecordArrivesOnce) {
    PeerFaultSite site(1);
    site.waitUntilPunching();
    waitForClockSettings(*site.faulty);
    const std::string frame = dataFrame(record("01", "RESET1"));
    site.faulty->sendThenReset(frame.substr(0, frame.size() / 2), 300ms);
    // The half frame is dropped with its link, and the error log says so.
    EXPECT_TRUE(site.errorLogged("LINK ENDED, " + std::to_string(frame.size() / 2) + " RECEIVED BYTES DROPPED"))
        << site.root.log("ERR_");
    ASSERT_TRUE(eventually([&] { return site.faulty->counters().connections >= 2; }, 30s)) << site.root.log("ERR_");
    waitForClockSettings(*site.faulty);

    // The terminal sends the record again, whole, on its new link.
    site.faulty->sendDataFrame(record("01", "RESET1"));
    ASSERT_TRUE(site.customer.waitForPacket(deliveredPacket("0001", frame)));
    EXPECT_TRUE(eventually([&] { return site.faulty->counters().acks == 1; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(countOf(site.customer.packets(), deliveredPacket("0001", frame)), 1u);
    site.expectNeighbourUntouched();
    EXPECT_EQ(site.program->terminate(), 0) << site.program->tail();
}

TEST(PeerFaults, AFrameTricklingInByteByByteIsAcceptedWholeAndOnce) {
    PeerFaultSite site(2);
    site.waitUntilPunching();
    waitForClockSettings(*site.faulty);
    const std::string frame = dataFrame(record("01", "SLOW1"));
    site.faulty->sendInPieces(frame, 1, 40ms);
    ASSERT_TRUE(site.customer.waitForPacket(deliveredPacket("0001", frame))) << site.root.log("ERR_");
    // Raw bytes to the simulator, so their ACK counts as one not matched to a frame of its own.
    auto acks = [&] { return site.faulty->counters().unmatchedAcks + site.faulty->counters().acks; };
    EXPECT_TRUE(eventually([&] { return acks() >= 1; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(countOf(site.customer.packets(), deliveredPacket("0001", frame)), 1u);
    // One ACK for the one frame, none for its pieces.
    EXPECT_EQ(acks(), 1u);
    site.expectNeighbourUntouched();
    EXPECT_EQ(site.program->terminate(), 0) << site.program->tail();
}

TEST(PeerFaults, AGarbageFloodIsDiscardedInBoundedMemoryLoggedAndTheOtherLinksGoOn) {
    PeerFaultSite site(3);
    site.waitUntilPunching();
    const long residentBefore = statusKiB(site.program->pid(), "VmRSS");
    const auto neighbourAcksBefore = site.neighbour->counters().acks;

    std::string garbage;
    while (garbage.size() < 64 * 1024) garbage += "GARBAGE-0123456789-";
    site.faulty->startFlooding(garbage);
    // Far more than any buffer of the library may hold.
    ASSERT_TRUE(eventually([&] { return site.faulty->counters().floodedBytes > 32u << 20; }, 60s))
        << site.faulty->counters().floodedBytes << " bytes flooded";
    // The library stays responsive: the neighbour's punches are acknowledged meanwhile.
    EXPECT_TRUE(eventually([&] { return site.neighbour->counters().acks >= neighbourAcksBefore + 10; }));
    EXPECT_TRUE(site.errorLogged("RECEIVE BUFFER OVERFLOW, ")) << site.root.log("ERR_");
    const long residentDuring = statusKiB(site.program->pid(), "VmRSS");
    site.faulty->stopFlooding();

    // A read takes at most 1 MB at once; nothing else may grow with the flood.
    if (residentMemoryIsMeasurable) {
        EXPECT_LT(residentDuring, residentBefore + 8 * 1024) << "VmRSS " << residentBefore << " KiB before";
    }
    EXPECT_LT(site.root.log("ERR_").size(), 1u << 20) << "the error log grows with the flood";
    site.expectNeighbourUntouched();
    EXPECT_EQ(site.program->terminate(), 0) << site.program->tail();
}

TEST(PeerFaults, ATerminalThatNeverReadsIsDroppedAndLoggedWhileTheOtherLinksGoOn) {
    Behaviour neverReads;
    neverReads.neverRead = true;
    PeerFaultSite site(4, neverReads);
    site.waitUntilPunching();
    const pid_t pid = site.program->pid();
    const long residentBefore = statusKiB(pid, "VmRSS");
    const std::size_t descriptorsBefore = openDescriptors(pid);

    // Commands pile up for it: a command file of a few hundred, more than one exchange at a time.
    std::vector<std::string> commands;
    for (int i = 0; i < 500; ++i) commands.push_back("0001,MSG" + std::to_string(i));
    ASSERT_TRUE(site.customer.sendCommands(commands));
    ASSERT_TRUE(site.customer.commandFileTaken());
    // Its polls go unanswered: the library gives the link up, says so and tries again.
    EXPECT_TRUE(site.errorLogged("Reconnect QBX no answer:" + site.faulty->address(), 30s)) << site.root.log("ERR_");
    ASSERT_TRUE(eventually([&] { return site.faulty->counters().connections >= 2; }, 30s));

    if (residentMemoryIsMeasurable) {
        EXPECT_LT(statusKiB(pid, "VmRSS"), residentBefore + 8 * 1024);
    }
    EXPECT_LE(openDescriptors(pid), descriptorsBefore + 2);
    site.expectNeighbourUntouched();
    EXPECT_EQ(site.program->terminate(), 0) << site.program->tail();
}
