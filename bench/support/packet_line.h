// One line of FILE_PAQ as the library writes it, as the benchmarks' terminals punch it:
// "NNNN," then the terminal's frame, whose last field is the punch's own sequence number,
// with its address digits (frame positions 16-17) replaced by the terminal number's last
// two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace bench {

struct PacketLine {
    int terminalNumber = 0;
    std::uint64_t sequence = 0;  // the punch's own sequence, the last field of the frame
    bool addressDigitsRight = false;
};

// Empty for a line that is no punch of a simulated terminal.
std::optional<PacketLine> parsePacketLine(const std::string& line);

}  // namespace bench
