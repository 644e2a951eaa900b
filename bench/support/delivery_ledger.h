// How many times each punch of each simulated terminal reached FILE_PAQ.OK, by its
// sequence: what a benchmark needs to call a record lost or doubled. Fed by the link
// consumer's thread, read by the benchmark's; every call is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class DeliveryLedger {
public:
    explicit DeliveryLedger(std::size_t terminals) : times_(terminals) {}

    // Lines read from FILE_PAQ.OK; those that are no punch of terminals 1..n are counted
    // as foreign.
    void record(const std::vector<std::string>& lines);
    // terminal: 0-based.
    int timesDelivered(std::size_t terminal, std::uint64_t sequence) const;
    std::uint64_t lines() const;
    std::uint64_t foreignLines() const;
    // Punches delivered more than once: (punches, extra lines).
    std::pair<std::uint64_t, std::uint64_t> doubled() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<unsigned char>> times_;
    std::uint64_t lines_ = 0;
    std::uint64_t foreign_ = 0;
};

}  // namespace bench
