/*
 * Checks the day-file reader and writer. parse turns the bytes into a table of bells plus a list
 * of refusal messages, and format writes a table in the layout parse reads. That layout is a
 * column count, then a row count, then the values column by column, one per line. The cases trace
 * how the counts, an extra sixth column, the last row, line ends and the size bounds are read, and
 * check that format's output reads back.
 */
#include "automation/bell_day_file.h"

#include <gtest/gtest.h>

namespace iplib {
namespace {

using bell_day_file::format;
using bell_day_file::parse;

// The lines of a file, each ended by CR LF.
std::string file(std::initializer_list<std::string> lines) {
    // CR LF follows every line, the last one included, which is what format writes; the writer
    // test compares its output with this byte for byte.
    std::string bytes;
    for (const auto& l : lines) bytes += l + "\r\n";
    return bytes;
}

TEST(BellDayFile, ReadsTheColumnByColumnLayout) {
    struct Case {
        const char* name;
        std::string bytes;
        BellTable expected;
    };
    // In the first case 3 rows give 2 bells. Row 3 belongs to the last bell again, so the times
    // 080000, 120000, 120000 read as 080000 then 120000. The sixth column sets the delay, here
    // equal to the fifth.
    const Case cases[] = {
        {"as written: the last row repeated, column 6 a copy of 5",
         file({" 6 ", " 3 ", "080000", "120000", "120000", "", "", "", "0012", "0013", "0013", "2", "1", "1", "05",
               "10", "10", "05", "10", "10"}),
         {{"080000", "", "0012", "2", "05"}, {"120000", "", "0013", "1", "10"}}},
        {"a column count of 5 reads the sixth column, which wins",
         file({"5", "2", "080000", "080000", "", "", "0001", "0001", "3", "3", "05", "05", "07", "07"}),
         {{"080000", "", "0001", "3", "07"}}},
        {"a column count of 0 reads as 6",
         file({"0", "2", "080000", "080000", "", "", "0001", "0001", "3", "3", "05", "05", "07", "07"}),
         {{"080000", "", "0001", "3", "07"}}},
        {"the value at row R is the last bell's and wins",
         file({"6", "2", "080000", "090000"}), {{"090000", "", "", "", ""}}},
        {"a row count below 2 reads as 2", file({"6", "1", "080000", "090000", "", "7/8"}),
         {{"090000", "7/8", "", "", ""}}},
        {"LF alone and no end on the last line", " 6 \n 2 \n075500\n075500\n\n\n0001", {{"075500", "", "0001", "", ""}}},
        {"bytes other than digits are read as they are", file({"6", "2", std::string("08\x00\xff", 4)}),
         {{std::string("08\x00\xff", 4), "", "", "", ""}}},
        {"an empty file is a day without bells", "", {}},
    };
    for (const auto& c : cases) {
        // No case here may produce a refusal; only the bounds test expects messages.
        const auto reading = parse(c.bytes);
        EXPECT_EQ(reading.bells, c.expected) << c.name;
        EXPECT_TRUE(reading.refused.empty()) << c.name;
    }
}

TEST(BellDayFile, BoundsWhatItReadsAndSaysWhat) {
    // A row count of two million over three values: three bells, the count reported.
    auto reading = parse(file({" 6 ", " 2000000 ", "080000", "090000", "100000"}));
    ASSERT_EQ(reading.bells.size(), 3u);
    EXPECT_EQ(reading.bells[2].time, "100000");
    ASSERT_EQ(reading.refused.size(), 1u);
    EXPECT_NE(reading.refused[0].find("row count 2000000"), std::string::npos);

    // More bells than a day holds: the first ones are kept.
    std::string many = file({"6", std::to_string(bell_day_file::MaxBells + 501)});
    // The rows hold 0, 1, 2 and so on as times, so the last kept time tells how many bells were
    // kept: MaxBells - 1 means the first MaxBells.
    for (std::size_t i = 0; i < bell_day_file::MaxBells + 501; ++i) many += std::to_string(i) + "\r\n";
    reading = parse(many);
    ASSERT_EQ(reading.bells.size(), bell_day_file::MaxBells);
    EXPECT_EQ(reading.bells.back().time, std::to_string(bell_day_file::MaxBells - 1));

    // A one-megabyte line is cut; lines past the last value are counted, not kept.
    reading = parse(file({"6", "2", "", std::string(1 << 20, '7'), "", "", "", "", "", "", "", "", "", "", "x", "y"}));
    ASSERT_EQ(reading.bells.size(), 1u);
    EXPECT_EQ(reading.bells[0].time, std::string(bell_day_file::MaxValueBytes, '7'));
    ASSERT_EQ(reading.refused.size(), 2u);
    // Refusals come in this order: cut values first, then lines past the end.
    EXPECT_NE(reading.refused[0].find("1 values longer than 256 bytes cut"), std::string::npos);
    EXPECT_NE(reading.refused[1].find("2 lines after the last value"), std::string::npos);
}

TEST(BellDayFile, WritesDigitsAndSlashesInTheLayoutItReads) {
    // format keeps only digits in the time (08:00:00 becomes 080000) and only digits and slashes
    // in the reserved column (a1/2 becomes 1/2). It pads the counts with spaces and writes bells
    // plus one rows, repeating the last bell and copying column 5 into column 6.
    const BellTable table = {{"08:00:00", "a1/2", "0012", "2", "05"}, {"120000", "", "0013", "1", "10"}};
    EXPECT_EQ(format(table), file({" 6 ", " 3 ", "080000", "120000", "120000", "1/2", "", "", "0012", "0013", "0013",
                                   "2", "1", "1", "05", "10", "10", "05", "10", "10"}));
    // Reading the written bytes back gives the cleaned values, not the table that was passed in.
    EXPECT_EQ(parse(format(table)).bells,
              (BellTable{{"080000", "1/2", "0012", "2", "05"}, {"120000", "", "0013", "1", "10"}}));
    // An empty day is one blank bell, the shortest form that reads back.
    EXPECT_EQ(format({}), file({" 6 ", " 2 ", "", "", "", "", "", "", "", "", "", "", "", ""}));
    // The result is a blank bell, not an empty table, because two rows read as one bell.
    EXPECT_EQ(parse(format({})).bells, BellTable(1));
}

}  // namespace
}  // namespace iplib
