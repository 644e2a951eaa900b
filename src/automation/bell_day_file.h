// The day files of the bells schedule: "CLOCHE.1" (Sunday) to "CLOCHE.7" (Saturday) in the
// configuration folder. One file holds the bells of one day of the week.
//
// Layout, lines ended by CR LF (LF alone is read too):
//   1   the column count C, written " 6 " (a count below 6 reads as 6);
//   2   the row count R, the number of bells plus one (a count below 2 reads as 2);
//   3.. C x R values, one a line, column after column, and within a column row after row.
// The value at column c, row r belongs to bell min(r, R - 1), field min(c, 5). The writer
// therefore repeats each column's last value once more at row R and writes column 6 as a
// copy of column 5; a reader lets the later value win, which gives back the same bell.
// An empty day is written as one blank bell (R = 2), since no shorter form reads back.
//
// Bell fields: 1 time HHMMSS, 2 reserved (what the file holds; empty for bells the operator
// enters), 3 terminal (four digits), 4 bell output 1 to 4, 5 ringing delay in seconds (two
// digits). Values are written with every byte but the digits and "/" removed.
//
// The files are written by hand and by other programs, so reading is bounded: at most
// MaxBells bells, values cut at MaxValueBytes; what is not taken is described in
// Reading::refused for the caller's error log. The caller bounds the file size itself.
#pragma once

#include "core/limits.h"
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace iplib {

struct Bell {
    // The columns of a day table, in file order.
    enum class Field { Time = 1, Reserved, Terminal, Output, Delay };

    std::string time;
    std::string reserved;
    std::string terminal;
    std::string output;  // the bell output, 1 to 4
    std::string delay;

    std::string& operator[](Field f);
    const std::string& operator[](Field f) const { return const_cast<Bell&>(*this)[f]; }
    friend bool operator==(const Bell&, const Bell&) = default;
};

using BellTable = std::vector<Bell>;

namespace bell_day_file {

inline constexpr int FirstDay = 1;  // Sunday
inline constexpr int LastDay = 7;   // Saturday
inline constexpr std::size_t MaxBells = limits::BellsPerDay;
inline constexpr std::size_t MaxValueBytes = limits::BellValueBytes;
// A day of MaxBells bells with long reserved values stays well below this.
inline constexpr std::size_t MaxFileBytes = limits::BellFileBytes;

// "CLOCHE.1" .. "CLOCHE.7".
std::string fileName(int day);

struct Reading {
    BellTable bells;
    // One text per kind of thing that was not taken, for the error log.
    std::vector<std::string> refused;
};

// The bells of a day file's bytes. Never more than MaxBells bells, whatever the counts say.
Reading parse(std::string_view bytes);

// The bytes of the day file of a table, lines ended by CR LF.
std::string format(const BellTable& bells);

}  // namespace bell_day_file
}  // namespace iplib
