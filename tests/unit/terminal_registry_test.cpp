/*
 * Tests TerminalRegistry, which keeps each terminal as one comma-separated line of six fields in
 * slots numbered by order of addition. It keeps lookups from a terminal's leading number to its
 * slot and back, a runtime state per slot, and a shared broadcast queue. setStateText stamps
 * status text with the time of the injected ManualClock. The cases check normalisation of added
 * lines, duplicate numbers, in-place replacement, and a reload that empties the slots but hands
 * back their states.
 */
#include "core/terminal_registry.h"

#include <gtest/gtest.h>

using namespace iplib;

namespace {

// The registry holds the fixture's clock, so a later clock.set changes the time that setStateText
// writes.
struct RegistryTest : ::testing::Test {
    ManualClock clock{{2026, 12, 9, 15, 20, 33, 0}};
    TerminalRegistry registry{clock};
};

}  // namespace

TEST_F(RegistryTest, AddTerminalNormalisesToSixFields) {
    struct Case { std::string in; std::string stored; };
    // Fields past the sixth are dropped, so the line with eight fields keeps up to "e". Missing
    // fields are padded with empties, so two fields gain four trailing commas. An empty line
    // becomes five commas.
    const Case cases[] = {
        {"0001,127.0.0.5,1024,=WAIT FOR THE ANSWER, 02:00 , Cellular ",
         "0001,127.0.0.5,1024,=WAIT FOR THE ANSWER,02:00,Cellular"},
        {"0001,127.0.0.5", "0001,127.0.0.5,,,,"},
        {"0001,a,b,c,d,e,f,g", "0001,a,b,c,d,e"},
        {" 0001 , a , b , c ,\t-02:00\t,Ethernet", " 0001 , a , b , c ,-02:00,Ethernet"},  // only 5, 6 trimmed
        {"", ",,,,,"},
    };
    for (const auto& c : cases) {
        // A fresh registry for each case puts every input in slot 0, which line(0) then reads.
        TerminalRegistry r{clock};
        EXPECT_EQ(r.addTerminal(c.in), 0);
        EXPECT_EQ(r.line(0), c.stored) << c.in;
    }
}

TEST_F(RegistryTest, SlotsFollowTheOrderAndTheLookupsTheNumbers) {
    // addTerminal returns the new slot's index, counting up from 0 in the order of addition.
    EXPECT_EQ(registry.addTerminal("0012,127.0.0.1,1024,=WAIT FOR THE ANSWER,0,Ethernet"), 0);
    EXPECT_EQ(registry.addTerminal("0007,127.0.0.2,1024,=WAIT FOR THE ANSWER,0,Cellular"), 1);
    EXPECT_EQ(registry.addTerminal("12345,127.0.0.3,1024,=WAIT FOR THE ANSWER,0,Ethernet"), 2);
    EXPECT_EQ(registry.addTerminal("12C,127.0.0.4,1024,=WAIT FOR THE ANSWER,0,RQ05T"), 3);
    ASSERT_EQ(registry.count(), 4u);

    // The number is taken from the leading digits of field 1, so "0012" and "12C" both give 12.
    // numberOf(0) still gives 12 although slotOf(12) now points at the later slot.
    EXPECT_EQ(registry.slotOf(12), 3);  // "12C" is 12 too, and came later
    EXPECT_EQ(registry.numberOf(0), 12);
    EXPECT_EQ(registry.slotOf(7), 1);
    EXPECT_EQ(registry.numberOf(1), 7);
    EXPECT_EQ(registry.numberOf(2), NO_SLOT);  // 12345 is outside the lookups
    EXPECT_EQ(registry.slotOf(12345), NO_SLOT);
    // slotOf returns NO_SLOT for any number without a slot, including negatives. numberOf does the
    // same for slot indexes past count() or below zero.
    EXPECT_EQ(registry.slotOf(8), NO_SLOT);
    EXPECT_EQ(registry.slotOf(-1), NO_SLOT);
    EXPECT_EQ(registry.numberOf(9998), NO_SLOT);
    EXPECT_EQ(registry.numberOf(-5), NO_SLOT);
    // Every newly added slot starts with its link in LinkState::Loaded.
    for (int s = 0; s < 4; ++s) EXPECT_EQ(registry.state(s).link.state, LinkState::Loaded);
    EXPECT_TRUE(registry.isCellular(1));
    // Fields count from 1, so field 6 is the last one and field 2 the address. A slot that does
    // not exist gives an empty string rather than throwing.
    EXPECT_EQ(registry.field(3, 6), "RQ05T");
    EXPECT_EQ(registry.field(99, 1), "");
}

TEST_F(RegistryTest, TwoLinesWithTheSameNumberBothExistAndTheLaterIsFound) {
    registry.addTerminal("0005,127.0.0.1,1024,=WAIT FOR THE ANSWER,0,Ethernet");
    registry.addTerminal("0005,127.0.0.2,1024,=WAIT FOR THE ANSWER,0,Ethernet");
    ASSERT_EQ(registry.count(), 2u);
    // Both lines are stored; the lookup keeps the slot added last, while field and numberOf still
    // reach the first.
    EXPECT_EQ(registry.slotOf(5), 1);
    EXPECT_EQ(registry.field(0, 2), "127.0.0.1");
    EXPECT_EQ(registry.numberOf(0), 5);
    EXPECT_EQ(registry.numberOf(1), 5);
}

