// The records of simulated terminals that punch steadily (cards "C" + sequence, see
// SimulatedTerminal::startPunching), followed through the library to the customer's side:
// what the customer's software read from FILE_PAQ.OK, what the packet files and the spool
// still hold. Checked against what each terminal was told: every record it saw ACKed must
// be somewhere, none may be read twice, and no line may be cut short.
#pragma once

#include "terminal_sim/simulator.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace iplib::test {

class PunchLedger {
public:
    struct Findings {
        std::size_t acked = 0;      // records the terminals saw ACKed
        std::size_t missing = 0;    // of those, found nowhere
        std::size_t doubled = 0;    // extra readings of a record by the customer's side
        std::size_t partial = 0;    // lines that are no whole packet line, files cut mid-line
        std::string firstMissing;   // "0003 record 17", for the failure message
        std::string missingList;    // every missing record, "0003:17 0004:2 ..."
        // Records delivered whose terminal saw no ACK. The terminal matches ACKs to its
        // frames in order, so a frame the library drops unacknowledged (as the protocol
        // drops one that arrives with a handshake answer) shifts the ACKs of the frames
        // after it: the dropped one looks acknowledged, the link's last one not.
        std::size_t deliveredNotAcked = 0;
        std::string deliveredNotAckedList;
    };

    // Lines the customer's software read (or that wait in FILE_PAQ.OK / FILE_PAQ.TMP for it).
    void addDelivered(const std::vector<std::string>& lines) { count(lines, delivered_); }
    // The content of a packet file left behind.
    void addDeliveredFile(const std::string& content) {
        noteCut(content);
        count(split(content), delivered_);
    }
    // The content of PAQ_SPOOL.TXT: kept, not delivered yet (its first lines may be
    // delivered already, so it counts against "missing" only).
    void addSpoolFile(const std::string& content) {
        noteCut(content);
        count(split(content), spooled_);
    }

    // What the packet files and the spool of a link folder still hold, once the program
    // has ended.
    void addLeftIn(const std::string& linkFolder) {
        addDeliveredFile(contentOf(linkFolder + "FILE_PAQ.OK"));
        addDeliveredFile(contentOf(linkFolder + "FILE_PAQ.TMP"));
        addSpoolFile(contentOf(linkFolder + "PAQ_SPOOL.TXT"));
    }

    // The terminals with the numbers the library knows them by.
    Findings check(const std::vector<std::pair<std::string, const terminal_sim::SimulatedTerminal*>>& terminals) const {
        Findings findings;
        findings.partial = partial_;
        for (const auto& [key, times] : delivered_)
            if (times > 1) findings.doubled += static_cast<std::size_t>(times - 1);
        for (const auto& [number, terminal] : terminals)
            for (const auto& [sequence, timing] : terminal->frameTimings()) {
                if (!timing.ackedAt) {
                    if (delivered_.count({number, sequence})) {
                        ++findings.deliveredNotAcked;
                        findings.deliveredNotAckedList += number + ":" + std::to_string(sequence) + " ";
                    }
                    continue;
                }
                ++findings.acked;
                const Key key{number, sequence};
                if (delivered_.count(key) || spooled_.count(key)) continue;
                if (findings.missing++ == 0) findings.firstMissing = number + " record " + std::to_string(sequence);
                findings.missingList += number + ":" + std::to_string(sequence) + " ";
            }
        return findings;
    }

private:
    using Key = std::pair<std::string, std::uint64_t>;  // terminal number, punch sequence

    // "NNNN," STX ... "," sequence, two checksum characters, ETX.
    static std::optional<Key> keyOf(const std::string& line) {
        if (line.size() < 12 || line[4] != ',' || line[5] != '\x02' || line.back() != '\x03') return std::nullopt;
        const std::size_t comma = line.rfind(',');
        const std::size_t end = line.size() - 3;
        if (comma < 5 || comma + 1 >= end) return std::nullopt;
        std::uint64_t sequence = 0;
        for (std::size_t i = comma + 1; i < end; ++i) {
            if (line[i] < '0' || line[i] > '9') return std::nullopt;
            sequence = sequence * 10 + static_cast<std::uint64_t>(line[i] - '0');
        }
        return Key{line.substr(0, 4), sequence};
    }

    static std::string contentOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static std::vector<std::string> split(const std::string& content) {
        std::vector<std::string> lines;
        std::size_t from = 0;
        while (from < content.size()) {
            std::size_t end = content.find("\r\n", from);
            if (end == std::string::npos) end = content.size();
            if (end > from) lines.push_back(content.substr(from, end - from));
            from = end + 2;
        }
        return lines;
    }

    void noteCut(const std::string& content) {
        if (!content.empty() && !content.ends_with("\r\n")) ++partial_;
    }

    void count(const std::vector<std::string>& lines, std::map<Key, int>& into) {
        for (const auto& line : lines) {
            if (const auto key = keyOf(line)) ++into[*key];
            else ++partial_;
        }
    }

    std::map<Key, int> delivered_;
    std::map<Key, int> spooled_;
    std::size_t partial_ = 0;
};

}  // namespace iplib::test
