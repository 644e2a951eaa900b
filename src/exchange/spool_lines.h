// The line formats of the packet spool's two files, as pure functions (the spool reads
// them back after a restart, so they are parsed like any outside input: a line that does
// not parse is never a crash and never loses a packet).
//
// PAQ_SPOOL.TXT, one waiting packet a line (the line ends are not part of these texts):
//   - a line for the packet file is the packet line as it is; when it begins with the
//     route mark (byte 1) it gets one more mark in front;
//   - a line for a file of its own is the mark, the length of the path in decimal, ":",
//     the path, then the line.
//   A marked line that does not parse is taken as a packet-file line as it stands.
// PAQ_SPOOL_SENT.TXT, one record a line: "count hash", the hash in lower-case hexadecimal:
// the first `count` lines of the spool file are written, and `hash` is mixLine over them
// from HashStart. Lines that are not a record (torn by a crash) are left out.
#pragma once

#include "exchange/link_files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace iplib::spool_lines {

inline constexpr std::uint64_t HashStart = 1469598103934665603ull;
inline constexpr char RouteMark = '\x01';

// FNV-1a of one more line (followed by LF, which no spooled line holds).
std::uint64_t mixLine(std::uint64_t hash, const std::string& line);

std::string spoolLine(const PacketRoute& route, const std::string& line);
// The route of a spool line; `line` gets the line to write.
PacketRoute routeOf(const std::string& spooled, std::string& line);

struct SentRecord {
    std::size_t count = 0;
    std::uint64_t hash = 0;
    friend bool operator==(const SentRecord&, const SentRecord&) = default;
};
// The record with its CR LF.
std::string sentRecord(const SentRecord& record);
// The records of the sent file's lines, oldest first.
std::vector<SentRecord> parseSentRecords(const std::vector<std::string>& lines);

}  // namespace iplib::spool_lines
