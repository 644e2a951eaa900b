// The real program against the faults of a site's disks and of the customer's software:
// a consumer that stops taking FILE_PAQ.OK while terminals keep punching, a link folder
// on a full file system, a configuration folder that cannot be written at start.
//
// What each checks: no record the terminal was told was received goes missing or comes
// twice, the program's memory and descriptors stay bounded, every refusal leaves an
// error-log line naming its file, and no half line ever reaches a link file.
//
// Loopback addresses of this file: 127.82.x.x.

#include "support/process_status.h"
#include "support/scratch_mount.h"
#include "system/program_harness.h"
#include "terminal_sim/frames.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace iplib::test;
using namespace terminal_sim;

namespace {

const TerminalClockReading kRecordTime{"131226", "091500"};

std::string punch(int card) { return recordBody('1', 'M', kRecordTime, "01", "01," + std::to_string(card) + ",000001"); }

// Every line of a link file the program writes ends with CR LF: a half line would be read
// by the customer's software as a packet of its own.
void expectWholeLines(const std::string& path, const std::set<std::string>& known) {
    const std::string content = readFile(path);
    if (content.empty()) return;
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n") << path << " ends in a half line";
    for (const auto& line : crlfLines(content)) EXPECT_TRUE(known.count(line)) << path << " holds: " << line;
}

// A site: one simulated terminal punching, a link folder of its own (LINK.CFG names it),
// the logs on, the customer's side.
struct PunchingSite {
    TerminalThread simulators;
    std::unique_ptr<SimulatedTerminal> terminal;
    ProgramRoot root;
    std::string linkFolder = root.root() + "LINK/";
    std::vector<std::string> expected;
    int nextCard = 1000;

