// Every arrival of bytes on a terminal link goes through here: the cellular keep-alive
// echo is removed, the handshake bytes move the transmit cycle forward (ENQ sends the
// command frame, ACK confirms it, E7 aborts), data frames are cut, checked, acknowledged,
// filtered for repeats and delivered as packets, and boot reports (FC, FD, FE) are handled.
//
// The ACK of a data frame and the command frame after an ENQ are written to the link at
// once; the ACK of a stored packet goes through the acknowledgement gate, which may hold
// it until the packet's line is durable.
//
// An abort (E7) holds that terminal's exchange for half a second of steady time: nothing
// is sent to it, its transmit cycle waits and its arrivals are kept (up to HeldInputLimit
// bytes; more is dropped with an error-log line), while every other link goes on. A link
// that ends during the hold ends it, and what was kept is dropped with it.
//
// Every new connection starts with an empty buffer and an idle exchange: a half frame
// left from the old link must never swallow the first frame of the new one.
#pragma once

#include "core/limits.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/terminal_registry.h"
#include "exchange/packet_delivery.h"
#include "platform/clock.h"
#include "terminal_link/clock_sync.h"
#include "terminal_link/terminal_links.h"
#include "terminal_link/transmit_cycle.h"
#include "terminal_link/transmit_list.h"

#include <functional>
#include <string_view>

namespace iplib {

class ReceivePath {
public:
    static constexpr std::size_t BufferLimit = limits::ReceiveBufferBytes;
    static constexpr std::int64_t AbortHoldMs = 500;
    static constexpr std::size_t HeldInputLimit = limits::HeldInputBytes;
    // A terminal that floods the link overflows its buffer again and again: the error log
    // names the first overflow of a link at once, then sums the bytes discarded into at
    // most one line a second, and the rest when the link ends.
    static constexpr std::int64_t OverflowReportIntervalMs = 1000;

    struct Hooks {
        // Identification of a call-in terminal on its buffer (may renumber the slot).
        std::function<void(int slot)> identifyCallIn;
        // The delay log's record of an acknowledged command (number without zeros).
        std::function<void(const std::string& number)> commandAcknowledged;
        // Runs `sendAck` once the packets delivered so far are stored for good (at once
        // when empty).
        std::function<void(std::function<void()> sendAck)> acknowledgeWhenStored;
    };

    ReceivePath(TerminalRegistry& registry, Logs& logs, const Clock& clock, TerminalLinks& links,
                TransmitList& transmitList, TransmitCycle& transmit, ClockSync& clockSync, PacketDelivery& delivery,
                const GeneralSettings& settings);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Data arrival on a slot's link.
    void onData(int slot, std::string_view bytes);
    // A new connection on the slot: nothing of the old one is kept.
    void linkEstablished(int slot);
    // The slot's link has ended (closed, failed, dropped): a hold ends and what it kept
    // is dropped, as is any partial frame (named in the error log).
    void linkEnded(int slot);
    // Whether the slot's exchange is held by an abort now.
    bool held(int slot) const;
    // Ends the holds that have run out, handing their kept bytes on as one arrival, and
    // hands on a keep-alive start that no arrival completed within KeepAliveWaitMs.
    void releaseHolds();
    // Steady time of the next hold end or keep-alive hand-on; INT64_MAX when none.
    std::int64_t nextDueMs() const;

    static constexpr std::int64_t KeepAliveWaitMs = 100;

private:
    void process(int slot, std::string bytes);
    // Removes the cellular keep-alive echo, also when it is split over two arrivals.
    std::string withoutKeepAlives(int slot, std::string_view bytes);
    void acknowledge(int slot, std::uint64_t linkSerial, bool stored);
    // What is left of an arrival once the keep-alive echoes are out.
    void handle(int slot, std::string bytes);
    bool handleHandshake(int slot);
    void handleFrames(int slot);
    void handleBootByte(int slot);
    void discardOverfullBuffer(int slot);
    void reportOverflow(int slot);

    TerminalRegistry& registry_;
    Logs& logs_;
    const Clock& clock_;
    TerminalLinks& links_;
    TransmitList& transmitList_;
    TransmitCycle& transmit_;
    ClockSync& clockSync_;
    PacketDelivery& delivery_;
    const GeneralSettings& settings_;
    Hooks hooks_;
    std::vector<int> heldSlots_;
    std::vector<int> keepAliveStarts_;
    bool bootErrorShown_ = false;  // for the arrival being handled
};

}  // namespace iplib
