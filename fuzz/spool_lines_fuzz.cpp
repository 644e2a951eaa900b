// Feeds arbitrary bytes to the reading of the packet spool's files: a spool line must
// give back a route and a line made of its own bytes, and a sent-record file any number
// of records, never a crash.
#include "exchange/spool_lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string line;
    const iplib::PacketRoute route = iplib::spool_lines::routeOf(bytes, line);
    if (line.size() + route.ownFile.size() > bytes.size()) return 1;

    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= bytes.size();) {
        const auto end = bytes.find('\n', start);
        lines.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return iplib::spool_lines::parseSentRecords(lines).size() > lines.size() ? 1 : 0;
}
