// What a running process holds, read from /proc: resident memory and open descriptors.
// For tests that show the program under test stays bounded while faults go on.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace iplib::test {

// Under AddressSanitizer a process keeps freed memory in quarantine and its shadow memory
// grows with it: bounds on resident memory are only checked in the normal build.
inline constexpr bool residentMemoryIsMeasurable =
#ifdef __SANITIZE_ADDRESS__
    false;
#else
    true;
#endif

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
inline long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
}

// The descriptors the process has open now; 0 when /proc cannot be read.
inline std::size_t openDescriptors(pid_t pid) {
    std::error_code ignored;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ignored), end;
         !ignored && it != end; it.increment(ignored))
        ++n;
    return n;
}

}  // namespace iplib::test
