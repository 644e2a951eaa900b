// The operator's actions on the selected terminal and on every terminal's queue, on a
// whole library with scripted links.
#include "support/library_fixture.h"

#include <gtest/gtest.h>

using namespace iplib;
using iplib::testing::LibraryFixture;

namespace {

constexpr char ETX = 3;

// Each test owns one LibraryFixture and records two notifications: the number-field text sent
// after a selection change, and every released call-in slot.
class TerminalActionsTest : public ::testing::Test {
protected:
    // The library must be started first, because both listeners are set on objects reached through
    // f.library.
    void start(const std::vector<std::string>& lines) {
        f.startWith(lines);
        actions().setNumberFieldsListener([this](const std::string& n) { numberFields.push_back(n); });
        f.library->terminalChanges().setCallInRelease([this](int slot) { released.push_back(slot); });
    }
    TerminalActions& actions() { return f.library->terminalActions(); }
    TerminalRegistry& registry() { return f.library->registry(); }
    // Keeps every datagram on the simulated network whose bytes equal the board-reset datagram for
    // this address, whatever address it went to.
    std::vector<iplib::testing::Datagram> resetsTo(const std::string& address) const {
        std::vector<iplib::testing::Datagram> found;
        for (const auto& d : f.network.datagrams)
            if (d.bytes == BoardResets::datagram(address)) found.push_back(d);
        return found;
    }

    LibraryFixture f;
    std::vector<std::string> numberFields;
    std::vector<int> released;
};

// Slots 0 to 4 hold numbers 0001 to 0005; the fourth and fifth addresses both end in ".45", which
// the jump test relies on.
const std::vector<std::string> FiveTerminals = {
    "0001,127.0.1.1,1024,=X,0,Ethernet", "0002,127.0.1.2,1024,=X,0,Ethernet", "0003,127.0.1.3,1024,=X,0,Ethernet",
    "0004,127.0.0.45,1024,=X,0,Cellular", "0005,127.0.1.45,1024,=X,0,Ethernet"};

// Slot 1 (number 9998, type Internet) is a call-in slot: edit there leaves the editor hidden and
// its link up, while edit on slot 0 opens it in Edit mode filled from the slot's line.
TEST_F(TerminalActionsTest, EditOpensTheEditorOnAnOrdinaryTerminalOnly) {
    start({"0001,127.0.1.1,1024,=X,02:00,Cellular", "9998,127.0.1.9,1024,=X,0,Internet"});
    actions().select(1);
    actions().edit();  // a call-in slot
    EXPECT_FALSE(f.library->terminalEditor().shown());
    EXPECT_NE(registry().state(1).link.state, LinkState::Down);

    actions().select(0);
    actions().edit();
    const auto& editor = f.library->terminalEditor();
    ASSERT_TRUE(editor.shown());
    EXPECT_EQ(editor.mode(), TerminalEditor::Mode::Edit);
    EXPECT_EQ(editor.fields().number, "0001");
    EXPECT_EQ(editor.fields().zone, "02:00");
    EXPECT_EQ(editor.fields().type, "Cellular");
    // Opening the editor on a terminal takes that terminal's link down.
    EXPECT_EQ(registry().state(0).link.state, LinkState::Down);

    // While the dialog is open neither edit nor remove does anything.
    actions().remove();
    EXPECT_EQ(registry().count(), 2u);
}

// On an ordinary terminal, reset sends exactly one datagram, the board reset to that terminal's
// address, rewrites its status, takes its link down and closes the socket; on a call-in slot it
// only reports the release.
TEST_F(TerminalActionsTest, ResetSendsOneBoardResetOrReleasesACallInSlot) {
    start({"0001,127.0.1.1,1024,=X,0,Ethernet", "9998,127.0.1.9,1024,=X,0,Internet"});
    auto terminal = f.connect("127.0.1.1");
    // Ticking once after connecting means the count below already includes whatever the connection
    // sent, so the reset must add exactly one.
    f.tick();
    const std::size_t before = f.network.datagrams.size();

    actions().reset();
    ASSERT_EQ(f.network.datagrams.size(), before + 1);
    EXPECT_EQ(f.network.datagrams.back().bytes, BoardResets::datagram("127.0.1.1"));
    EXPECT_EQ(f.network.datagrams.back().address, "127.0.1.1");
    // The status field after the port now holds the reset note stamped with the fixture clock's
    // time.
    EXPECT_TRUE(registry().line(0).starts_with("0001,127.0.1.1,1024,=TRY TO RESET 12-09-2026 10:00:00"));
    EXPECT_EQ(registry().state(0).link.state, LinkState::Down);
    EXPECT_EQ(terminal->state, SocketState::Closed);
    EXPECT_TRUE(released.empty());

    actions().select(1);
    actions().reset();
    EXPECT_EQ(released, std::vector<int>{1});
    EXPECT_EQ(f.network.datagrams.size(), before + 1);
    EXPECT_TRUE(resetsTo("127.0.1.9").empty());
}

// With an empty list no slot is selected, so every action returns without sending or opening
// anything, and the view falls back to number "9999".
TEST_F(TerminalActionsTest, ResetOfAnEmptySlotDoesNothing) {
    start({});
    const std::size_t before = f.network.datagrams.size();
    actions().reset();
    actions().reconnect();
    actions().edit();
    actions().remove();
    actions().clearPackets();
    EXPECT_EQ(f.network.datagrams.size(), before);
    EXPECT_FALSE(f.library->terminalEditor().shown());
    EXPECT_EQ(actions().view().number, "9999");
}

// Unlike reset, reconnect leaves the link Closing rather than Down; the log line starts with the
// terminal number and carries the note, then "KB" and the address the link had.
TEST_F(TerminalActionsTest, ReconnectClosesTheLinkAndLogsTheAddressItHad) {
    start({"0001,127.0.1.1,1024,=X,0,Ethernet"});
    auto terminal = f.connect("127.0.1.1");
    f.tick();
    actions().reconnect();
    EXPECT_TRUE(registry().line(0).starts_with("0001,127.0.1.1,1024,=Reconnect by request 12-09-2026"));
    EXPECT_EQ(registry().state(0).link.state, LinkState::Closing);
    EXPECT_EQ(terminal->state, SocketState::Closed);
    const std::string& logged = f.library->logs().errorList().back();
    EXPECT_TRUE(logged.starts_with("0001 ")) << logged;
    EXPECT_NE(logged.find("\tReconnect by request KB127.0.1.1\t"), std::string::npos) << logged;

    // The connection timer connects it again in its turn.
    for (int i = 0; i <= f.library->timing().reconnectDelay(); ++i) f.library->connectionTimerTick();
    // The loop above ran reconnectDelay()+1 timer ticks; the link found now must be a new object
    // that is Connecting, not the closed one.
    auto again = f.link("127.0.1.1");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, terminal);
    EXPECT_EQ(again->state, SocketState::Connecting);
}

