/*
 * Reads a bell day file's counts, then places each following line into the bell table by its
 * column-major position, bounding the bell count, value length and line count. Anything left out
 * is recorded as refused. The format function writes the same layout back, so a written table
 * reads back as the same bells.
 */
#include "automation/bell_day_file.h"

#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace iplib {
namespace bell_day_file {
namespace {

constexpr std::int64_t WrittenColumns = 6;
constexpr std::int64_t Fields = 5;

// Lines of a text, ended by LF or CR LF; a last line without an end counts, an end at the
// very end of the text starts no further line.
class LineReader {
public:
    explicit LineReader(std::string_view bytes) : rest_(bytes) {}
    bool next(std::string_view& line) {
        if (rest_.empty()) return false;
        const auto end = rest_.find('\n');
        line = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    }

private:
    std::string_view rest_;
};

std::string digitsAndSlashes(std::string_view value) {
    std::string kept;
    for (char c : value)
        if ((c >= '0' && c <= '9') || c == '/') kept += c;
    return kept;
}

}  // namespace

}  // namespace bell_day_file

// A Field outside the listed values also falls through to delay, so every path returns a member.
std::string& Bell::operator[](Field f) {
    switch (f) {
        case Field::Time: return time;
        case Field::Reserved: return reserved;
        case Field::Terminal: return terminal;
        case Field::Output: return output;
        case Field::Delay: break;
    }
    return delay;
}

namespace bell_day_file {

std::string fileName(int day) { return "CLOCHE." + std::to_string(day); }

Reading parse(std::string_view bytes) {
    Reading reading;
    LineReader lines(bytes);
    std::string_view line;
    // A missing count line reads as 0 and is raised to the minimum; for example, a file holding
    // only "3" gives 6 columns and 2 rows.
    const std::int64_t columns = std::max(WrittenColumns, lines.next(line) ? text::numericValue(line) : 0);
    const std::int64_t rows = std::max<std::int64_t>(2, lines.next(line) ? text::numericValue(line) : 0);
    // The product is capped instead of overflowing, so a huge count only means that every later
    // line is read.
    const std::int64_t values =
        columns > std::numeric_limits<std::int64_t>::max() / rows ? std::numeric_limits<std::int64_t>::max()
                                                                  : columns * rows;

    std::size_t cut = 0;
    std::size_t pastLastValue = 0;
    for (std::int64_t k = 0; lines.next(line); ++k) {
        // Lines past C x R are counted for the refused text, not stored.
        if (k >= values) {
            ++pastLastValue;
            continue;
        }
        // With R = 3, lines k = 0, 1, 2 of column 1 go to bells 1, 2, 2, so the repeated row-R
        // value overwrites bell 2's value with itself.
        const std::int64_t bellRow = std::min(k % rows + 1, rows - 1);
        // Rows past MaxBells are skipped without being counted as cut; the row-count message below
        // covers them.
        if (bellRow > static_cast<std::int64_t>(MaxBells)) continue;
        if (line.size() > MaxValueBytes) {
            line = line.substr(0, MaxValueBytes);
            ++cut;
        }
        // The table grows to the highest bell seen, and bells in between stay blank.
        if (reading.bells.size() < static_cast<std::size_t>(bellRow)) reading.bells.resize(bellRow);
        // Columns past 5 land on the delay field, so column 6 overwrites column 5 and the later
        // value wins.
        reading.bells[bellRow - 1][static_cast<Bell::Field>(std::min(k / rows + 1, Fields))] = std::string(line);
    }

    if (rows - 1 > static_cast<std::int64_t>(MaxBells))
        reading.refused.push_back("row count " + std::to_string(rows) + ": the bells past the " +
                                  std::to_string(MaxBells) + "th are not read");
    if (cut > 0)
        reading.refused.push_back(std::to_string(cut) + " values longer than " + std::to_string(MaxValueBytes) +
                                  " bytes cut");
    if (pastLastValue > 0)
        reading.refused.push_back(std::to_string(pastLastValue) + " lines after the last value not read");
    return reading;
}

std::string format(const BellTable& bells) {
    // An empty table is written as one blank bell, so R is 2.
    static const BellTable blankDay(1);
    const BellTable& written = bells.empty() ? blankDay : bells;
    const auto rows = static_cast<std::int64_t>(written.size()) + 1;
    std::string out = text::printedNumber(WrittenColumns) + "\r\n" + text::printedNumber(rows) + "\r\n";
    for (std::int64_t c = 1; c <= WrittenColumns; ++c)
        for (std::int64_t r = 1; r <= rows; ++r) {
            // For two bells R = 3: row 3 repeats bell 2, and column 6 repeats the delay through
            // min(6, 5).
            out += digitsAndSlashes(written[std::min(r, rows - 1) - 1][static_cast<Bell::Field>(std::min(c, Fields))]);
            out += "\r\n";
        }
    return out;
}

}  // namespace bell_day_file
}  // namespace iplib