    explicit PunchingSite(const std::string& address) : terminal(simulators.startTerminal(address)) {
        std::filesystem::create_directories(linkFolder);
        root.writeConfigFile("LINK.CFG", "False\r\nTrue\r\n 1 \r\n" + linkFolder + "\r\n");
        root.writeTerminalList({terminalLine("0001", address, terminal->port())});
        root.logEverything();
    }
    // `count` punches, one every `gap` at most; as a real terminal does, each waits for
    // the ACK of the one before (the simulator matches ACKs to frames in order, and a
    // frame that met a handshake byte in one read is dropped unacknowledged).
    void punchSome(int count, std::chrono::microseconds gap = std::chrono::milliseconds(5)) {
        for (int i = 0; i < count; ++i) {
            const auto due = std::chrono::steady_clock::now() + gap;
            const std::string body = punch(nextCard++);
            terminal->sendDataFrame(body);
            expected.push_back(deliveredPacket("0001", dataFrame(body)));
            const auto giveUp = due + Patience;
            while (terminal->counters().acks < expected.size() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_until(due);
        }
    }
    bool allAcked() {
        return eventually([&] { return terminal->counters().acks >= expected.size(); });
    }
    // The records the terminal saw no ACK for, and what the logs say.
    std::string unacknowledged() const {
        std::string text = std::to_string(terminal->counters().acks) + " ACKs of " +
                           std::to_string(expected.size()) + "; not acknowledged:";
        for (const auto& [sequence, timing] : terminal->frameTimings())
            if (!timing.ackedAt) text += " " + std::to_string(sequence);
        const std::string activity = root.log("VSK_");
        return text + "\nerror log:\n" + asLogged(root.log("ERR_")) + "\nactivity log, end:\n" +
               asLogged(activity.substr(activity.size() > 3000 ? activity.size() - 3000 : 0)) + "\n";
    }
    std::set<std::string> known() const { return {expected.begin(), expected.end()}; }
};

// Ready for punches: linked, clock set, nothing else under way.
void waitUntilReady(PunchingSite& site, ProgramProcess& program, CustomerSide& customer) {
    ASSERT_TRUE(customer.waitForMessage("0001,01-CONNECT\x03")) << program.tail();
    waitForClockSettings(*site.terminal);
}

// The customer's software stops reading for a while under load: lines gather on disk in
// the packet work file, not in the program's memory; when it reads again everything
// arrives, once and in order.
TEST(FileFaults, AStalledConsumerCostsDiskNotMemoryAndLosesNothing) {
    PunchingSite site("127.82.0.2");
    ProgramProcess program(site.root.root());
    CustomerSide customer(site.linkFolder);
    waitUntilReady(site, program, customer);
    site.punchSome(20);
    ASSERT_TRUE(eventually([&] { return customer.packets().size() == 20; })) << program.tail();

    // The consumer stops: it leaves the next FILE_PAQ.OK where it is.
    site.punchSome(1);
    ASSERT_TRUE(eventually([&] { return exists(customer.path("FILE_PAQ.OK")); }));
    const long rssBefore = statusKiB(program.pid(), "VmRSS");
    const std::size_t descriptorsBefore = openDescriptors(program.pid());

    // About 12 s at about 200 punches a second.
    for (int second = 0; second < 12; ++second) site.punchSome(200, std::chrono::microseconds(4500));
    ASSERT_TRUE(site.allAcked()) << site.unacknowledged() << program.tail();
    const long rssAfter = statusKiB(program.pid(), "VmRSS");
    const std::size_t descriptorsAfter = openDescriptors(program.pid());
    const auto workFileSize = std::filesystem::file_size(customer.path("FILE_PAQ.TMP"));
    std::printf("stalled consumer: %zu records, packet work file %llu bytes, VmRSS %ld -> %ld KiB, fds %zu -> %zu\n",
                site.expected.size(), static_cast<unsigned long long>(workFileSize), rssBefore, rssAfter,
                descriptorsBefore, descriptorsAfter);
    // The lines are on disk: the work file holds them, the spool is not needed.
    EXPECT_GT(workFileSize, 2000u * 40u);
    EXPECT_FALSE(exists(site.root.file("PAQ_SPOOL.TXT")));
    // Bounds, not speed: 2400 records held in memory would stay under this, but a program
    // that copies its work file, or keeps a buffer per record, would not.
    if (residentMemoryIsMeasurable) {
        EXPECT_LT(rssAfter - rssBefore, 8 * 1024) << "KiB more resident memory while the consumer stalled";
    }
    EXPECT_LE(descriptorsAfter, descriptorsBefore + 4);
    EXPECT_EQ(site.root.log("ERR_").find("FAILED"), std::string::npos) << site.root.log("ERR_");

    // The consumer reads again.
    EXPECT_TRUE(eventually([&] { return customer.packets().size() >= site.expected.size(); })) << program.tail();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more may come
    EXPECT_EQ(customer.packets(), site.expected);
    EXPECT_EQ(program.terminate(), 0) << program.tail();
}

// The link folder's file system fills up while the customer's software is not reading:
// the records are kept in the spool (and acknowledged only as such), the error log names
// the file that could not be written, no half line is left in the packet files, and when
// space comes back everything arrives once and in order.
TEST(FileFaults, AFullLinkFolderKeepsEveryAcknowledgedRecordAndResumesWhenSpaceReturns) {
    PunchingSite site("127.82.0.3");
    const std::string refusal = mountRefusal(site.root.root() + "probe");
    if (!refusal.empty()) GTEST_SKIP() << "a full file system cannot be made here: " << refusal;
    ScratchMount disk(site.linkFolder, 64 * 1024);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    const std::string filler = disk.fill(8 * 1024);

    ProgramProcess program(site.root.root());
    CustomerSide customer(site.linkFolder);
    waitUntilReady(site, program, customer);
    // The customer reads nothing yet: about 6 KiB fit, the rest meets a full disk, one
    // record of them part-way through its line.
    site.punchSome(300, std::chrono::milliseconds(2));
    ASSERT_TRUE(site.allAcked()) << site.unacknowledged() << program.tail();
    EXPECT_TRUE(exists(site.root.file("PAQ_SPOOL.TXT")));
    EXPECT_TRUE(eventually([&] {
        return site.root.log("ERR_").find("PACKET FILE WRITE FAILED: packets kept in spool (" + site.linkFolder +
                                          "FILE_PAQ.TMP)") != std::string::npos;
    })) << site.root.log("ERR_");
    for (const char* name : {"FILE_PAQ.OK", "FILE_PAQ.TMP"}) expectWholeLines(customer.path(name), site.known());

    // Space comes back; the customer reads again.
    std::filesystem::remove(filler);
    site.punchSome(20);
    EXPECT_TRUE(eventually([&] { return customer.packets().size() >= site.expected.size(); })) << program.tail();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more may come
    EXPECT_EQ(customer.packets(), site.expected);
    EXPECT_TRUE(eventually([&] { return !exists(site.root.file("PAQ_SPOOL.TXT")); }));
    EXPECT_NE(site.root.log("ERR_").find("PACKET FILE WRITE WORKS AGAIN"), std::string::npos) << site.root.log("ERR_");
    EXPECT_EQ(program.terminate(), 0) << program.tail();
}

// The configuration folder cannot be written at start (mounted read-only; root would
// pass any permission check). The program says so at once and runs on what it read:
// - with a link folder of its own, every record reaches the customer's software;
// - when it is the link folder too, a record can be stored nowhere: it is held in memory
//   and, at the stop, named in the error log, never dropped without a trace.
TEST(FileFaults, AReadOnlyConfigurationFolderIsReportedAtStartAndNothingVanishesSilently) {
    struct Case {
        const char* name;
        bool linkFolderOfItsOwn;
    };
    for (const Case c : {Case{"link folder of its own", true}, Case{"link folder inside it", false}}) {
        SCOPED_TRACE(c.name);
        PunchingSite site(c.linkFolderOfItsOwn ? "127.82.0.4" : "127.82.0.5");
        const std::string refusal = mountRefusal(site.root.root() + "probe");
        if (!refusal.empty()) GTEST_SKIP() << "a read-only folder cannot be made here: " << refusal;
        const std::string terminalList = readFile(site.root.file("TCPIP.CFG"));
        const std::string linkSetting = readFile(site.root.file("LINK.CFG"));
        ScratchMount config(site.root.configFolder(), 1 << 20);
        ASSERT_TRUE(config.mounted()) << config.error();
        writeFile(site.root.file("TCPIP.CFG"), terminalList);
        if (c.linkFolderOfItsOwn) writeFile(site.root.file("LINK.CFG"), linkSetting);
        ASSERT_TRUE(config.makeReadOnly()) << config.error();

        ProgramProcess program(site.root.root());
        CustomerSide customer(c.linkFolderOfItsOwn ? site.linkFolder : site.root.configFolder());
        ASSERT_TRUE(program.waitUntilRunning()) << program.tail();
        EXPECT_NE(program.output().find("CONFIGURATION FOLDER NOT WRITABLE: " + site.root.configFolder()),
                  std::string::npos)
            << program.tail();
        ASSERT_TRUE(eventually([&] { return site.terminal->counters().connections >= 1; })) << program.tail();
        waitForClockSettings(*site.terminal);
        site.punchSome(10);
        ASSERT_TRUE(site.allAcked()) << site.unacknowledged() << program.tail();

        if (c.linkFolderOfItsOwn) {
            EXPECT_TRUE(eventually([&] { return customer.packets().size() >= site.expected.size(); }))
                << program.tail();
            EXPECT_EQ(customer.packets(), site.expected);
        }
        EXPECT_EQ(program.terminate(), 0) << program.tail();
        if (!c.linkFolderOfItsOwn) {
            for (const auto& packet : site.expected)
                EXPECT_NE(program.output().find("PACKET LOST AT STOP, NOT STORED: " + packet), std::string::npos)
                    << packet << "\n" << program.tail();
        }
        // Nothing was half-written: the folder holds what it held.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(site.root.configFolder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        const std::vector<std::string> held =
            c.linkFolderOfItsOwn ? std::vector<std::string>{"LINK.CFG", "TCPIP.CFG"} : std::vector<std::string>{"TCPIP.CFG"};
        EXPECT_EQ(names, held);
    }
}

}  // namespace
