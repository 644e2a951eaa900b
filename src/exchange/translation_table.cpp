/*
 * Turns the two table files' lines into pairs and counts of what was left out, and tells whether a
 * typed text can be kept in a file. The counts use the full lengths (the lines given plus those
 * past the cut), while the pairs come only from the lines given.
 */
#include "exchange/translation_table.h"

#include <algorithm>

namespace iplib::translation_table {

ReadResult fromLines(const std::vector<std::string>& searchLines, const std::vector<std::string>& replacementLines,
                     std::size_t searchLinesPast, std::size_t replacementLinesPast) {
    ReadResult result;
    const std::size_t searchTotal = searchLines.size() + searchLinesPast;
    const std::size_t replacementTotal = replacementLines.size() + replacementLinesPast;
    const std::size_t partnered = std::min(searchTotal, replacementTotal);
    // Example: 3 search lines and 5 replacement lines give 3 partnered lines and 2 unmatched ones.
    result.unmatchedLines = std::max(searchTotal, replacementTotal) - partnered;
    result.pairsPastLimit = partnered > MaxPairs ? partnered - MaxPairs : 0;

    const std::size_t taken = std::min({searchLines.size(), replacementLines.size(), MaxPairs});
    for (std::size_t i = 0; i < taken; ++i) {
        // A refused pair still uses its index, so the pairs after it keep their partners.
        if (searchLines[i].size() > MaxTextBytes || replacementLines[i].size() > MaxTextBytes) {
            ++result.tooLongPairs;
            continue;
        }
        result.pairs.push_back({searchLines[i], replacementLines[i]});
    }
    return result;
}

bool storable(const std::string& typed) {
    return typed.size() <= MaxTextBytes && typed.find_first_of("\r\n") == std::string::npos;
}

}  // namespace iplib::translation_table
