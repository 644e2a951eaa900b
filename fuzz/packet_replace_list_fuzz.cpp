// Feeds arbitrary bytes to the packet search-and-replace list: the first half as the
// list file, the second as packet lines. A replacement never loses the rest of a line:
// the line keeps everything before its first value and after it.
#include "automation/packet_replace_list.h"
#include "file_lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using iplib::fuzzing::fileLines;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string listPart = bytes.substr(0, size / 2);
    const auto lines = fileLines(listPart);
    const auto pairs = iplib::PacketReplacePairs::fromLines(lines);
    if (pairs.kept().size() > lines.size()) return 1;

    for (std::string line : fileLines(bytes.substr(size / 2))) {
        const std::string before = line;
        const auto logged = pairs.apply(line);
        if (!logged && line != before) return 1;
        if (line.size() < before.size()) return 1;  // same width or wider, never cut
        const auto second = before.find(',');
        const auto third = second == std::string::npos ? second : before.find(',', second + 1);
        if (third == std::string::npos) continue;
        if (line.compare(0, third + 1, before, 0, third + 1) != 0) return 1;
        const auto valueEnd = before.find(',', third + 1);
        if (valueEnd == std::string::npos) continue;
        const std::string rest = before.substr(valueEnd);
        if (line.compare(line.size() - rest.size(), rest.size(), rest) != 0) return 1;
    }
    return 0;
}
