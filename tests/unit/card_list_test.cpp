/*
 * Exercises CardList, built from the lines of a card validation file by CardList::fromLines. Each
 * line is sorted into card records, the idle prompt, key settings or messages, and refused lines
 * are reported through an optional vector. The tests check which lines stay in entries() and how
 * key lines set keys(). They also check which accepted message each record found by find()
 * carries, and how the free function doorsAllow matches a record's doors field against one door
 * key.
 */
#include "automation/card_list.h"

#include <gtest/gtest.h>

namespace iplib {
namespace {

// Thin wrapper so each test can pass a brace list of lines; refusals defaults to null for tests
// that do not count them.
CardList listOf(const std::vector<std::string>& lines, std::vector<std::string>* refusals = nullptr) {
    return CardList::fromLines(lines, refusals);
}

// Lines starting with an apostrophe, key lines in dollar signs, a word without a comma and the
// empty line are all left out of entries. None of them counts as a refusal.
TEST(CardList, KeepsTheEntriesInFileOrderAndLeavesKeysCommentsAndLonelyWordsOut) {
    std::vector<std::string> refusals;
    const CardList list = listOf({"' a comment, with a comma", "  4711 , Marie Dupont ,0012-1  ", "$DOOR_DELAY$,5",
                                  "NOCOMMA", "*,BONJOUR[CR]PASSEZ", "$MODE_BRIDGE_ON$", "x $LOG_FILE$_ON$ x",
                                  "$MSG_FOUND$,Salut $USRNAME$", "$MODE_BRIDGE_OFF$", ""},
                                 &refusals);
    // Kept lines are trimmed at both ends only, so the spaces around the inner commas stay; a
    // $MSG_FOUND$ line stays as an entry too.
    EXPECT_EQ(list.entries(), (std::vector<std::string>{"4711 , Marie Dupont ,0012-1", "*,BONJOUR[CR]PASSEZ",
                                                        "$MSG_FOUND$,Salut $USRNAME$"}));
    // The "*," prefix is dropped and each [CR] in the prompt becomes CR LF.
    EXPECT_EQ(list.idlePrompt(), std::optional<std::string>("BONJOUR\r\nPASSEZ"));
    EXPECT_EQ(list.keys().doorDelay, std::optional<int>(5));
    EXPECT_EQ(list.keys().bridgeMode, std::optional<bool>(false));  // the last key line wins
    // The key is recognised although "x $LOG_FILE$_ON$ x" has other text around it and no comma.
    EXPECT_TRUE(list.keys().punchLogOn);
    EXPECT_TRUE(refusals.empty());

    // Without key lines, both optional keys stay unset and punchLogOn stays false; of two "*"
    // lines, the later prompt is kept.
    const CardList plain = listOf({"4711,Marie", "*,first", "*,second"});
    EXPECT_EQ(plain.keys().doorDelay, std::nullopt);
    EXPECT_EQ(plain.keys().bridgeMode, std::nullopt);
    EXPECT_FALSE(plain.keys().punchLogOn);
    EXPECT_EQ(plain.idlePrompt(), std::optional<std::string>("second"));
}

// A delay is kept only if its trimmed value is 0 to 99, so " 07 " gives 7 and $MODE_BRIDGE_DELAY$
// fills the same doorDelay. Three digits, letters, a missing value or a sign leave doorDelay unset
// and add exactly one refusal.
TEST(CardList, DoorDelayOutsideTwoDigitsIsRefusedAndNamed) {
    struct Case { std::string line; std::optional<int> delay; };
    const Case cases[] = {
        {"$DOOR_DELAY$,5", 5},       {"$MODE_BRIDGE_DELAY$, 07 ", 7}, {"$DOOR_DELAY$,99", 99},
        {"$DOOR_DELAY$,100", std::nullopt}, {"$DOOR_DELAY$,abc", std::nullopt}, {"$DOOR_DELAY$", std::nullopt},
        {"$DOOR_DELAY$,-1", std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<std::string> refusals;
        const CardList list = listOf({c.line}, &refusals);
        EXPECT_EQ(list.keys().doorDelay, c.delay) << c.line;
        EXPECT_EQ(refusals.size(), c.delay ? 0u : 1u) << c.line;
        // Key lines never become entries, whether their value was accepted or refused.
        EXPECT_TRUE(list.entries().empty()) << c.line;
    }
}

// A record carries the last $MSG_FOUND$ line above it, or DefaultAcceptedMessage if there is none.
// The refused message is the last $MSG_NOTFOUND$ line anywhere, even one after every record.
TEST(CardList, MessagesInForceAreTheLastOnesBeforeTheRecord) {
    const CardList list = listOf({
        "1001,Before",
        "$MSG_FOUND$,Hello $USRNAME$, card $CARDNUMBER$",
        "$MSG_NOTFOUND$,No: $CARDNUMBER$",
        "1002,Between",
        "$MSG_FOUND$,Welcome $USRNAME$",
        "1003,After",
        "1002,Second record of the same card",
        "$MSG_NOTFOUND$,Refused $CARDNUMBER$",
    });
    struct Case { std::string card; std::string name; std::string message; };
    // Card 1002 appears twice; find returns the first record, "Between", with the "Hello" message
    // in force above it. The later "Welcome" line applies only to 1003 and to the second 1002
    // record.
    const Case cases[] = {
        {"1001", "Before", CardList::DefaultAcceptedMessage},
        {"1002", "Between", "Hello $USRNAME$, card $CARDNUMBER$"},
        {"1003", "After", "Welcome $USRNAME$"},
    };
    for (const auto& c : cases) {
        const auto found = list.find(c.card);
        ASSERT_TRUE(found) << c.card;
        EXPECT_EQ(found->name, c.name) << c.card;
        EXPECT_EQ(found->acceptedMessage, c.message) << c.card;
    }
    EXPECT_EQ(list.refusedMessage(), "Refused $CARDNUMBER$");
    // With no $MSG_NOTFOUND$ line the default refused message stays.
    EXPECT_EQ(listOf({"1,A"}).refusedMessage(), CardList::DefaultRefusedMessage);
}

// find matches the trimmed first field exactly and case-sensitively. The doors field is everything
// after the second comma, kept as written, so "9,Doors,,0012-2" has doors ",0012-2".
TEST(CardList, LooksCardsUpByTheirTrimmedFirstFieldExactly) {
    std::vector<std::string> refusals;
    const CardList list = listOf({" 4711 ,Marie,0012-1 0013-2", "abc,Lower", ",Nobody", "  ,Blank",
                                  "*,IDLE", "$MSG_FOUND$,x", "9,Doors,,0012-2"},
                                 &refusals);
    EXPECT_TRUE(list.find("4711"));
    EXPECT_EQ(list.find("4711")->doors, "0012-1 0013-2");
    EXPECT_EQ(list.find("9")->doors, ",0012-2");
    // The searched card itself is not trimmed, so a leading space misses.
    EXPECT_FALSE(list.find(" 4711"));
    EXPECT_FALSE(list.find("ABC"));
    EXPECT_TRUE(list.find("abc"));
    // entries that are no card records never open a door
    for (const char* card : {"", "*", "$MSG_FOUND$"}) EXPECT_FALSE(list.find(card)) << card;
    EXPECT_EQ(refusals.size(), 1u);  // the two records without a card, in one line
}

// In these cases an empty field, one holding only commas, or one with a "*" key allows any door.
// Otherwise the door key must equal one of the keys separated by spaces or commas, so "0012-1"
// does not allow "0012-2".
TEST(CardList, DoorsAllowTheirKeysOrEveryDoor) {
    struct Case { std::string doors; std::string key; bool allowed; };
    const Case cases[] = {
        {"", "0012-2", true},           {" * ", "0012-2", true},        {"*,", "0012-1", true},
        {",,", "0012-1", true},         {"0012-1 0012-2", "0012-2", true}, {"0012-1", "0012-2", false},
        {",0013-2", "0013-2", true},    {",0013-2", "0012-1", false},  {"0013-1", "0012-1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(doorsAllow(c.doors, c.key), c.allowed) << c.doors << " " << c.key;
}

}  // namespace
}  // namespace iplib
