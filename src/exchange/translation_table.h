// The command translator's table as it is kept on disk: two files in the configuration
// folder, SEARCH_AND_REPLACE_INPUT.CFG (search texts) and SEARCH_AND_REPLACE_OUTPUT.CFG
// (replacement texts), one text a line, line n of one belonging to line n of the other.
// Texts are kept as the operator typed them ("%7%" stands for byte 7).
//
// Reading is a pure function of the two files' lines, so that any bytes a site puts in
// them give a clear table: pairs are taken while both files have a line, at most MaxPairs
// of them; a text longer than MaxTextBytes makes its pair refused (the pairs after it keep
// their places). Everything left out is counted, for the error log.
#pragma once

#include "core/limits.h"
#include <cstddef>
#include <string>
#include <vector>

namespace iplib {

struct TranslationPair {
    std::string search;       // as typed
    std::string replacement;  // as typed

    friend bool operator==(const TranslationPair&, const TranslationPair&) = default;
};

namespace translation_table {

inline constexpr const char* SearchFile = "SEARCH_AND_REPLACE_INPUT.CFG";
inline constexpr const char* ReplacementFile = "SEARCH_AND_REPLACE_OUTPUT.CFG";
inline constexpr std::size_t MaxPairs = limits::TranslatorPairs;
inline constexpr std::size_t MaxTextBytes = limits::TranslatorTextBytes;
// Neither file may be larger than this: MaxPairs lines of MaxTextBytes, with line ends.
inline constexpr std::size_t MaxFileBytes = MaxPairs * (MaxTextBytes + 2);

struct ReadResult {
    std::vector<TranslationPair> pairs;
    std::size_t pairsPastLimit = 0;    // lines of both files after the first MaxPairs
    std::size_t unmatchedLines = 0;    // lines of the longer file that have no partner
    std::size_t tooLongPairs = 0;      // pairs refused for a text longer than MaxTextBytes
};

// The table from the lines of the two files (line ends already removed). A file that has
// more than MaxPairs lines may be given cut after MaxPairs + 1 lines, with the lines past
// the limit counted in `searchLinesPast` / `replacementLinesPast`.
ReadResult fromLines(const std::vector<std::string>& searchLines, const std::vector<std::string>& replacementLines,
                     std::size_t searchLinesPast = 0, std::size_t replacementLinesPast = 0);

// Whether a typed text can be kept in a table file: no line-end byte, not too long.
bool storable(const std::string& typed);

}  // namespace translation_table
}  // namespace iplib
