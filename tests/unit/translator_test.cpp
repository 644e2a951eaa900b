/*
 * Unit tests for Translator, a search-and-replace table applied to command lines, driven through
 * an ExchangeHarness that supplies the registry, logs, files and clock. The table lives in two
 * parallel line files, search and replacement. load() reads them into pairs, and add() and
 * removeSelected() rewrite both together. translate() applies each pair in order to the running
 * line. A replacement starting with PAQ: builds a fake packet for the sink and leaves the line as
 * it is. The tests also cover the bounded last-commands recording and the depth limit on fake
 * packets that cause more translation.
 */
#include "exchange/translator.h"

#include "unit/exchange_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace iplib {
namespace {

using namespace iplib::testing;

// Collects each fake packet the translator builds as a (slot, packet) pair, so tests can inspect
// it.
struct TranslatorHarness : ExchangeHarness {
    Translator translator{registry, logs, files, clock};
    std::vector<std::pair<int, std::string>> packets;

    // Points the translator at the harness folder, so load and add read and write the table files
    // there.
    TranslatorHarness() {
        translator.setConfigFolder(root.path());
        translator.setFakePacketSink([this](int slot, const std::string& p) { packets.emplace_back(slot, p); });
    }
    // translate works in place on its argument, so the changed copy is returned.
    std::string translated(std::string line) {
        translator.translate(line);
        return line;
    }
    // Writes both table files directly, without add, so load can be tested on hand-made contents.
    void writeTable(const std::string& search, const std::string& replacement) {
        files.writeAtomic(root.path() + translation_table::SearchFile, search);
        files.writeAtomic(root.path() + translation_table::ReplacementFile, replacement);
    }
    // Counts error-log entries that contain the text, so a test can require a message to be logged
    // exactly once.
    std::size_t errorsHolding(const std::string& part) const {
        const auto& l = logs.errorList();
        return static_cast<std::size_t>(
            std::count_if(l.begin(), l.end(), [&](const std::string& e) { return text::contains(e, part); }));
    }
};

// Builds count CRLF-ended lines numbered from 0, e.g. ("S", 2) gives "S0\r\nS1\r\n".
std::string numbered(const char* prefix, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += prefix + std::to_string(i) + "\r\n";
    return lines;
}

// fromLines pairs the two lists by position and counts what it drops. The last two arguments are
// line counts the reader did not pass on, here 200 and 150. They give 150 pairs past the limit
// (the smaller count) and 50 lines without a partner (the difference).
TEST(TranslatorTable, ReadsPairsLineByLineWithinItsBounds) {
    using translation_table::fromLines;
    const std::string longText(translation_table::MaxTextBytes + 1, 'x');
    // partners only: the longer file's extra lines are counted, not taken
    auto r = fromLines({"A", "B", "C"}, {"1", "2"});
    EXPECT_EQ(r.pairs, (std::vector<TranslationPair>{{"A", "1"}, {"B", "2"}}));
    EXPECT_EQ(r.unmatchedLines, 1u);
    // a pair with a text too long is refused; the pairs after it keep their partners
    r = fromLines({"A", longText, "C"}, {"1", "2", "3"});
    EXPECT_EQ(r.pairs, (std::vector<TranslationPair>{{"A", "1"}, {"C", "3"}}));
    EXPECT_EQ(r.tooLongPairs, 1u);
    // lines past the limit, given whole or counted by the reader
    std::vector<std::string> many(1200, "S"), other(1200, "R");
    r = fromLines(many, other);
    EXPECT_EQ(r.pairs.size(), 1000u);
    EXPECT_EQ(r.pairsPastLimit, 200u);
    r = fromLines(std::vector<std::string>(1000, "S"), std::vector<std::string>(1000, "R"), 200, 150);
    EXPECT_EQ(r.pairsPastLimit, 150u);
    EXPECT_EQ(r.unmatchedLines, 50u);
}

// load keeps pairs 0 to 999 and logs the 200 it leaves out in one message. Removing a pair then
// rewrites both files from the loaded pairs only, so the 200 unloaded lines are gone from disk
// too.
TEST(TranslatorTable, LoadsTheFirstThousandPairsAndSavesOnlyThose) {
    TranslatorHarness h;
    h.writeTable(numbered("S", 1200), numbered("R", 1200));
    h.translator.load();
    ASSERT_EQ(h.translator.pairs().size(), 1000u);
    EXPECT_EQ(h.translator.pairs()[999], (TranslationPair{"S999", "R999"}));
    EXPECT_EQ(h.errorsHolding("200 PAIRS PAST THE 1000 FIRST NOT LOADED"), 1u);

    h.translator.selectPair(0);
    EXPECT_TRUE(h.translator.removeSelected());
    // Drops the first line, which is what removing pair 0 leaves of the first 1000 lines.
    auto withoutFirst = [](const std::string& lines) { return lines.substr(lines.find('\n') + 1); };
    EXPECT_EQ(h.readFile(h.root.path() + translation_table::SearchFile), withoutFirst(numbered("S", 1000)));
    EXPECT_EQ(h.readFile(h.root.path() + translation_table::ReplacementFile), withoutFirst(numbered("R", 1000)));
}

// The search file has five lines and the replacement file four, so E has no partner. The 1 MiB
// line is refused together with its partner 2. The bytes 0xFF, NUL and 0x7F still pair with 3, and
// D pairs with 4.
TEST(TranslatorTable, FilesOfDifferentLengthsBinaryBytesAndHugeLines) {
    TranslatorHarness h;
    const std::string huge(1 << 20, '\x01');
    const std::string binary("\xFF\0\x7F", 3);
    h.writeTable("A\r\n" + huge + "\r\n" + binary + "\r\nD\r\nE\r\n", "1\r\n2\r\n3\r\n4\r\n");
    h.translator.load();
    EXPECT_EQ(h.translator.pairs(), (std::vector<TranslationPair>{
                                        {"A", "1"}, {binary, "3"}, {"D", "4"}}));
    EXPECT_EQ(h.errorsHolding("1 LINES WITHOUT A PARTNER"), 1u);
    EXPECT_EQ(h.errorsHolding("1 PAIRS WITH A TEXT OVER"), 1u);

    // a missing replacement file: nothing is loaded, and the error log says so
    h.files.remove(h.root.path() + translation_table::ReplacementFile);
    // Loading again with the replacement file gone clears the pairs loaded before; they are not
    // kept.
    h.translator.load();
    EXPECT_FALSE(h.translator.holdsPairs());
    EXPECT_EQ(h.errorsHolding("TRANSLATOR TABLE NOT READ"), 1u);
}

// Each pair works on the result of the pairs before it: A→B then B→C turns A into C, while the
// reverse order stops at B. Both texts go through %n% decoding, and matching is case-sensitive.
// Replacing runs left to right without searching the new text again, so "AAA" with AA→B gives
// "BA".
TEST(TranslatorTranslate, PairsApplyInOrderOnTheRunningResult) {
    struct Case { std::vector<TranslationPair> pairs; std::string line, expected; };
    const Case cases[] = {
        {{{"A", "B"}, {"B", "C"}}, "0001,xAx", "0001,xCx"},
        {{{"B", "C"}, {"A", "B"}}, "0001,xAx", "0001,xBx"},
        {{{"%7%", "<bell>"}}, "0001,a\x07" "b", "0001,a<bell>b"},
        {{{"FF", "%12%"}}, "0001,FFxFF", "0001,\x0C" "x\x0C"},
        {{{"MENU", "X"}}, "0001,menu", "0001,menu"},
        {{{"AA", "B"}}, "0001,AAA", "0001,BA"},
    };
    for (const auto& c : cases) {
        // A fresh harness per case, so each case's table starts empty.
        TranslatorHarness h;
        for (const auto& p : c.pairs) ASSERT_TRUE(h.translator.add(p.search, p.replacement));
        EXPECT_EQ(h.translated(c.line), c.expected) << c.line;
    }
}

// Twenty A→AA pairs would double the A twenty times, to 2^20 = 1,048,576 bytes. The line must stay
// within 64 KiB instead, and one refusal must be logged.
TEST(TranslatorTranslate, AReplacementMayNotGrowALineWithoutEnd) {
    TranslatorHarness h;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(h.translator.add("A", "AA"));
    const std::string line = h.translated("0001,A");
    EXPECT_LE(line.size(), 64u * 1024);
    EXPECT_EQ(h.errorsHolding("REPLACEMENT REFUSED, THE LINE WOULD PASS"), 1u);
}

// Terminal 12 is found from the line's number whether it is written "0012" or "12". In
// PAQ:*12%51%45 the escape %51% decodes to byte 51, the digit 3, so the packet carries 12345. A
// PAQ pair leaves the line for the later MENU→CHANGED pair, and the activity log records both
// replacements.
TEST(TranslatorFakePacket, BuildsThePacketAndLeavesTheLine) {
    TranslatorHarness h;
    const int slot = h.addTerminal(12, true);
    h.logs.setAll(true);
    ASSERT_TRUE(h.translator.add("MENU", "PAQ:MS"));
    ASSERT_TRUE(h.translator.add("STAR", "PAQ:*12%51%45"));
    ASSERT_TRUE(h.translator.add("MENU", "CHANGED"));

    EXPECT_EQ(h.translated("0012,MENU"), "0012,CHANGED");
    EXPECT_EQ(h.translated("12,STAR"), "12,STAR");
    ASSERT_EQ(h.packets.size(), 2u);
    EXPECT_EQ(h.packets[0], std::make_pair(slot, "0012," + std::string(1, STX) + "9M" + "120926" + "100000" + "12" +
                                                   "01,S,FF" + ETX));
    EXPECT_EQ(h.packets[1].second, "0012," + std::string(1, STX) + "9*" + "120926" + "100000" + "12" +
                                       "01,12345,FF" + ETX);
    const std::string log = h.readFile(h.logs.activityPath());
    EXPECT_TRUE(text::contains(log, "REPLACE: [MENU] BY [PAQ:MS]"));
    EXPECT_TRUE(text::contains(log, "REPLACE: [MENU] BY [CHANGED]"));
}

// Without a terminal 0044, the PAQ pair logs an error that quotes the line as translated so far,
// and translation ends there. The later B→C pair is not applied, and no packet is made.
TEST(TranslatorFakePacket, WithoutATerminalTheTranslationStopsAtThatPair) {
    TranslatorHarness h;
    ASSERT_TRUE(h.translator.add("A", "B"));
    ASSERT_TRUE(h.translator.add("MENU", "PAQ:MS"));
    ASSERT_TRUE(h.translator.add("B", "C"));
    EXPECT_EQ(h.translated("0044,A MENU"), "0044,B MENU");
    EXPECT_TRUE(h.packets.empty());
    EXPECT_EQ(h.errorsHolding("FAKE PAQ NOT MADE, NO TERMINAL FOR THE LINE: 0044,B MENU"), 1u);
}

// A fake packet whose reaction dispatches a command that the translator turns into a fake
// packet again: the loop is broken, once, with an error-log line.
TEST(TranslatorFakePacket, ALoopThroughTheReactionsIsBroken) {
    TranslatorHarness h;
    h.addTerminal(12, true);
    // The dispatcher's translate hook runs the translator on each dispatched line. The sink
    // dispatches MENU again, so every fake packet starts another translation.
    h.dispatcher.setHooks({.translate = [&](std::string& l) { h.translator.translate(l); },
                           .addToLastCommands = {}, .toBridges = {}, .toMobileDevices = {}});
    int reactions = 0;
    h.translator.setFakePacketSink([&](int, const std::string&) {
        ++reactions;
        h.dispatcher.dispatch("0012,MENU");
    });
    ASSERT_TRUE(h.translator.add("MENU", "PAQ:MS"));
    h.dispatcher.dispatch("0012,MENU");
    // The sink runs MaxFakePacketDepth times before the limit stops building packets. The queue
    // holds one more line than that: the first dispatch plus one per reaction.
    EXPECT_EQ(reactions, Translator::MaxFakePacketDepth);
    EXPECT_EQ(h.errorsHolding("THE TRANSLATOR LOOPS THROUGH ITS OWN PACKETS"), 1u);
    EXPECT_EQ(h.queue(0).size(), static_cast<std::size_t>(Translator::MaxFakePacketDepth + 1))
        << "every command still goes out";
}

// Recording starts off. Once it is on, lines are stored in encodeEscapes form, and the lines whose
// text opens with byte 0xB1 or 0xBD are left out. One line plus 100 more gives 101 stored lines.
// The 102nd empties the list first and is then stored alone. Selecting a recorded line puts it in
// the edit fields as the search text.
TEST(TranslatorLastCommands, RecordsWhileOnInEscapedFormAndEmptiesBeforeThe102nd) {
    TranslatorHarness h;
    h.translator.addToLastCommands("0001,OFF");
    EXPECT_TRUE(h.translator.recordedLines().empty()) << "recording is off at start";

    h.translator.setRecording(true);
    h.translator.addToLastCommands("0001,A\x07" "B\xFF");
    h.translator.addToLastCommands("0001,\xB1" "123");
    h.translator.addToLastCommands("0001,\xBD" "456");
    EXPECT_EQ(h.translator.recordedLines(), std::vector<std::string>{"0001,A%7%B%255%"});

    for (int i = 1; i < 101; ++i) h.translator.addToLastCommands("0001," + std::to_string(i));
    EXPECT_EQ(h.translator.recordedLines().size(), 101u);
    h.translator.addToLastCommands("0001,NEXT");
    EXPECT_EQ(h.translator.recordedLines(), std::vector<std::string>{"0001,NEXT"});

    h.translator.selectRecordedLine(0);
    EXPECT_EQ(h.translator.editFields().search, "0001,NEXT");
    h.translator.clearRecorded();
    EXPECT_TRUE(h.translator.recordedLines().empty());
}

// add appends to both files with CRLF endings and keeps the texts as written, escapes not
// resolved. Empty texts and texts holding CR or LF are refused. removeSelected needs a prior
// selectPair and rewrites both files. A fresh Translator that loads the folder sees the same
// table.
TEST(TranslatorOperator, AddSelectAndRemoveKeepBothFilesInStep) {
    TranslatorHarness h;
    EXPECT_FALSE(h.translator.holdsPairs());
    ASSERT_TRUE(h.translator.add("ABC", "XYZ"));
    ASSERT_TRUE(h.translator.add("%7%", "PAQ:MS"));
    EXPECT_TRUE(h.translator.holdsPairs());
    EXPECT_EQ(h.readFile(h.root.path() + "SEARCH_AND_REPLACE_INPUT.CFG"), "ABC\r\n%7%\r\n");
    EXPECT_EQ(h.readFile(h.root.path() + "SEARCH_AND_REPLACE_OUTPUT.CFG"), "XYZ\r\nPAQ:MS\r\n");

    // texts a table file cannot hold are refused and named in the error log
    EXPECT_FALSE(h.translator.add("", "X"));
    EXPECT_FALSE(h.translator.add("A\r\nB", "X"));
    EXPECT_FALSE(h.translator.add("A", "X\nY"));
    EXPECT_EQ(h.errorsHolding("TRANSLATOR: PAIR NOT ADDED"), 3u);

    EXPECT_FALSE(h.translator.removeSelected()) << "nothing selected";
    h.translator.selectPair(1);
    EXPECT_EQ(h.translator.editFields().search, "%7%");
    EXPECT_EQ(h.translator.editFields().replacement, "PAQ:MS");
    EXPECT_TRUE(h.translator.removeSelected());
    EXPECT_EQ(h.readFile(h.root.path() + "SEARCH_AND_REPLACE_INPUT.CFG"), "ABC\r\n");
    EXPECT_EQ(h.readFile(h.root.path() + "SEARCH_AND_REPLACE_OUTPUT.CFG"), "XYZ\r\n");

    Translator reloaded{h.registry, h.logs, h.files, h.clock};
    reloaded.setConfigFolder(h.root.path());
    reloaded.load();
    EXPECT_EQ(reloaded.pairs(), (std::vector<TranslationPair>{{"ABC", "XYZ"}}));
}

}  // namespace
}  // namespace iplib
