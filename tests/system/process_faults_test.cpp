// The program ended, killed and starved of descriptors while its terminals punch steadily:
// nothing a terminal saw acknowledged is lost, nothing is delivered twice, no line is
// left half written, and the links it has go on.
//
// Loopback addresses of this file: 127.83.x.y.

#include "support/console_client.h"
#include "support/punch_ledger.h"
#include "system/program_harness.h"
#include "terminal_sim/fleet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <thread>

using namespace iplib::test;
using namespace terminal_sim;

namespace {

// A site of simulated terminals on their own free ports, the terminal list naming them
// 0001, 0002, ... in fleet order, the logs on, and the customer's side at the link folder.
struct PunchingSite {
    ProgramRoot root;
    std::unique_ptr<Fleet> fleet;
    CustomerSide customer{root.configFolder()};
    PunchLedger ledger;

    PunchingSite(const std::string& firstAddress, std::size_t terminals) {
        Fleet::Options options;
        options.count = terminals;
        options.firstAddress = firstAddress;
        options.port = 0;
        fleet = std::make_unique<Fleet>(options);
        std::string error;
        if (!fleet->start(&error)) throw std::runtime_error("simulated terminals: " + error);
        std::vector<std::string> lines;
        for (std::size_t k = 0; k < terminals; ++k)
            lines.push_back(terminalLine(number(k), (*fleet)[k].address(), (*fleet)[k].port()));
        root.writeTerminalList(lines);
        root.logEverything();
    }

    static std::string number(std::size_t k) {
        std::string text = std::to_string(k + 1);
        return std::string(4 - std::min<std::size_t>(text.size(), 4), '0') + text;
    }

    std::size_t connected() const {
        std::size_t n = 0;
        for (std::size_t k = 0; k < fleet->size(); ++k) n += (*fleet)[k].isConnected() ? 1 : 0;
        return n;
    }
    bool allConnected() { return eventually([&] { return connected() == fleet->size(); }); }

    // The library sets every terminal's clock as its link comes up and again at the first
    // second ending in 5; a data frame that reaches it in one arrival with the terminal's
    // answer to one of those exchanges is dropped unacknowledged, as the protocol has it.
    // The simulated terminals, which never send again, punch only once that is through.
    std::vector<std::uint64_t> commandCounts() const {
        std::vector<std::uint64_t> counts;
        for (std::size_t k = 0; k < fleet->size(); ++k) counts.push_back((*fleet)[k].counters().commands);
        return counts;
    }
    void waitForClockSettings(const std::vector<std::uint64_t>& commandsBefore) const {
        for (std::size_t k = 0; k < fleet->size(); ++k) iplib::test::waitForClockSettings((*fleet)[k], commandsBefore[k]);
    }

    void punch(double perSecond) {
        for (std::size_t k = 0; k < fleet->size(); ++k) (*fleet)[k].startPunching(perSecond, "C");
    }
    void stopPunching() {
        for (std::size_t k = 0; k < fleet->size(); ++k) (*fleet)[k].stopPunching();
    }