TEST_F(RegistryTest, EverySlotHasItsOwnRuntimeState) {
    registry.addTerminal("0001,127.0.0.1,1024,=X,0,Ethernet");
    registry.addTerminal("0002,127.0.0.2,1024,=X,0,Ethernet");
    // The queues are filled before the third addition to show that adding a slot leaves the
    // earlier slots' queues intact.
    registry.state(0).transmit.queue.push_back({"1", "to 1"});
    registry.state(1).transmit.queue.push_back({"2", "to 2"});
    registry.addTerminal("0003,127.0.0.3,1024,=X,0,Ethernet");
    EXPECT_EQ(registry.state(0).transmit.queue.front().text, "to 1");
    EXPECT_EQ(registry.state(1).transmit.queue.front().text, "to 2");
    EXPECT_TRUE(registry.state(2).transmit.queue.empty());
    // An index that is no slot is never taken for another slot.
    EXPECT_THROW(registry.state(-1), std::out_of_range);
    // state throws std::out_of_range for an index past the end, while find returns nullptr for it.
    // For a valid index, find returns the same object as state.
    EXPECT_THROW(registry.state(3), std::out_of_range);
    EXPECT_EQ(registry.find(3), nullptr);
    EXPECT_EQ(registry.find(1), &registry.state(1));
}

TEST_F(RegistryTest, SetStateTextRecordsStatusDateAndTime) {
    registry.addTerminal("0001,127.0.1.20,1024,=WAIT FOR THE ANSWER,-05:00,Ethernet");
    // Field 4 becomes "=", the text, then the clock's month-day-year date and hh:mm:ss time. The
    // other five fields stay as they were.
    registry.setStateText(0, "IP CONNECTION OK");
    EXPECT_EQ(registry.line(0), "0001,127.0.1.20,1024,=IP CONNECTION OK 12-09-2026 15:20:33,-05:00,Ethernet");

    clock.set({2027, 1, 2, 3, 4, 5, 0});
    registry.setStateText(0, "CLOSE");
    EXPECT_EQ(registry.line(0), "0001,127.0.1.20,1024,=CLOSE 01-02-2027 03:04:05,-05:00,Ethernet");

    // A line without "=" keeps nothing before the status.
    registry.setLine(0, "0001,127.0.1.20,1024,X,02:00,Cellular");
    // Fields 5 and 6 still follow the stamped status.
    registry.setStateText(0, "ERROR");
    EXPECT_EQ(registry.line(0), "ERROR 01-02-2027 03:04:05,02:00,Cellular");

    // An unknown slot is ignored: no slot is created and nothing throws.
    registry.setStateText(7, "nothing");  // no such slot
    EXPECT_EQ(registry.count(), 1u);
}

TEST_F(RegistryTest, ReplaceTerminalMovesTheLookupsAndKeepsTheQueues) {
    registry.addTerminal("0001,127.0.0.1,1024,=X,0,Ethernet");
    registry.addTerminal("0002,127.0.0.2,1024,=X,0,Ethernet");
    registry.state(1).transmit.queue.push_back({"2", "waiting"});
    // The line is replaced in place. Number 2 leaves the lookups, 9 maps to slot 1, the slot's
    // queue survives, and slot 0's lookup is untouched.
    registry.replaceTerminal(1, "0009,127.0.0.9,1024,=X,0,Ethernet");
    EXPECT_EQ(registry.slotOf(2), NO_SLOT);
    EXPECT_EQ(registry.slotOf(9), 1);
    EXPECT_EQ(registry.numberOf(1), 9);
    EXPECT_EQ(registry.field(1, 2), "127.0.0.9");
    EXPECT_EQ(registry.state(1).transmit.queue.size(), 1u);
    EXPECT_EQ(registry.slotOf(1), 0);
}

TEST_F(RegistryTest, ClearForReloadEmptiesLookupsAndHandsBackEveryStateButTheBroadcasts) {
    registry.addTerminal("0001,127.0.0.1,1024,=X,0,Ethernet");
    registry.addTerminal("0002,127.0.0.2,1024,=X,0,Ethernet");
    registry.state(0).receive.lastFrame = "first";
    registry.state(1).receive.lastFrame = "second";
    registry.broadcastQueue().push_back({"*", "to all"});
    // The old states come back in slot order, so old[1] holds slot 1's frame. The broadcast queue
    // is kept, and a slot added afterwards starts with empty state.
    const auto old = registry.clearForReload();
    EXPECT_EQ(registry.count(), 0u);
    EXPECT_EQ(registry.slotOf(1), NO_SLOT);
    EXPECT_EQ(registry.numberOf(0), NO_SLOT);
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(old[1]->receive.lastFrame, "second");
    EXPECT_EQ(registry.broadcastQueue().size(), 1u);
    registry.addTerminal("0003,127.0.0.3,1024,=X,0,Ethernet");
    EXPECT_EQ(registry.state(0).receive.lastFrame, "");
}
