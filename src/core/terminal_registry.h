// The table of terminals. Each terminal occupies one slot (0 for the first line of the
// terminal list) and every per-terminal table of the library is indexed by it. The
// registry keeps the terminal lines in slot order, the two lookups between terminal
// numbers and slots, and the runtime state of every slot.
//
// A terminal line has six comma-separated fields:
//   number, address, port, state text ("=" + status + date + time), time zone, type.
#pragma once

#include "core/queued_command.h"
#include "platform/clock.h"
#include "platform/network.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace iplib {

inline constexpr int NO_SLOT = 9999;
// Index used by log lines that belong to no terminal.
inline constexpr int NO_TERMINAL_INDEX = 9998;
inline constexpr int MaxTerminalNumber = 9999;

enum class LinkState : int { Loaded = 1, Connected = 2, Closing = 3, Down = 4 };
enum class TxState : int { Idle = 0, Polled = 1, CommandSent = 2 };

namespace terminal_types {
inline constexpr const char* Ethernet = "Ethernet";
inline constexpr const char* Cellular = "Cellular";
inline constexpr const char* Vorlindex = "QBX-Vorlindex";
inline constexpr const char* RQ05T = "RQ05T";
inline constexpr const char* Internet = "Internet";
}  // namespace terminal_types

// Temporary numbers of call-in slots that have not identified themselves yet start here
// (9999 marks a released call-in slot, which is in the range too).
inline constexpr int FirstCallInNumber = 9000;
// Whether a terminal number is one a call-in slot holds while it has not identified itself.
inline bool isCallInNumber(std::int64_t number) { return number >= FirstCallInNumber; }

// The runtime state of one slot, split by the module that owns each part. Created with
// the slot, destroyed at the next reload.

// The TCP link of the slot (connection manager).
struct SlotLink {
    LinkState state = LinkState::Loaded;
    std::unique_ptr<TcpLink> socket;
    // Address the socket was last connected (or connecting) to, for the board reset.
    std::string address;
    int reconnectTicks = 0;  // connection-timer ticks since the last attempt
    // Changes whenever the link is established or ends, so that bytes meant for one
    // connection never go out on a later one.
    std::uint64_t serial = 0;
};

// What arrived and is not handled yet (receive path).
struct SlotReceive {
    std::string buffer;
    std::string lastFrame;  // the last data frame delivered, for dropping repeats
    // The start of a cellular keep-alive echo at the end of an arrival, completed (or
    // handed on) by the next arrival.
    std::string keepAliveStart;
    std::int64_t keepAliveStartMs = 0;  // steady clock
    // An abort (E7) from the terminal holds this slot's exchange until this time (steady
    // clock, milliseconds); bytes arriving meanwhile wait in heldInput.
    std::int64_t heldUntilMs = 0;
    std::string heldInput;
    std::size_t heldBytesDropped = 0;
    // Bytes discarded by buffer overflows and not yet reported, and when the last report
    // was written on this link (steady clock, milliseconds).
    std::size_t overflowBytesUnreported = 0;
    std::optional<std::int64_t> overflowReportedMs;
};

// The command exchange (transmit cycle).
struct SlotTransmit {
    TxState state = TxState::Idle;
    int countdown = 0;       // tenths of a second
    double holdSeconds = 0;  // whole seconds without polls
    std::deque<QueuedCommand> queue;
    std::string currentCommand;
    int retryCount = 0;
};

// The packets delivered from the slot (receive path, inbound handling).
struct SlotPackets {
    std::deque<std::string> latest;  // at most 16
    std::string last;
    int fingerprintMark = 0;
};

struct SlotState {
    SlotLink link;
    SlotReceive receive;
    SlotTransmit transmit;
    SlotPackets packets;
};

class TerminalRegistry {
public:
    explicit TerminalRegistry(const Clock& clock);

    std::size_t count() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    bool hasSlot(int slot) const { return slot >= 0 && static_cast<std::size_t>(slot) < lines_.size(); }

    const std::string& line(int slot) const { return lines_.at(static_cast<std::size_t>(slot)); }
    // Field n of a slot's line.
    std::string field(int slot, int n) const;
    std::string type(int slot) const { return field(slot, 6); }
    bool isCellular(int slot) const;
    bool isInternet(int slot) const;

    // Runtime state of an existing slot; asking for any other index is a fault of the
    // caller and throws std::out_of_range (callers that may hold a stale index use find).
    SlotState& state(int slot) { return *states_.at(checkedIndex(slot)); }
    const SlotState& state(int slot) const { return *states_.at(checkedIndex(slot)); }
    // The state of a slot, or null when there is no such slot.
    SlotState* find(int slot) { return hasSlot(slot) ? states_[static_cast<std::size_t>(slot)].get() : nullptr; }

    // Commands for every terminal ("*"), in order. They wait here, apart from every
    // terminal's own queue, so that no terminal that is down or silent holds them up.
    std::deque<QueuedCommand>& broadcastQueue() { return broadcasts_; }

    int slotOf(std::int64_t number) const;
    int numberOf(int slot) const;
    int& reconnectFailureCount(int slot);

    // Appends a slot for the line, normalised to six fields (fields 5 and 6 trimmed),
    // with link state Loaded; the lookups point at the new slot. Returns the slot.
    int addTerminal(const std::string& line);
    // Replaces the line of an existing slot and moves the lookups to its new number.
    void replaceTerminal(int slot, const std::string& line);
    // Records a link status in field 4: "=" + text + " mm-dd-yyyy hh:mm:ss".
    void setStateText(int slot, const std::string& status);
    // Changes a slot's line as it stands (call-in identification, renumbering).
    void setLine(int slot, const std::string& line) { lines_.at(static_cast<std::size_t>(slot)) = line; }
    void setLookups(int slot, std::int64_t oldNumber, std::int64_t newNumber);

    // Empties the lookups and the lines and hands back the runtime state of every slot,
    // in slot order (their sockets still open); the caller decides what survives.
    // The broadcast queue stays. The first step of a reload.
    std::vector<std::unique_ptr<SlotState>> clearForReload();
    // Removes one slot's line without a reload (the caller saves and reloads).
    void eraseLine(int slot);

    const std::vector<std::string>& lines() const { return lines_; }

private:
    const Clock& clock_;
    std::vector<std::string> lines_;
    std::size_t checkedIndex(int slot) const {
        return slot < 0 ? states_.size() : static_cast<std::size_t>(slot);
    }

    std::vector<std::unique_ptr<SlotState>> states_;  // one per line
    std::deque<QueuedCommand> broadcasts_;
    std::vector<int> slotOf_;                          // by number 0..9999
    std::vector<int> numberOf_;                        // by slot
    std::vector<int> failures_;                        // by slot
};

}  // namespace iplib
