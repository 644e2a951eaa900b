/*
 * Checks three rules behind the bells. The first is the ringing command built for a terminal, an
 * output and a number of seconds. The second is how a typed field value is cleaned when the field
 * is left. The third is the sort by time and the lookup of the next bell to ring. Each rule is
 * checked with a table of inputs and their expected results.
 */
#include "automation/bell_rules.h"

#include <gtest/gtest.h>

namespace iplib {
namespace {

TEST(BellRules, RingingCommandCarriesTheOutputCodeTheSecondsAndTheMarker) {
    struct Case {
        std::string terminal;
        std::int64_t output, seconds;
        std::optional<std::string> expected;
    };
    // The terminal loses leading zeros down to two digits (0012 gives 12, 0345 gives 345). Seconds
    // are padded to two digits (6 gives 06, 100 stays 100). An output outside 1 to 4 gives no
    // command at all.
    const Case cases[] = {
        {"0012", 2, 6, "12,\xDD" "06\x03><T2T06"},
        {"0001", 1, 100, "01,\xDC" "100\x03><T1T100"},
        {"0345", 3, 5, "345,\xDE" "05\x03><T3T05"},
        {"0007", 4, 0, "07,\xDF" "00\x03><T4T00"},
        {"0012", 0, 5, std::nullopt},
        {"0012", 5, 5, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bell_rules::ringingCommand(c.terminal, c.output, c.seconds), c.expected)
            << c.terminal << " " << c.output;
}

TEST(BellRules, EditFieldsAsTheyAreLeft) {
    using F = Bell::Field;
    struct Case {
        F field;
        std::string typed, expected;
    };
    // Times keep their digits, cut to six and filled with zeros on the right. Terminals are
    // zero-filled to four digits, and anything longer becomes 9999. An output of 23 gives 2, not
    // 4, so the whole number is not what gets clamped. A delay of 0 or empty becomes 05, and one
    // above 99 becomes 99.
    const Case cases[] = {
        {F::Time, "8", "800000"},        {F::Time, "12:34", "123400"}, {F::Time, "1234567", "123456"},
        {F::Time, "", ""},               {F::Time, "ab", ""},          {F::Terminal, "12", "0012"},
        {F::Terminal, "x", "0000"},      {F::Terminal, "123456", "9999"}, {F::Output, "7", "4"},
        {F::Output, "0", "1"},           {F::Output, "23", "2"},       {F::Output, "", "1"},
        {F::Delay, "0", "05"},           {F::Delay, "", "05"},         {F::Delay, "7", "07"},
        {F::Delay, "123", "99"},         {F::Reserved, "a/b", "a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bell_rules::editedValue(c.field, c.typed), c.expected) << static_cast<int>(c.field) << " " << c.typed;
}

TEST(BellRules, SortsByTimeAndFindsTheNextBell) {
    BellTable table = {{"120000", "", "0001", "1", "05"}, {"", "", "", "", ""}, {"080000", "", "0002", "1", "05"},
                       {"120000", "", "0003", "1", "05"}, {"083000", "", "0004", "1", "05"}};
    const auto moved = bell_rules::sortByTime(table);
    std::vector<std::string> terminals;
    for (const auto& b : table) terminals.push_back(b.terminal);
    // the blank row first, same times in their old order
    EXPECT_EQ(terminals, (std::vector<std::string>{"", "0002", "0004", "0001", "0003"}));
    // moved maps each old row to its new row: the first row, terminal 0001, went to row 3, and the
    // blank row went to row 0.
    EXPECT_EQ(moved, (std::vector<std::size_t>{3, 0, 1, 4, 2}));

    struct Case {
        std::int64_t now;
        std::optional<std::size_t> next;
    };
    // now is the time of day as the number HHMMSS. A bell at exactly now is still next, the blank
    // row 0 is never chosen, and past the last time there is no next bell.
    const Case cases[] = {{0, 1}, {80000, 1}, {80001, 2}, {83000, 2}, {120000, 3}, {120001, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(bell_rules::nextBell(table, c.now), c.next) << c.now;
}

}  // namespace
}  // namespace iplib
