#include "support/record_count.h"

#include "support/packet_line.h"

namespace bench {

void RecordCount::add(const std::vector<std::string>& lines) {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines)
        if (const auto p = parsePacketLine(line)) ++times_[{p->terminalNumber, p->sequence}];
}

std::map<RecordKey, int> RecordCount::snapshot() const {
    std::lock_guard lock(mutex_);
    return times_;
}

}  // namespace bench
