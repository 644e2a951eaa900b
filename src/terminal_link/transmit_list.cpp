/*
 * Keeps one deque of entries to send and a parked deque per held slot. The size bound counts both,
 * so parking an entry frees no room for new pushes.
 */
#include "terminal_link/transmit_list.h"

namespace iplib {

bool TransmitList::push(TransmitEntry entry) {
    if (size() >= MaxEntries) return false;
    entries_.push_back(std::move(entry));
    return true;
}

std::size_t TransmitList::sendUpTo(std::size_t budget, const std::function<bool(int slot)>& held,
                                   const std::function<void(TransmitEntry&)>& send) {
    std::size_t sent = 0;
    while (sent < budget && !entries_.empty()) {
        TransmitEntry entry = std::move(entries_.front());
        entries_.pop_front();
        // A parked entry does not use up the budget, so a tick can still send up to `budget` other
        // entries.
        if (held(entry.slot)) {
            parked_[entry.slot].push_back(std::move(entry));
            ++parkedCount_;
            continue;
        }
        ++sent;
        send(entry);
    }
    return sent;
}

void TransmitList::release(int slot) {
    auto it = parked_.find(slot);
    if (it == parked_.end()) return;
    parkedCount_ -= it->second.size();
    // The entries go in at the front, in their own order, ahead of anything queued during the
    // hold.
    entries_.insert(entries_.begin(), std::make_move_iterator(it->second.begin()),
                    std::make_move_iterator(it->second.end()));
    parked_.erase(it);
}

}  // namespace iplib
