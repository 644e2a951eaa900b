// The transmit cycle of a slot: commands wait in the slot's queue and go out one at a
// time with poll / ENQ / command frame / ACK. pollTerminal decides whether to poll, how
// long to wait for the answer (the answer timeout, or one second for a command holding
// byte CD), and when a silent terminal is dropped. "Command done" removes the head once
// acknowledged (or dropped) and starts the next one at once.
//
// Commands for every terminal wait in the registry's broadcast queue and are expanded
// into one line per terminal and per mobile device by expandBroadcasts, at every main
// cycle tick, whatever state any one terminal is in.
//
// A terminal is declared silent when the polls for one command reach N or 4N, where N is
// the number of polls that fit in 8 seconds (80 / answer timeout), rounded to the nearest
// whole number so that every timeout setting has a threshold.
#pragma once

#include "core/logs.h"
#include "core/settings.h"
#include "core/terminal_registry.h"
#include "exchange/dispatcher.h"
#include "terminal_link/terminal_links.h"
#include "terminal_link/transmit_list.h"

#include <functional>
#include <string>
#include <vector>

namespace iplib {

class TransmitCycle {
public:
    static constexpr int RetryWrap = 500;

    struct Hooks {
        // First field of every mobile device entry, for broadcast copies.
        std::function<std::vector<std::string>()> mobileDeviceNumbers;
        // Releases a call-in slot.
        std::function<void(int slot)> releaseCallIn;
    };

    TransmitCycle(TerminalRegistry& registry, Logs& logs, TransmitList& transmitList, TerminalLinks& links,
                  Dispatcher& dispatcher, const GeneralSettings& settings);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Run when the slot's countdown has run out: polls for the command at the head of
    // the queue, or drops it, or declares the terminal silent.
    void pollTerminal(int slot);
    // Removes the head of the queue (confirmed by an ACK, or dropped) and polls for the
    // next one.
    void commandDone(int slot, bool confirmed);
    // Dispatches every waiting broadcast to each terminal and mobile device, in order.
    // They wait while there is no terminal at all.
    void expandBroadcasts();
    // Queues bytes for the slot's current connection on the transmit list.
    void queueForSending(int slot, std::string bytes);

    int noAnswerThreshold() const;

private:
    enum class Step { Stop, CommandDropped };
    Step pollStep(int slot);
    // Removes the head; false when the queue was empty.
    bool removeHead(int slot, bool confirmed);
    void declareSilent(int slot);

    TerminalRegistry& registry_;
    Logs& logs_;
    TransmitList& transmitList_;
    TerminalLinks& links_;
    Dispatcher& dispatcher_;
    const GeneralSettings& settings_;
    Hooks hooks_;
};

}  // namespace iplib
