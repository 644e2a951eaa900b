/*
 * Tallies deliveries in one byte vector per terminal, indexed by sequence, under a single mutex
 * shared by record and all the readers. record checks each line and counts it; the readers return
 * single counts or totals.
 */
#include "support/delivery_ledger.h"

#include "support/packet_line.h"

namespace bench {

void DeliveryLedger::record(const std::vector<std::string>& lines) {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines) {
        const auto p = parsePacketLine(line);
        if (!p || p->terminalNumber < 1 || static_cast<std::size_t>(p->terminalNumber) > times_.size()) {
            ++foreign_;
            continue;
        }
        auto& counts = times_[static_cast<std::size_t>(p->terminalNumber - 1)];
        // Grows to one and a half times the index so that rising sequences resize rarely: sequence
        // 10 makes the size 16. Counts stop at 255, the largest value the byte can hold.
        if (p->sequence >= counts.size()) counts.resize(p->sequence + 1 + p->sequence / 2, 0);
        if (counts[p->sequence] < 255) ++counts[p->sequence];
        ++lines_;
    }
}

int DeliveryLedger::timesDelivered(std::size_t terminal, std::uint64_t sequence) const {
    std::lock_guard lock(mutex_);
    const auto& counts = times_[terminal];
    return sequence < counts.size() ? counts[sequence] : 0;
}

std::uint64_t DeliveryLedger::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::uint64_t DeliveryLedger::foreignLines() const {
    std::lock_guard lock(mutex_);
    return foreign_;
}

std::pair<std::uint64_t, std::uint64_t> DeliveryLedger::doubled() const {
    std::lock_guard lock(mutex_);
    std::uint64_t punches = 0, extra = 0;
    for (const auto& counts : times_)
        for (auto c : counts)
            if (c > 1) {
                ++punches;
                extra += c - 1U;
            }
    return {punches, extra};
}

}  // namespace bench
