// Feeds arbitrary bytes to the reading of the packet spool's files: a spool line must
// give back a route and a line made of its own bytes, and a sent-record file any number
// of records, never a crash.
#include "exchange/spool_lines.h"
#include "file_lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string line;
    const iplib::PacketRoute route = iplib::spool_lines::routeOf(bytes, line);
    if (line.size() + route.ownFile.size() > bytes.size()) return 1;

    const std::vector<std::string> lines = iplib::fuzzing::fileLines(bytes);
    return iplib::spool_lines::parseSentRecords(lines).size() > lines.size() ? 1 : 0;
}
