#include "support/packet_line.h"

namespace bench {

std::optional<PacketLine> parsePacketLine(const std::string& line) {
    constexpr char STX = '\x02', ETX = '\x03';
    // "NNNN," + STX + class, type, date, time, address (17 bytes) + data + checksum + ETX
    if (line.size() < 5 + 18 + 3 || line[4] != ',' || line[5] != STX || line.back() != ETX) return std::nullopt;
    PacketLine p;
    for (int i = 0; i < 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return std::nullopt;
        p.terminalNumber = p.terminalNumber * 10 + (line[i] - '0');
    }
    // The frame's positions 16-17 are the line's 21-22.
    p.addressDigitsRight = line.compare(20, 2, line, 2, 2) == 0;
    const std::size_t comma = line.rfind(',');
    if (comma == std::string::npos || comma < 22) return std::nullopt;
    const std::size_t end = line.size() - 3;  // two checksum characters and ETX
    if (end < comma + 1 + 6) return std::nullopt;
    for (std::size_t i = comma + 1; i < end; ++i) {
        if (line[i] < '0' || line[i] > '9') return std::nullopt;
        p.sequence = p.sequence * 10 + static_cast<std::uint64_t>(line[i] - '0');
    }
    return p;
}

}  // namespace bench
