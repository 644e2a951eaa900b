/*
 * Counts how many times each (terminal number, sequence) record was read. add, snapshot and
 * partialLines all share one mutex. A record read twice shows as 2 in the snapshot.
 */
#include "support/record_count.h"

#include "support/packet_line.h"

#include <cstdio>

namespace bench {

void RecordCount::add(const std::vector<std::string>& lines) {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines) {
        // Every unparsable line is counted, but only the first five are printed.
        if (const auto p = parsePacketLine(line)) ++times_[{p->terminalNumber, p->sequence}];
        else if (++partial_ <= 5) std::printf("  not a whole packet line: %zu bytes\n", line.size());
    }
}

std::size_t RecordCount::partialLines() const {
    std::lock_guard lock(mutex_);
    return partial_;
}

std::map<RecordKey, int> RecordCount::snapshot() const {
    std::lock_guard lock(mutex_);
    return times_;
}

}  // namespace bench
