// A small library for the exchange tests: a temporary root (removed afterwards), a
// manual clock, real files, a recording operator, the registry, the logs and the
// dispatcher, with helpers to add terminals.
#pragma once

#include "core/logs.h"
#include "core/operator.h"
#include "core/terminal_registry.h"
#include "core/text.h"
#include "exchange/dispatcher.h"
#include "exchange/terminal_editor.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "support/stub_network.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace iplib::testing {

inline constexpr char STX = 2;
inline constexpr char ETX = 3;
inline constexpr char SEP = static_cast<char>(250);

struct ExchangeHarness {
    TempFolder root;
    ManualClock clock{DateTime{2026, 12, 9, 10, 0, 0, 0}};
    RealFileSystem files;
    Operator op;
    TerminalRegistry registry{clock};
    Logs logs{files, clock, op, registry};
    Dispatcher dispatcher{registry, logs, clock};

    ExchangeHarness() { logs.setConfigFolder(root.path()); }

    // A terminal "NNNN,127.0.1.N,1024,=WAIT FOR THE ANSWER,0,type" in the next slot.
    int addTerminal(int number, bool connected, const std::string& type = terminal_types::Ethernet,
                    const std::string& address = {}, const std::string& port = "1024") {
        const std::string addr = address.empty() ? "127.0.1." + std::to_string(number % 250 + 1) : address;
        const int slot = registry.addTerminal(text::fourDigits(number) + "," + addr + "," + port +
                                              ",=WAIT FOR THE ANSWER,0," + type);
        registry.state(slot).link.state = connected ? LinkState::Connected : LinkState::Down;
        return slot;
    }
    // The queue entries as the operator's view shows them (target, byte 250, text).
    std::vector<std::string> queue(int slot) const {
        std::vector<std::string> shown;
        for (const auto& entry : registry.state(slot).transmit.queue) shown.push_back(entry.shown());
        return shown;
    }
    std::string readFile(const std::string& path) {
        return files.readAll(path, 1 << 20).value_or("<missing>");
    }
};

// The terminal list file of the temporary root and the checks and steps of adding or
// changing a terminal (links on a scripted network).
struct TerminalChangesHarness : ExchangeHarness {
    TerminalListFile terminalList{files, registry, logs};
    SystemZones zones{"UTC"};
    TerminalRules rules{registry, zones};
    StubNetwork network;
    TerminalLinks links{registry, logs, network};
    TerminalChanges changes{registry, terminalList, links, rules};

    TerminalChangesHarness() { terminalList.setConfigFolder(root.path()); }
};

}  // namespace iplib::testing
