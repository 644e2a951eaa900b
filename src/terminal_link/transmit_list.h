// The bytes waiting to go out on the terminal links (the polls of the transmit cycles), in
// order, sent by the main cycle at most SendsPerTick a tick. Answers never wait here: the
// ACK of a data frame and the command frame after an ENQ leave at once.
//
// Each entry remembers the connection it was queued for (the link serial), and is dropped
// instead of sent when that connection has ended. Entries of a slot whose exchange is held
// (an abort from the terminal) are set aside, in order, and put back at the front when the
// hold ends, so a held slot costs nothing at each tick. The list is bounded: an entry past
// the bound is refused with an error-log line naming it.
#pragma once

#include "core/limits.h"
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace iplib {

struct TransmitEntry {
    int slot;
    std::uint64_t linkSerial;
    std::string bytes;
};

class TransmitList {
public:
    static constexpr std::size_t MaxEntries = limits::TransmitListEntries;

    // False when the list is full (the caller logs what was refused).
    bool push(TransmitEntry entry);
    // Sends up to `budget` entries in order through `send`; entries whose slot is held
    // are set aside first. Returns how many were sent.
    std::size_t sendUpTo(std::size_t budget, const std::function<bool(int slot)>& held,
                         const std::function<void(TransmitEntry&)>& send);
    // The hold of a slot has ended: its entries go back to the front, in order.
    void release(int slot);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size() + parkedCount_; }
    const std::deque<TransmitEntry>& waiting() const { return entries_; }

private:
    std::deque<TransmitEntry> entries_;
    std::map<int, std::deque<TransmitEntry>> parked_;
    std::size_t parkedCount_ = 0;
};

}  // namespace iplib
