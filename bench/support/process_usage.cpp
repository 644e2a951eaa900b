/*
 * Reads one process's resource use from Linux /proc: processor seconds from stat, KiB fields from
 * status, and the open descriptors from the fd folder. Each returns empty when its file or field
 * cannot be read. ProcessorShare takes a processor reading and a steady-clock time when it is
 * built, and divides later differences in processor time by the wall time since then.
 */
#include "support/process_usage.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace bench {

std::optional<double> processorSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    // The command name may hold spaces and parentheses; the fields after it are plain.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string skip;
    // After the name: state(3) ppid pgrp session tty tpgid flags minflt cminflt majflt
    // cmajflt utime(14) stime(15).
    for (int field = 3; field <= 13; ++field) fields >> skip;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return std::nullopt;
    // Both counts are in clock ticks: for example 250 + 50 ticks at 100 ticks a second gives 3.0
    // s.
    return static_cast<double>(user + system) / static_cast<double>(ticks);
}

std::optional<long> statusKiB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = field + ":";
    while (std::getline(in, line)) {
        // A match at position 0 is a prefix test, so "VmRSS:" only matches the start of a line.
        // The first matching line decides, and a value that is not a number gives empty instead of
        // searching on.
        if (line.rfind(key, 0) != 0) continue;
        std::istringstream value(line.substr(key.size()));
        long kib = 0;
        if (value >> kib) return kib;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<long> openDescriptors(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error);
    if (error) return std::nullopt;
    long count = 0;
    // increment(error) is the non-throwing form, so a folder that vanishes while it is being
    // counted gives empty and throws nothing.
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return std::nullopt;
        ++count;
    }
    return count;
}

ProcessorShare::ProcessorShare(pid_t pid)
    : pid_(pid), startCpu_(processorSeconds(pid)), startWall_(std::chrono::steady_clock::now()) {}

std::optional<double> ProcessorShare::processorSecondsSoFar() const {
    const auto now = processorSeconds(pid_);
    if (!now || !startCpu_) return std::nullopt;
    // This is empty when either the start reading or the current reading failed.
    return *now - *startCpu_;
}

std::optional<double> ProcessorShare::percentOfOneCore() const {
    const auto used = processorSecondsSoFar();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall_).count();
    if (!used || wall <= 0) return std::nullopt;
    // For example, 1.5 s of processor time over 3 s of wall time gives 50. Several busy threads
    // can push this above 100.
    return 100.0 * *used / wall;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace bench
