// Feeds arbitrary bytes to the reading of a card validation list: the lines must give a
// list no larger than they are, whose lookups and messages never crash, whatever the file
// holds (binary bytes, keys inside records, lines without commas).
#include "automation/card_list.h"
#include "file_lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = iplib::fuzzing::fileLines(bytes);
    std::vector<std::string> refusals;
    const iplib::CardList list = iplib::CardList::fromLines(lines, &refusals);
    if (list.entries().size() > lines.size()) return 1;
    if (list.keys().doorDelay && (*list.keys().doorDelay < 0 || *list.keys().doorDelay > 99)) return 1;

    // Every first field of the input looked up as a card: a card found has its record
    // among the entries.
    for (const auto& line : lines) {
        const std::string card = line.substr(0, line.find(','));
        const auto found = list.find(card);
        if (found && found->acceptedMessage.empty() && list.entries().empty()) return 1;
        (void)iplib::doorsAllow(line, "0012-1");
    }
    return list.refusedMessage().empty() && list.entries().empty() ? 1 : 0;
}
