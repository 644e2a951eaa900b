// Feeds arbitrary bytes to the reading of the translator's two table files: the first
// byte says where the search file ends and the replacement file begins. The table read
// must hold only partnered lines within its bounds, and applying it to a command line must
// end, never a crash.
#include "core/text.h"
#include "exchange/translation_table.h"
#include "file_lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = bytes.size() * data[0] / 255;
    const auto search = iplib::fuzzing::fileLines(bytes.substr(0, split));
    const auto replacement = iplib::fuzzing::fileLines(bytes.substr(split));
    const auto read = iplib::translation_table::fromLines(search, replacement);
    if (read.pairs.size() > iplib::translation_table::MaxPairs) return 1;
    if (read.pairs.size() + read.tooLongPairs + read.pairsPastLimit + read.unmatchedLines !=
        std::max(search.size(), replacement.size()))
        return 1;

    std::string line = "0001,COMMAND";
    for (const auto& pair : read.pairs) {
        const std::string from = iplib::text::decodeEscapes(pair.search);
        if (from.empty()) continue;
        line = iplib::text::replaceAll(line, from, iplib::text::decodeEscapes(pair.replacement));
        if (line.size() > 64 * 1024) line.resize(64 * 1024);
    }
    return 0;
}
