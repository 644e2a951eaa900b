// The lines of a fuzzer's input, cut at every LF as the library's file reader cuts them
// (a CR before the LF stays, so that both line ends are exercised).
#pragma once

#include <string>
#include <vector>

namespace fuzzing {

inline std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= bytes.size();) {
        const auto end = bytes.find('\n', start);
        lines.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace fuzzing