    // What the customer's side took, and what the packet files and the spool still hold,
    // once the program has ended.
    PunchLedger::Findings account() {
        ledger.addDelivered(customer.packets());
        ledger.addLeftIn(root.configFolder());
        std::vector<std::pair<std::string, const SimulatedTerminal*>> terminals;
        for (std::size_t k = 0; k < fleet->size(); ++k) terminals.emplace_back(number(k), &(*fleet)[k]);
        return ledger.check(terminals);
    }
};

void expectNothingLost(const PunchLedger::Findings& found) {
    EXPECT_GT(found.acked, 0u);
    EXPECT_EQ(found.missing, 0u) << "missing: " << found.missingList << "\ndelivered, not ACKed: " << found.deliveredNotAckedList;
    EXPECT_EQ(found.doubled, 0u);
    EXPECT_EQ(found.partial, 0u);
}

// The unit gives the stop TimeoutStopSec=20; the program's own shutdown closes the links
// and handles events for 2 seconds.
constexpr auto ServiceStopTimeout = std::chrono::seconds(20);

TEST(ProcessFaults, SigtermWhileTerminalsPunchEndsCleanlyAndKeepsEveryAcknowledgedRecord) {
    PunchingSite site("127.83.1.2", 5);
    ProgramProcess program(site.root.root());
    ASSERT_TRUE(site.allConnected()) << program.tail();
    site.waitForClockSettings(std::vector<std::uint64_t>(5, 0));
    site.punch(40);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    const auto asked = std::chrono::steady_clock::now();
    const auto exitCode = program.terminate(ServiceStopTimeout);  // the terminals punch on meanwhile
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    site.stopPunching();
    ASSERT_EQ(exitCode, 0) << program.tail();
    std::printf("ended %.1f s after SIGTERM (the unit allows 20 s)\n", took);

    expectNothingLost(site.account());
}

TEST(ProcessFaults, ThreeKillsWhileTerminalsPunchLoseNoAcknowledgedRecord) {
    PunchingSite site("127.83.1.20", 5);
    std::mt19937 random(83);
    std::uniform_int_distribution<int> runForMs(300, 1500);
    for (int kill = 0; kill < 3; ++kill) {
        const auto commandsBefore = site.commandCounts();
        ProgramProcess program(site.root.root());
        ASSERT_TRUE(site.allConnected()) << program.tail();
        site.waitForClockSettings(commandsBefore);
        site.punch(40);
        std::this_thread::sleep_for(std::chrono::milliseconds(runForMs(random)));
        ::kill(program.pid(), SIGKILL);
        ASSERT_EQ(program.waitForExit(), 128 + SIGKILL);
        site.stopPunching();
        ASSERT_TRUE(eventually([&] { return site.connected() == 0; }));
    }
    // The last start writes out what the killed ones kept, and ends cleanly.
    ProgramProcess last(site.root.root());
    ASSERT_TRUE(site.allConnected()) << last.tail();
    EXPECT_TRUE(eventually([&] { return !exists(site.root.file("PAQ_SPOOL.TXT")); })) << last.tail();
    ASSERT_EQ(last.terminate(), 0) << last.tail();

    expectNothingLost(site.account());
}

// utime + stime of a process, in seconds.
double processorSeconds(pid_t pid) {
    std::istringstream stat(readFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    for (int i = 1; i <= 13 && stat >> field; ++i) {}  // up to the process state and flags
    double user = 0, system = 0;
    stat >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t openDescriptors(pid_t pid) {
    std::size_t n = 0;
    std::error_code ignored;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored))
        ++n;
    return n;
}

// More terminals than the open-files limit allows links (as `ulimit -n 64` before the
// start): the links beyond what the limit leaves are refused and named in the error log
// and tried again, the library keeps storing the records of the links it has and serving
// its link files and console, and it does not spin on the refusals.
TEST(ProcessFaults, DescriptorLimitBelowTheTerminalCountRefusesTheRestAndServesTheLinksItHas) {
    constexpr rlim_t Limit = 64;
    PunchingSite site("127.83.2.1", 150);
    ProgramProcess::Options options = ProgramProcess::onRoot(site.root.root());
    options.openFilesLimit = Limit;
    ProgramProcess program(options);
    ASSERT_TRUE(program.waitUntilRunning()) << program.tail();

    // Every slot has been tried once within a few seconds; the count of links then holds.
    std::size_t linked = 0;
    for (int stable = 0; stable < 10;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::size_t now = site.connected();
        stable = now == linked && now > 0 ? stable + 1 : 0;
        linked = now;
        ASSERT_TRUE(program.running()) << program.tail();
    }
    std::printf("open-files limit %llu, %zu terminals: %zu links, %zu descriptors in use\n",
                static_cast<unsigned long long>(Limit), site.fleet->size(), linked, openDescriptors(program.pid()));
    ASSERT_GT(linked, 0u);
    ASSERT_LT(linked, site.fleet->size());
    EXPECT_LE(openDescriptors(program.pid()), Limit);

    // Every refused terminal is named in the error log with the reason, and tried again:
    // its line comes back at each attempt.
    auto refusals = [&](const std::string& number) {
        std::size_t n = 0;
        for (const auto& line : crlfLines(site.root.log("ERR_")))
            if (line.rfind(number + " ", 0) == 0 && line.find("\tERROR IP:Too many open files") != std::string::npos) ++n;
        return n;
    };
    for (std::size_t k = 0; k < site.fleet->size(); ++k)
        if (!(*site.fleet)[k].isConnected()) {
            EXPECT_TRUE(eventually([&] { return refusals(PunchingSite::number(k)) >= 2; }, 20s))
                << PunchingSite::number(k) << "\n" << site.root.log("ERR_").substr(0, 3000);
            break;
        }

    // The links it has carry their records to the customer's software, and the library
    // does not spin meanwhile.
    const double cpuBefore = processorSeconds(program.pid());
    const auto wallBefore = std::chrono::steady_clock::now();
    site.punch(5);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    site.stopPunching();
    const double share = (processorSeconds(program.pid()) - cpuBefore) /
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    std::printf("processor share while refused links are retried: %.0f %% of one core\n", share * 100);
    EXPECT_LT(share, 0.5);

    std::size_t ackedOnLinks = 0;
    for (std::size_t k = 0; k < site.fleet->size(); ++k) ackedOnLinks += (*site.fleet)[k].counters().acks;
    EXPECT_GT(ackedOnLinks, 0u);
    EXPECT_TRUE(eventually([&] { return site.customer.packets().size() >= ackedOnLinks; })) << program.tail();

    // The console still answers, and a control command is still answered in the message file.
    const auto console = iplib::testing::ConsoleAddress::fromOutput(program.output());
    ASSERT_TRUE(console.has_value()) << program.tail();
    EXPECT_EQ(iplib::testing::consoleGet(console->port, "/healthz").status, 200);
    ASSERT_TRUE(site.customer.sendCommands({"#"}));
    EXPECT_TRUE(site.customer.waitForMessageStartingWith("0000,08-#OK")) << program.tail();

    ASSERT_EQ(program.terminate(), 0) << program.tail();
}

}  // namespace
