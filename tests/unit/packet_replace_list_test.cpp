/*
 * Tests the search-and-replace pairs applied to packet lines and the PacketReplaceList that loads
 * them from SEARCH_REPLACE_PAQ.TXT. PacketReplacePairs::fromLines trims and upper-cases each pair,
 * skips comments and blank lines, and refuses lines without a comma. apply rewrites the third
 * comma field of a line with the first pair whose key matches, pads the result to the old width,
 * and returns a log line only when something changed. ReplaceHarness reads the list through a
 * FaultyFileSystem so reads can be intercepted, gives each file version a distinct time, and
 * advances the clock before each tick.
 */
#include "automation/packet_replace_list.h"

#include "support/faulty_file_system.h"
#include "unit/exchange_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace iplib {
namespace {

using namespace iplib::testing;

// A packet line of terminal 0012 with these values after the prompt number.
std::string packet(const std::string& values) {
    // The value under test is the third comma field of this line, right after the prompt number.
    return "0012," + std::string(1, STX) + "9M" "092612" "143000" "12" "01," + values + ",XY" + ETX;
}

TEST(PacketReplacePairs, RewritesTheFirstValueToTheSameWidthWithTheFirstMatchingPair) {
    std::vector<std::string> refusals;
    const auto pairs = PacketReplacePairs::fromLines(
        {"  4711,9 ", "' 1,COMMENT", "", "abc1,9", "ABC1,SECOND", "lonely", "  ,EMPTY", "7, 12345678,ignored",
         std::string("nul\0,x", 6)},
        &refusals);
    // Values are upper-cased too; "  ,EMPTY" keeps an empty key, text after a second comma stays
    // in the value, a NUL byte is kept, and both ABC1 pairs are kept, the first to match.
    EXPECT_EQ(pairs.kept(), (std::vector<std::string>{"4711,9", "ABC1,9", "ABC1,SECOND", ",EMPTY",
                                                      "7, 12345678,IGNORED", std::string("NUL\0,X", 6)}));
    EXPECT_EQ(refusals.size(), 1u) << "the line without a comma";

    struct Case { std::string in; std::string out; };
    // "  4711" is six wide, so "9" is padded to six; "7" is one wide and the longer " 12345678" is
    // written whole, without the third field of its pair.
    const Case cases[] = {
        {packet("  4711,1"), packet("9     ,1")},
        {packet("  abc1 ,1"), packet("9      ,1")},     // both sides upper-cased
        {packet("7,1"), packet(" 12345678,1")},           // longer: written whole
        {packet("   ,1"), packet("EMPTY,1")},             // a blank value is the empty key
        {packet("4712,1"), packet("4712,1")},
        {"0012,NO THIRD FIELD", "0012,NO THIRD FIELD"},
        {"", ""},
        {"0012,A,4711", "0012,A,9   "},                   // the value runs to the end of the line
    };
    for (const auto& c : cases) {
        std::string line = c.in;
        const auto logged = pairs.apply(line);
        EXPECT_EQ(line, c.out) << c.in;
        // A log line comes back exactly when the line changed.
        EXPECT_EQ(logged.has_value(), c.in != c.out) << c.in;
    }
    std::string line = packet("  4711,1");
    EXPECT_EQ(pairs.apply(line), "0012 REPLACE PAQ [4711] BY [9     ] PAQ:" + packet("9     ,1"));
}

struct ReplaceHarness : ExchangeHarness {
    FaultyFileSystem faulty;
    PacketReplaceList list{faulty, clock, logs};
    int version = 0;

    ReplaceHarness() {
        root.makeFolder("VESKAL.CFG/TCP_LIB_IP");
        list.setConfigFolder(root.path() + "VESKAL.CFG/TCP_LIB_IP/");
    }
    void writeList(const std::vector<std::string>& lines) {
        const std::string path = root.write("VESKAL.CFG/TCP_LIB_IP/SEARCH_REPLACE_PAQ.TXT", joinCrLf(lines));
        // Each version's time is an hour back plus one more second per write, so every write shows
        // as a change whatever the test clock says.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1) + std::chrono::seconds(++version));
    }
    std::string applied(const std::string& value) {
        std::string line = packet(value + ",1");
        list.apply(line);
        // Returns the third comma field after the replacement.
        return text::getField(line, ",", 3);
    }
    void passSeconds(int seconds) {
        clock.advanceSeconds(seconds);
        list.tick();
    }
};

TEST(PacketReplaceList, ReloadsEveryFifteenSecondsOnChangesAndKeepsTheLastListWhenTheFileGoes) {
    ReplaceHarness h;
    h.writeList({"1,A"});
    h.list.load();
    h.list.tick();
    EXPECT_EQ(h.applied("1"), "A");
    // The hint shows the time of the last synchronisation by the test clock.
    EXPECT_EQ(h.list.synchronizeHint(), "10:00:00 09-12-2026");
    EXPECT_EQ(h.list.shownPath(), h.list.path());

    h.writeList({"1,B"});
    // At 14 seconds the old list stays in use; at the 15th second the change is loaded.
    h.passSeconds(14);
    EXPECT_EQ(h.applied("1"), "A");
    h.passSeconds(1);
    EXPECT_EQ(h.applied("1"), "B");

    h.faulty.remove(h.list.path());
    h.passSeconds(15);
    // Once the file is gone, reloading stops and the last list stays in use even after the file
    // comes back.
    EXPECT_FALSE(h.list.reloading());
    EXPECT_EQ(h.applied("1"), "B") << "the last list stays in use";
    h.writeList({"1,C"});
    h.passSeconds(60);
    EXPECT_EQ(h.applied("1"), "B") << "no more reloads";
    h.list.synchronizeNow();
    EXPECT_TRUE(h.list.reloading());
    EXPECT_EQ(h.applied("1"), "C");
    // The time is 90 seconds after the start: 14 plus 1 plus 15 plus 60.
    EXPECT_EQ(h.list.synchronizeHint(), "10:01:30 09-12-2026");
}

TEST(PacketReplaceList, AVersionChangedWhileReadIsNotTakenAndIsReadAgainSoon) {
    ReplaceHarness h;
    h.writeList({"1,A"});
    h.list.load();
    h.list.tick();
    int rewrites = 0;
    // The first read after this point rewrites the file while it is read, so version B is not
    // taken and A stays in use.
    h.faulty.beforeReads("SEARCH_REPLACE", [&] {
        if (rewrites++ == 0) h.writeList({"1,C"});
    });
    h.writeList({"1,B"});
    h.passSeconds(15);
    EXPECT_EQ(h.applied("1"), "A");
    h.passSeconds(1);
    // One second later the list is read again and gets C.
    EXPECT_EQ(h.applied("1"), "C");
}

TEST(PacketReplaceList, TheActivityLogShowsEachReplacement) {
    ReplaceHarness h;
    h.logs.setAll(true);
    h.writeList({"4711,9"});
    h.list.load();
    std::string line = packet("  4711,1");
    h.list.apply(line);
    const std::string log = h.readFile(h.logs.activityPath());
    // In the logged packet the STX byte appears as %2%.
    EXPECT_NE(log.find("0012 REPLACE PAQ [4711] BY [9     ] PAQ:0012,%2%9M"), std::string::npos) << log;
}

}  // namespace
}  // namespace iplib
