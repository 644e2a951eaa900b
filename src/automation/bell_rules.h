// The rules of the bells schedule that need no state: the ringing command, the order of a
// day table and its next bell, and what the operator's edit fields make of a typed value.
#pragma once

#include "automation/bell_day_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace iplib::bell_rules {

inline constexpr std::int64_t LongestDelay = 99;

// The command line that rings output 1..4 of a terminal for a number of seconds: the
// terminal's number with at least two digits, ",", the output's code byte (220 to 223),
// the seconds with at least two digits, ETX, the output marker "><T<output>T" and the
// seconds again. Terminal 0012, output 2, 6 s: "12," 221 "06" ETX "><T2T06".
// Nothing for an output outside 1..4.
std::optional<std::string> ringingCommand(std::string_view terminal, std::int64_t output, std::int64_t seconds);

// A delay as it is rung: its numeric value, kept within 0..LongestDelay.
std::int64_t delaySeconds(std::string_view delay);

// A bell's time as a number HHMMSS; a bell with an empty time is no bell and never rings.
std::int64_t timeValue(const Bell& bell);
bool hasTime(const Bell& bell);

// The table in ascending order of time; bells of the same time keep their order. Returns
// where each row went: moved[old index] = new index.
std::vector<std::size_t> sortByTime(BellTable& table);

// The first bell at or after the time of day (HHMMSS) in a sorted table; none when every
// bell of the day has passed.
std::optional<std::size_t> nextBell(const BellTable& sorted, std::int64_t nowHhmmss);

// The operator's edit fields, as each field is left:
//  - time: digits only, at most six, padded on the right with "0" ("8" is 08:00:00);
//    left empty it stays empty;
//  - terminal: four digits;
//  - output: the first character, kept within 1..4;
//  - delay: two digits within 0..99, where 0 becomes 5.
// The reserved field is kept as typed.
std::string editedValue(Bell::Field field, std::string_view typed);

}  // namespace iplib::bell_rules
