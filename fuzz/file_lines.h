// Lines of a file's bytes as the library's file reader gives them: cut at LF, a CR
// before the LF dropped (a CR anywhere else stays), a last line without an end kept.
#pragma once

#include <string>
#include <vector>

namespace iplib::fuzzing {

inline std::vector<std::string> fileLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace iplib::fuzzing