// Slot 0's queue holds C1 to C5, and only its front entry survives as the command in flight; slot
// 1's empty queue stays empty.
TEST_F(TerminalActionsTest, ClearOutCommandsKeepsTheCommandBeingSent) {
    start({"0001,127.0.1.1,1024,=X,0,Ethernet", "0002,127.0.1.2,1024,=X,0,Ethernet"});
    auto& queue = registry().state(0).transmit.queue;
    for (int i = 1; i <= 5; ++i) queue.push_back({"0001", "C" + std::to_string(i)});
    actions().clearOutCommands();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().text, "C1");
    EXPECT_TRUE(registry().state(1).transmit.queue.empty());
}

TEST_F(TerminalActionsTest, TheViewShowsTheSelectedSlotAndClearPacketsEmptiesItsList) {
    start(FiveTerminals);
    actions().select(2);
    auto& state = registry().state(2);
    state.transmit.queue.push_back({"0003", "HELLO"});
    state.transmit.currentCommand = "HELLO";
    state.transmit.retryCount = 2;
    state.packets.latest = {"P1", "P2"};
    state.packets.last = "P2";

    TerminalActions::SlotView view = actions().view();
    EXPECT_EQ(view.number, "0003");
    // A queued command is shown as its terminal number, then QueuedCommand::ShownSeparator, then
    // its text.
    EXPECT_EQ(view.commands, std::vector<std::string>{std::string("0003") + QueuedCommand::ShownSeparator + "HELLO"});
    EXPECT_EQ(view.currentCommand, "HELLO");
    EXPECT_EQ(view.retryCount, 2);
    EXPECT_EQ(view.packets, (std::vector<std::string>{"P1", "P2"}));

    // clearPackets empties the list of latest packets but keeps the last packet shown.
    actions().clearPackets();
    EXPECT_TRUE(actions().view().packets.empty());
    EXPECT_EQ(actions().view().lastPacket, "P2");
}

// Both ".45" addresses match and slot 3 is chosen; "12" matches neither a number nor an address
// end, so the selection stays and two beeps sound.
TEST_F(TerminalActionsTest, JumpSelectsByNumberOrAddressEndAndBeepsTwiceOnAMiss) {
    start(FiveTerminals);
    actions().jump(".45");
    // A jump is resolved by the library's tick, run here a second later.
    f.tick(1000);
    EXPECT_EQ(actions().selectedSlot(), 3);

    actions().jump("12");
    f.tick(1000);
    EXPECT_EQ(actions().selectedSlot(), 3);
    EXPECT_EQ(f.beeps(), 2);

    // The button runs a tick at once: in a new second the search is resolved there.
    f.clock.advanceMilliseconds(1000);
    actions().jump("5");
    EXPECT_EQ(actions().selectedSlot(), 4);
    // The test tools' and macros' number fields followed every move of the view.
    EXPECT_EQ(numberFields, (std::vector<std::string>{"0004", "0005"}));
}

