// A whole library on a temporary drive root, with a manual clock and scripted links:
// the test plays the terminals and the customer's software and drives the timers by hand.
#pragma once

#include "app/library.h"
#include "core/text.h"
#include "platform/file_sync.h"
#include "support/manual_io_pool.h"
#include "support/faulty_file_system.h"
#include "support/stub_network.h"
#include "support/temp_folder.h"
#include "terminal_link/frames.h"

#include <memory>
#include <string>
#include <vector>

namespace iplib::testing {

class LibraryFixture {
public:
    explicit LibraryFixture(DateTime start = {2026, 12, 9, 10, 0, 0, 0}) : clock(start) {}

    // Writes a terminal list with these terminal lines and starts the library on it.
    void startWith(const std::vector<std::string>& terminalLines, const std::string& commandLine = "-MUL") {
        std::string list = "VIDE\r\n 10 \r\n";
        for (int i = 0; i < 12; ++i) list += " 0 \r\n";
        list += " 0 \r\n";
        for (const auto& l : terminalLines) list += l + "\r\n";
        root.write("VESKAL.CFG/TCP_LIB_IP/TCPIP.CFG", list);
        LibraryEnvironment environment{clock, files, network, DrivePaths(root.path()), root.path() + "program/", nullptr};
        zones = std::make_unique<SystemZones>(computerZone);
        environment.zones = zones.get();
        if (syncBeforeAck) {
            environment.ioPool = &ioPool;
            environment.fileSyncer = &fileSyncer;
        }
        library = std::make_unique<Library>(std::move(environment));
        library->start(StartOptions::parse(commandLine), {});
    }

    std::string configFolder() const { return root.path() + "VESKAL.CFG/TCP_LIB_IP/"; }
    std::string readConfig(const std::string& name) const { return root.read("VESKAL.CFG/TCP_LIB_IP/" + name); }
    bool configExists(const std::string& name) const { return root.has("VESKAL.CFG/TCP_LIB_IP/" + name); }
    void removeConfig(const std::string& name) const { std::filesystem::remove(configFolder() + name); }

    // One main-cycle tick after the clock moved on by ms.
    void tick(int ms = 1) {
        clock.advanceMilliseconds(ms);
        library->linkPollTick();
        library->mainCycleTick();
    }
    // Runs ticks of 1 ms for the given time.
    void run(int ms) {
        for (int i = 0; i < ms; ++i) tick(1);
    }

    // Beeps the operator has heard so far.
    int beeps() const {
        int n = 0;
        for (const auto& e : library->op().events()) n += e.kind == "beep";
        return n;
    }

    std::shared_ptr<StubLinkState> link(const std::string& address) const { return network.linkTo(address); }
    // Connects the slot's pending link (the terminal accepts).
    std::shared_ptr<StubLinkState> connect(const std::string& address) {
        auto l = link(address);
        if (l) l->accept();
        return l;
    }

    // Plays a connected terminal's side of the command exchange (ENQ to every poll, ACK to
    // every command frame) until the slot's queue is empty; every byte it was sent.
    std::string playTerminal(StubLinkState& terminal, int slot) {
        std::string received;
        for (int i = 0; i < 20000 && !library->registry().state(slot).transmit.queue.empty(); ++i) {
            tick();
            const std::string sent = terminal.takeSent();
            received += sent;
            if (sent.find(frames::Poll) == std::string::npos) continue;
            terminal.peerSends("\x05");
            const std::string frame = terminal.takeSent();
            received += frame;
            if (!frame.empty()) terminal.peerSends("\x06");
        }
        return received;
    }

    // Runs `ticks` ticks of `ms` each while playing a terminal's side of the command
    // exchange; the command frames it received, in order.
    std::vector<std::string> commandFramesOver(StubLinkState& terminal, int ticks, int ms = 1) {
        std::vector<std::string> received;
        for (int i = 0; i < ticks; ++i) {
            tick(ms);
            while (terminal.takeSent().find(frames::Poll) != std::string::npos) {
                terminal.peerSends("\x05");
                const std::string answer = terminal.takeSent();
                if (answer.empty() || answer[0] != frames::STX) break;
                received.push_back(answer);
                terminal.peerSends("\x06");
                tick();
            }
        }
        return received;
    }

    static std::string dataFrame(const std::string& body) {
        std::string f = std::string(1, frames::STX) + body;
        f += frames::checksum(f);
        f += frames::ETX;
        return f;
    }

    // Set before startWith: ACKs of stored packets wait for the group sync, which runs on
    // ioPool when the test says so.
    bool syncBeforeAck = false;
    ManualIoPool ioPool;
    RealFileSyncer fileSyncer;

    // The zone the computer's clock keeps, whatever the machine's (set before startWith).
    std::string computerZone = "UTC";
    std::unique_ptr<SystemZones> zones;
    TempFolder root;
    ManualClock clock;
    FaultyFileSystem files;  // the real files, until a test makes some operations fail
    StubNetwork network;
    std::unique_ptr<Library> library;
};

}  // namespace iplib::testing
