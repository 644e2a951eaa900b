/*
 * Encodes the spool file's lines and sent records for PacketSpool, and hashes lines so a written
 * prefix can be checked at restart. spoolLine and routeOf are inverses; the hash is extended one
 * line at a time.
 */
#include "exchange/spool_lines.h"

#include "core/text.h"

#include <charconv>

namespace iplib::spool_lines {

std::uint64_t mixLine(std::uint64_t hash, const std::string& line) {
    // Xor then multiply per byte, then a '\n' step, so ["ab"] and ["a","b"] hash differently.
    for (unsigned char c : line) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    hash ^= '\n';
    hash *= 1099511628211ull;
    return hash;
}

std::string spoolLine(const PacketRoute& route, const std::string& line) {
    if (route.to == PacketRoute::To::OwnFile)
        return RouteMark + std::to_string(route.ownFile.size()) + ":" + route.ownFile + line;
    // A packet-file line that starts with RouteMark gets a second one, undone at 638.
    return line.empty() || line[0] != RouteMark ? line : RouteMark + line;
}

PacketRoute routeOf(const std::string& spooled, std::string& line) {
    if (spooled.empty() || spooled[0] != RouteMark) {
        line = spooled;
        return {};
    }
    if (spooled.size() > 1 && spooled[1] == RouteMark) {
        line = spooled.substr(1);
        return {};
    }
    std::size_t pathSize = 0;
    const char* begin = spooled.data() + 1;
    const char* end = spooled.data() + spooled.size();
    const auto [p, ec] = std::from_chars(begin, end, pathSize);
    // The path must be nonempty and fit in what follows the ':'.
    if (ec == std::errc() && p != begin && p < end && *p == ':' && pathSize > 0 &&
        pathSize <= static_cast<std::size_t>(end - p - 1)) {
        const std::size_t pathStart = static_cast<std::size_t>(p - spooled.data()) + 1;
        line = spooled.substr(pathStart + pathSize);
        return {PacketRoute::To::OwnFile, spooled.substr(pathStart, pathSize)};
    }
    // Malformed routes fall back to the packet file with the whole line.
    line = spooled;
    return {};
}

std::string sentRecord(const SentRecord& record) {
    char hex[17];
    const auto end = std::to_chars(hex, hex + sizeof hex, record.hash, 16).ptr;
    return std::to_string(record.count) + " " + std::string(hex, end) + "\r\n";
}

std::vector<SentRecord> parseSentRecords(const std::vector<std::string>& lines) {
    std::vector<SentRecord> records;
    for (const auto& raw : lines) {
        const std::string t = text::trim(raw);
        const auto space = t.find(' ');
        if (space == std::string::npos) continue;
        SentRecord r;
        const char* p = t.data();
        const auto count = std::from_chars(p, p + space, r.count);
        // Lines with junk after either number fail the end checks and are skipped, so a torn
        // record is dropped.
        const auto hash = std::from_chars(p + space + 1, p + t.size(), r.hash, 16);
        if (count.ec == std::errc() && count.ptr == p + space && hash.ec == std::errc() && hash.ptr == p + t.size())
            records.push_back(r);
    }
    return records;
}

}  // namespace iplib::spool_lines