// Selecting number 9999 sends "*"; reselecting the current slot sends nothing, and an out-of-range
// index returns false and keeps the selection.
TEST_F(TerminalActionsTest, TheNumberFieldsTakeAStarForNumber9999) {
    start({"0001,127.0.1.1,1024,=X,0,Ethernet", "9999,0.0.0.0,1024,=X,0,Internet"});
    actions().select(1);
    actions().select(0);
    actions().select(0);  // unchanged: not told again
    EXPECT_FALSE(actions().select(2));
    EXPECT_FALSE(actions().select(-1));
    EXPECT_EQ(actions().selectedSlot(), 0);
    EXPECT_EQ(numberFields, (std::vector<std::string>{"*", "0001"}));
    // Other numbers are padded to four digits: 12 gives "0012".
    EXPECT_EQ(TerminalActions::numberFieldText(12), "0012");
}

// The operator's remove and the customer's "D" go through the one removal: the call-in
// slot is released, the address offered again, the list saved without the line and the
// registry reloaded with every link rebuilt.
TEST_F(TerminalActionsTest, RemoveAndTheDeleteCommandShareOneRemoval) {
    // Each case names itself for the trace and removes terminal 0002 in its own way.
    struct Case {
        const char* name;
        std::function<void(LibraryFixture&)> remove;
    };
    const Case cases[] = {
        {"operator remove",
         [](LibraryFixture& fx) {
             fx.library->terminalActions().select(1);
             fx.library->terminalActions().remove();
         }},
        {"delete command", [](LibraryFixture& fx) { fx.library->processCommandLine(std::string("D,0002") + ETX); }},
    };
    // Each case builds a fresh LibraryFixture instead of using f, so the first removal cannot
    // affect the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryFixture fx;
        fx.startWith({"0001,127.0.1.1,1024,=X,0,Ethernet", "0002,127.0.1.2,1024,=X,0,Internet",
                      "0003,127.0.1.3,1024,=X,0,Ethernet"});
        std::vector<int> releasedSlots;
        fx.library->terminalChanges().setCallInRelease([&](int slot) { releasedSlots.push_back(slot); });
        // The link to the third terminal is kept to show that the reload replaces it.
        auto third = fx.connect("127.0.1.3");

        c.remove(fx);

        EXPECT_EQ(releasedSlots, std::vector<int>{1});
        const auto& offered = fx.library->terminalEditor().offeredAddresses();
        EXPECT_NE(std::find(offered.begin(), offered.end(), "127.0.1.2"), offered.end());
        ASSERT_EQ(fx.library->registry().count(), 2u);
        // After the reload, terminal 0003 has moved down from slot 2 to slot 1.
        EXPECT_EQ(fx.library->registry().slotOf(3), 1);
        EXPECT_EQ(fx.readConfig("TCPIP.CFG").find("127.0.1.2"), std::string::npos);
        EXPECT_FALSE(third->alive);  // rebuilt
        ASSERT_NE(fx.link("127.0.1.3"), nullptr);
    }
}

// Removing the selected last slot moves the selection to the new last slot, 0, and the number
// fields are told "0001".
TEST_F(TerminalActionsTest, RemovingTheLastSlotSelectsTheNewLastOne) {
    start({"0001,127.0.1.1,1024,=X,0,Ethernet", "0002,127.0.1.2,1024,=X,0,Ethernet"});
    actions().select(1);
    actions().remove();
    EXPECT_EQ(actions().selectedSlot(), 0);
    EXPECT_EQ(numberFields.back(), "0001");
}

// TCPIP.CFG is removed first, so the settings hook can tell from its presence whether the list was
// already written when it ran.
TEST_F(TerminalActionsTest, SaveConfigurationWritesTheListThenTheSettings) {
    start({"0001,127.0.1.1,1024,=X,0,Ethernet"});
    std::vector<std::string> order;
    actions().setHooks({.saveSettings = [&] {
                            order.push_back(f.configExists("TCPIP.CFG") ? "settings after list" : "settings first");
                        },
                        .runMainCycle = {}});
    f.removeConfig("TCPIP.CFG");
    actions().saveConfiguration();
    EXPECT_EQ(order, std::vector<std::string>{"settings after list"});
    EXPECT_NE(f.readConfig("TCPIP.CFG").find("0001,127.0.1.1,1024,"), std::string::npos);
}

// With no hooks replaced, saveConfiguration also writes SETUP.CFG, which is removed beforehand so
// its presence comes from this call.
TEST(TerminalActionsWiring, SaveConfigurationWritesTheGeneralSettingsFile) {
    LibraryFixture f;
    f.startWith({"0001,127.0.1.1,1024,=X,0,Ethernet"});
    f.removeConfig("SETUP.CFG");
    f.library->terminalActions().saveConfiguration();
    EXPECT_TRUE(f.configExists("SETUP.CFG"));
}

}  // namespace
