/*
 * Holds the bell rules that need no state: it builds the ringing command line, sorts a day table
 * by its HHMMSS time while reporting where each row moved, finds the next bell in a sorted table,
 * and normalises what the operator types into each edit field. Bells sorts through sortByTime so
 * its selected row can follow its bell, and nextBell's early return relies on that ascending
 * order.
 */
#include "automation/bell_rules.h"

#include "core/control_bytes.h"
#include "core/terminal_registry.h"
#include "core/text.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace iplib::bell_rules {
namespace {

constexpr std::int64_t Outputs = 4;
constexpr unsigned char FirstOutputCode = 220;

std::string atLeastTwoDigits(std::int64_t value) {
    char buf[32];
    // "%02lld" pads but never cuts: 5 gives "05" and 123 gives "123".
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(value));
    return buf;
}

std::string digitsOnly(std::string_view typed) {
    std::string digits;
    for (char c : typed)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

}  // namespace

std::optional<std::string> ringingCommand(std::string_view terminal, std::int64_t output, std::int64_t seconds) {
    // Checked first so the code byte built below stays within FirstOutputCode..FirstOutputCode+3.
    if (output < 1 || output > Outputs) return std::nullopt;
    const std::string duration = atLeastTwoDigits(seconds);
    // The terminal text is read as a number and padded again, so "0012" becomes "12".
    std::string command = atLeastTwoDigits(text::numericValue(terminal)) + ",";
    command += static_cast<char>(FirstOutputCode + output - 1);
    command += duration;
    command += control_bytes::ETX;
    command += "><T" + std::to_string(output) + "T" + duration;
    return command;
}

std::int64_t delaySeconds(std::string_view delay) { return std::clamp<std::int64_t>(text::numericValue(delay), 0, LongestDelay); }

std::int64_t timeValue(const Bell& bell) { return text::numericValue(bell.time); }
bool hasTime(const Bell& bell) { return !text::trim(bell.time).empty(); }

std::vector<std::size_t> sortByTime(BellTable& table) {
    std::vector<std::size_t> order(table.size());
    std::iota(order.begin(), order.end(), 0);
    // Only indices are sorted, and stable_sort keeps rows of equal time in their table order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return timeValue(table[a]) < timeValue(table[b]); });
    BellTable sorted;
    sorted.reserve(table.size());
    // moved maps old index to new: times 090000, 080000, 080000 give order 1,2,0 and moved
    // {2,0,1}.
    std::vector<std::size_t> moved(table.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(table[order[i]]));
        moved[order[i]] = i;
    }
    table = std::move(sorted);
    return moved;
}

std::optional<std::size_t> nextBell(const BellTable& sorted, std::int64_t nowHhmmss) {
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (hasTime(sorted[i]) && timeValue(sorted[i]) >= nowHhmmss) return i;
    return std::nullopt;
}

std::string editedValue(Bell::Field field, std::string_view typed) {
    switch (field) {
        case Bell::Field::Time: {
            // Extra digits are cut before padding: "8" gives "800000", "1230" gives "123000",
            // "12345678" gives "123456"; no digits leaves the time empty.
            std::string digits = digitsOnly(typed).substr(0, 6);
            if (!digits.empty()) digits.resize(6, '0');
            return digits;
        }
        case Bell::Field::Terminal:
            return text::fourDigits(std::clamp<std::int64_t>(text::numericValue(typed), 0, MaxTerminalNumber));
        case Bell::Field::Output:
            // Only the first character is read, then clamped: "2" stays 2, "9" becomes 4.
            return std::to_string(std::clamp<std::int64_t>(text::numericValue(typed.substr(0, 1)), 1, Outputs));
        case Bell::Field::Delay: {
            const std::int64_t seconds = delaySeconds(typed);
            // delaySeconds already keeps 0..99; a value read as 0 is stored as "05".
            return atLeastTwoDigits(seconds == 0 ? 5 : seconds);
        }
        case Bell::Field::Reserved: break;
    }
    // The reserved field leaves the switch and is returned exactly as typed.
    return std::string(typed);
}

}  // namespace iplib::bell_rules
