// How often each record of the benchmarks' terminals was read from the packet files,
// keyed by terminal number and the record's own sequence (see packet_line.h). Lines
// from any thread; lines that are no whole packet line are counted apart (the first few
// printed with their length).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using RecordKey = std::pair<int, std::uint64_t>;  // terminal number, record sequence

class RecordCount {
public:
    void add(const std::vector<std::string>& lines);
    std::map<RecordKey, int> snapshot() const;
    std::size_t partialLines() const;

private:
    mutable std::mutex mutex_;
    std::map<RecordKey, int> times_;
    std::size_t partial_ = 0;
};

}  // namespace bench
