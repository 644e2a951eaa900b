// The terminal editor: its fields, the checks and steps of confirm (shared with the add
// command), cancel, the connection test and the offered addresses.
#include "exchange/terminal_editor.h"

#include "support/library_fixture.h"
#include "unit/exchange_test_support.h"

#include <gtest/gtest.h>

namespace iplib {
namespace {

using namespace iplib::testing;
using Messages = std::vector<std::string>;
using Result = TerminalEditor::ConfirmResult;
using Field = TerminalEditor::Field;

// Builds the editor over the harness's shared objects and replaces its three hooks: the cloud flag
// feeds internetCloud, reconnect requests are recorded by slot, and view refreshes are counted.
struct EditorHarness : TerminalChangesHarness {
    TerminalEditor editor{changes, registry, op, logs, network};
    bool cloud = false;
    std::vector<int> reconnected;
    int refreshes = 0;

    EditorHarness() {
        editor.setHooks({.internetCloud = [this] { return cloud; },
                         .reconnect = [this](int slot) { reconnected.push_back(slot); },
                         .refreshView = [this] { ++refreshes; }});
    }
    // Sets the three fields and expects each to be accepted; the port defaults to "1024".
    void fill(const std::string& number, const std::string& address, const std::string& port = "1024") {
        EXPECT_TRUE(editor.setField(Field::Number, number));
        EXPECT_TRUE(editor.setField(Field::Address, address));
        EXPECT_TRUE(editor.setField(Field::Port, port));
    }
    // The message boxes shown since the last call, and whether each came with three beeps.
    Messages messages() {
        Messages shown;
        int beeps = 0;
        // Walks the operator's events in order, counting beeps since the last message; each
        // message must follow exactly three.
        for (const auto& e : op.events()) {
            if (e.kind == "beep") ++beeps;
            if (e.kind == "message") {
                EXPECT_EQ(beeps, 3) << e.text;
                beeps = 0;
                shown.push_back(e.text);
            }
        }
        // Clearing the events means the next call sees only what later steps showed.
        op.clearEvents();
        return shown;
    }
    // The terminal list file is written only by an accepted confirm, so its existence tells
    // whether one happened.
    bool saved() { return files.exists(terminalList.path()); }
};

// Numbers from 1 to 9999 are accepted and padded to four digits, so "00012" becomes "0012"; with
// the cloud flag, 9500 is refused while 8999 passes. "0", "10000" and "" are refused.
TEST(TerminalEditorNumber, IsWrittenWithFourDigitsWithinTheLimitOrEmptied) {
    struct Case {
        const char* typed;
        bool cloud;
        const char* written;  // "" when refused
    } cases[] = {{"7", false, "0007"},    {"0", false, ""},      {"10000", false, ""}, {"9999", false, "9999"},
                 {"9500", true, ""},      {"8999", true, "8999"}, {"00012", false, "0012"}, {"", false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EditorHarness h;
        h.cloud = c.cloud;
        h.editor.openAdd();
        h.fill(c.typed, "127.0.0.7");
        // An empty expected text means the case must be refused.
        if (*c.written) {
            EXPECT_EQ(h.editor.confirm(), Result::Added);
            ASSERT_EQ(h.registry.count(), 1u);
            // Field 1 of a registry line is the terminal number.
            EXPECT_EQ(h.registry.field(0, 1), c.written);
        } else {
            // A refusal keeps the dialog open, empties and focuses the number field, stores and
            // saves nothing, and logs an error naming the terminal number.
            EXPECT_EQ(h.editor.confirm(), Result::Refused);
            EXPECT_TRUE(h.editor.shown());
            EXPECT_EQ(h.editor.fields().number, "");
            EXPECT_TRUE(h.editor.numberHasFocus());
            EXPECT_EQ(h.registry.count(), 0u);
            EXPECT_FALSE(h.saved());
            ASSERT_FALSE(h.logs.errorList().empty());
            EXPECT_NE(h.logs.errorList().back().find("terminal number"), std::string::npos);
        }
    }
}

TEST(TerminalEditorAdd, AddsSavesAndClosesWithTheAddressNoLongerOffered) {
    EditorHarness h;
    // Duplicates are dropped and the list is sorted.
    h.editor.setOfferedAddresses({"127.0.0.9", "127.0.0.7", "127.0.0.7"});
    EXPECT_EQ(h.editor.offeredAddresses(), (Messages{"127.0.0.7", "127.0.0.9"}));
    h.editor.openAdd();
    EXPECT_EQ(h.editor.title(), "ADD A NEW TERMINAL");
    EXPECT_EQ(h.editor.confirmLabel(), "ADD");
    // The main buttons stay disabled while the dialog is shown.
    EXPECT_FALSE(h.editor.mainButtonsEnabled());
    const TerminalFields& f = h.editor.fields();
    EXPECT_EQ((Messages{f.number, f.address, f.port, f.zone, f.type}), (Messages{"", "", "1024", "0", "Ethernet"}));

    h.fill("7", "127.0.0.7");
    // Surrounding spaces are trimmed, so the stored zone is "02:00".
    EXPECT_TRUE(h.editor.setField(Field::Zone, " 02:00 "));
    EXPECT_TRUE(h.editor.setField(Field::Type, "Cellular"));
    EXPECT_EQ(h.editor.confirm(), Result::Added);
    // The new line gets the waiting status text whatever was typed, and its link starts Down.
    EXPECT_EQ(h.registry.line(0), "0007,127.0.0.7,1024,=WAIT FOR THE ANSWER,02:00,Cellular");
    EXPECT_EQ(h.registry.state(0).link.state, LinkState::Down);
    EXPECT_EQ(h.registry.slotOf(7), 0);
    EXPECT_NE(h.readFile(h.terminalList.path()).find("0007,127.0.0.7,1024,"), std::string::npos);
    EXPECT_FALSE(h.editor.shown());
    EXPECT_TRUE(h.editor.mainButtonsEnabled());
    EXPECT_EQ(h.editor.offeredAddresses(), Messages{"127.0.0.9"});
    EXPECT_EQ(h.messages(), Messages{});
    // Once the dialog is closed, confirm does nothing and reports NotShown.
    EXPECT_EQ(h.editor.confirm(), Result::NotShown);
}

// Terminals 0001 and 0002 exist; each message is prefixed with the dialog title, and a number
// clash and an address clash both show, number first.
TEST(TerminalEditorDuplicates, EachDuplicateBeepsAndShowsItsMessageAndNothingChanges) {
    const std::string number = TerminalRules::DoubleNumber;
    const std::string address2 = "ADD A NEW TERMINAL: ERROR DOUBLE IP ADDRESS ! (CHK PUNCH 0002)";
    struct Case {
        const char* number;
        const char* address;
        const char* port;
        Messages shown;  // empty: accepted
    } cases[] = {
        {"1", "127.0.0.9", "1024", {"ADD A NEW TERMINAL: " + number}},
        {"3", "127.0.0.2", "1024", {address2}},
        {"3", "127.0.0.2", " 1024", {address2}},  // ports compare by value
        {"2", "127.0.0.2", "1024", {"ADD A NEW TERMINAL: " + number, address2}},
        {"3", "127.0.0.2", "1025", {}},  // same address, another port
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " " + c.address + ":" + c.port);
        EditorHarness h;
        h.addTerminal(1, false, terminal_types::Ethernet, "127.0.0.1");
        h.addTerminal(2, false, terminal_types::Ethernet, "127.0.0.2");
        h.editor.openAdd();
        h.editor.setField(Field::Number, c.number);
        h.editor.setField(Field::Address, c.address);
        h.editor.setField(Field::Port, c.port);
        // A refused case keeps two terminals, saves nothing and leaves the dialog open.
        EXPECT_EQ(h.editor.confirm(), c.shown.empty() ? Result::Added : Result::Refused);
        EXPECT_EQ(h.messages(), c.shown);
        EXPECT_EQ(h.registry.count(), c.shown.empty() ? 3u : 2u);
        EXPECT_EQ(h.saved(), c.shown.empty());
        EXPECT_EQ(h.editor.shown(), !c.shown.empty());
    }
}

TEST(TerminalEditorDuplicates, BridgesAndMobileDevicesTakePartThroughTheRules) {
    EditorHarness h;
    Messages bridges, mobiles;
    // The first hook returns bridges and the second mobiles; both read the vectors when called, so
    // changing them between confirms changes the outcome.
    h.rules.setHooks({[&](const TerminalFields&) { return bridges; }, [&](const TerminalFields&) { return mobiles; }});
    h.editor.openAdd();
    h.fill("20", "127.0.0.20");
    mobiles = {"ERROR DOUBLE ID NUMBER (Check in section: Mobile)!"};
    EXPECT_EQ(h.editor.confirm(), Result::Refused);
    EXPECT_EQ(h.messages(), Messages{"ADD A NEW TERMINAL: ERROR DOUBLE ID NUMBER (Check in section: Mobile)!"});
    // With both lists non-empty, only the bridge message is shown.
    bridges = {"ERROR DOUBLE IP ADDRESS ! (Check Bridge IP 0020)"};
    EXPECT_EQ(h.editor.confirm(), Result::Refused);
    EXPECT_EQ(h.messages(), Messages{"ADD A NEW TERMINAL: ERROR DOUBLE IP ADDRESS ! (Check Bridge IP 0020)"});
    EXPECT_EQ(h.registry.count(), 0u);

    // The check alone, quiet or not.
    EXPECT_TRUE(h.editor.hasDuplicate(NO_SLOT, true));
    EXPECT_EQ(h.messages(), Messages{});
    bridges.clear();
    mobiles.clear();
    EXPECT_FALSE(h.editor.hasDuplicate(NO_SLOT, false));
    EXPECT_EQ(h.messages(), Messages{});
}

// Both terminals start with live links; slot 0 gets a real link so the close on saving can be
// counted.
TEST(TerminalEditorEdit, SavesTheTerminalInItsSlotAndReconnectsIt) {
    EditorHarness h;
    h.addTerminal(1, true, terminal_types::Ethernet, "127.0.0.1");
    h.addTerminal(2, true, terminal_types::Ethernet, "127.0.0.2");
    h.links.open(0, "127.0.0.1", 1024, {});
    auto link = h.network.linkTo("127.0.0.1");
    ASSERT_TRUE(link);

    ASSERT_TRUE(h.editor.openEdit(0));
    EXPECT_EQ(h.editor.title(), "EDIT A TERMINAL");
    EXPECT_EQ(h.editor.confirmLabel(), "SAVE");
    const TerminalFields& f = h.editor.fields();
    EXPECT_EQ((Messages{f.number, f.address, f.port, f.zone, f.type}),
              (Messages{"0001", "127.0.0.1", "1024", "0", "Ethernet"}));
    // Unchanged, it is not its own duplicate.
    EXPECT_EQ(h.editor.confirm(), Result::Saved);
    EXPECT_EQ(link->closes, 1);
    EXPECT_EQ(h.registry.state(0).link.state, LinkState::Down);
    EXPECT_EQ(h.refreshes, 1);
    EXPECT_TRUE(h.saved());

    ASSERT_TRUE(h.editor.openEdit(0));
    h.fill("2", "127.0.0.1");
    // Number 2 belongs to slot 1, so the edit is refused and the dialog stays open for the next
    // fill.
    EXPECT_EQ(h.editor.confirm(), Result::Refused);
    EXPECT_EQ(h.messages(), Messages{"EDIT A TERMINAL: ERROR DOUBLE QBX ID NUMBER !"});

    h.fill("5", "127.0.0.5", "1025");
    EXPECT_EQ(h.editor.confirm(), Result::Saved);
    EXPECT_EQ(h.registry.line(0), "0005,127.0.0.5,1025,=WAIT FOR THE ANSWER,0,Ethernet");
    // The number index moves with the edit: 5 now maps to slot 0 and 1 maps to nothing.
    EXPECT_EQ(h.registry.slotOf(5), 0);
    EXPECT_EQ(h.registry.slotOf(1), NO_SLOT);
    EXPECT_NE(h.readFile(h.terminalList.path()).find("0005,127.0.0.5,1025,"), std::string::npos);

    // Slot 7 does not exist, so the dialog is not opened.
    EXPECT_FALSE(h.editor.openEdit(7));
    EXPECT_FALSE(h.editor.shown());
}

// Replacing slot 0 after openEdit makes confirm refuse: the slot keeps 0009, the dialog closes,
// nothing is saved and one message is shown.
TEST(TerminalEditorEdit, ASlotThatChangedUnderTheDialogIsNotOverwritten) {
    EditorHarness h;
    h.addTerminal(1, false, terminal_types::Ethernet, "127.0.0.1");
    ASSERT_TRUE(h.editor.openEdit(0));
    h.registry.replaceTerminal(0, "0009,127.0.0.9,1024,=X,0,Ethernet");
    h.fill("1", "127.0.0.1");
    EXPECT_EQ(h.editor.confirm(), Result::Refused);
    EXPECT_EQ(h.registry.field(0, 1), "0009");
    EXPECT_FALSE(h.editor.shown());
    EXPECT_FALSE(h.saved());
    EXPECT_EQ(h.messages().size(), 1u);
}

TEST(TerminalEditorFields, TakeOnlyWhatTheirRulesAllow) {
    EditorHarness h;
    h.editor.openAdd();
    // A refused value leaves the field as it was, so the number stays empty.
    EXPECT_FALSE(h.editor.setField(Field::Number, "12a"));
    EXPECT_FALSE(h.editor.setField(Field::Number, " 12"));
    EXPECT_FALSE(h.editor.setField(Field::Type, "ethernet"));
    EXPECT_FALSE(h.editor.setField(Field::Type, "Internet"));
    EXPECT_TRUE(h.editor.setField(Field::Type, "QBX-Vorlindex"));
    EXPECT_EQ(h.editor.fields().number, "");
    EXPECT_EQ(h.editor.fields().type, "QBX-Vorlindex");
    // The key filter accepts digits and backspace and rejects letters.
    EXPECT_TRUE(TerminalEditor::numberKeyAccepted('5'));
    EXPECT_TRUE(TerminalEditor::numberKeyAccepted('\b'));
    EXPECT_FALSE(TerminalEditor::numberKeyAccepted('x'));

    // A field the terminal list could not hold is refused before anything is written.
    h.fill("7", "127.0.0.7");
    // A comma would split the comma-separated line into an extra field.
    h.editor.setField(Field::Zone, "02:00,X");
    EXPECT_EQ(h.editor.confirm(), Result::Refused);
    EXPECT_EQ(h.messages(), Messages{"ADD A NEW TERMINAL: ERROR INVALID CHARACTER IN THE ZONE !"});
    EXPECT_EQ(h.registry.count(), 0u);
    EXPECT_FALSE(h.saved());
}

// Cancel closes the dialog and asks for slot 1 to be reconnected only if that slot exists, which
// needs two terminals.
TEST(TerminalEditorCancel, ReconnectsSlotOneWhenThereIsOneAndCloses) {
    EditorHarness h;
    h.addTerminal(1, false);
    h.editor.openAdd();
    h.editor.cancel();
    EXPECT_FALSE(h.editor.shown());
    EXPECT_TRUE(h.reconnected.empty());
    h.addTerminal(2, false);
    h.editor.openAdd();
    h.editor.cancel();
    EXPECT_EQ(h.reconnected, std::vector<int>{1});
}

TEST(TerminalEditorConnectionTest, ShowsTheAnswerAndFollowsTheFields) {
    EditorHarness h;
    h.editor.openAdd();
    h.fill("7", "127.0.0.7", "1025");
    // The test links to the typed address and port and shows the waiting text until an answer
    // comes.
    h.editor.testConnection();
    EXPECT_EQ(h.editor.testText(), "WAIT FOR THE ANSWER");
    auto first = h.network.linkTo("127.0.0.7");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->port, 1025);
    first->accept();
    EXPECT_EQ(h.editor.testText(), "IP CONNECTTION OK");
    // Success closes the test link once.
    EXPECT_EQ(first->closes, 1);
    EXPECT_FALSE(first->alive);

    h.editor.testConnection();
    auto second = h.network.linkTo("127.0.0.7");
    ASSERT_TRUE(second);
    // Changing the address during a test drops the old link and starts a new one to the new
    // address.
    h.editor.setField(Field::Address, "127.0.0.8");  // retargets the running test
    EXPECT_FALSE(second->alive);
    auto third = h.network.linkTo("127.0.0.8");
    ASSERT_TRUE(third);
    EXPECT_EQ(h.editor.testText(), "WAIT FOR THE ANSWER");
    // A failure shows the socket's error text and drops the link.
    third->fail(socket_errors::ConnectionRefused, "Connection refused");
    EXPECT_EQ(h.editor.testText(), "Connection refused");
    EXPECT_FALSE(third->alive);

    // Counting the links made so far proves an invalid port opens none.
    const std::size_t made = h.network.links.size();
    h.editor.setField(Field::Port, "70000");
    h.editor.testConnection();
    EXPECT_EQ(h.editor.testText(), "INVALID PORT NUMBER: 70000");
    EXPECT_EQ(h.network.links.size(), made);
}

TEST(TerminalEditorOfferedAddresses, StaySortedAndBounded) {
    EditorHarness h;
    h.editor.offerAddress("127.0.0.30");
    h.editor.offerAddress("127.0.0.1");
    h.editor.offerAddress("127.0.0.30");
    h.editor.offerAddress("");
    // The repeat and the empty address are ignored.
    EXPECT_EQ(h.editor.offeredAddresses(), (Messages{"127.0.0.1", "127.0.0.30"}));

    Messages many;
    for (std::size_t i = 0; i < TerminalEditor::OfferedAddressLimit + 6; ++i)
        many.push_back("127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    h.editor.setOfferedAddresses(many);
    // Both overflows trim the list to OfferedAddressLimit and each leaves an error in the log.
    EXPECT_EQ(h.editor.offeredAddresses().size(), TerminalEditor::OfferedAddressLimit);
    h.editor.offerAddress("127.0.0.2");
    EXPECT_EQ(h.editor.offeredAddresses().size(), TerminalEditor::OfferedAddressLimit);
    EXPECT_EQ(h.logs.errorList().size(), 2u);
}

// In the whole library: a terminal the editor adds is connected by the connection
// timer, an edit that keeps the number is saved, the "Internet Cloud" mode narrows the
// numbers, and an address freed by the delete command is offered again.
TEST(TerminalEditorLibrary, AddsEditsAndOffersAddressesInTheLibrary) {
    LibraryFixture f;
    f.startWith({"0001,127.0.0.5,1024,=X,0,Ethernet"});
    TerminalEditor& editor = f.library->terminalEditor();
    editor.openAdd();
    ASSERT_TRUE(editor.setField(Field::Number, "7"));
    ASSERT_TRUE(editor.setField(Field::Address, "127.0.0.7"));
    EXPECT_EQ(editor.confirm(), Result::Added);
    EXPECT_NE(f.readConfig("TCPIP.CFG").find("0007,127.0.0.7,1024,"), std::string::npos);
    // The loop is bounded so a terminal that never connects fails the test instead of hanging it.
    for (int i = 0; i < 2000 && !f.link("127.0.0.7"); ++i) f.library->connectionTimerTick();
    EXPECT_TRUE(f.link("127.0.0.7"));

    ASSERT_TRUE(editor.openEdit(0));
    ASSERT_TRUE(editor.setField(Field::Port, "1025"));
    EXPECT_EQ(editor.confirm(), Result::Saved);
    EXPECT_NE(f.readConfig("TCPIP.CFG").find("0001,127.0.0.5,1025,"), std::string::npos);

    f.library->settings().internetCloud = true;
    editor.openAdd();
    // With the cloud flag on, number 9500 is refused and the count stays at the two terminals
    // already stored.
    ASSERT_TRUE(editor.setField(Field::Number, "9500"));
    ASSERT_TRUE(editor.setField(Field::Address, "127.0.0.95"));
    EXPECT_EQ(editor.confirm(), Result::Refused);
    EXPECT_EQ(f.library->registry().count(), 2u);
    editor.cancel();

    // The delete command takes the number unpadded and offers the freed address again.
    f.library->processCommandLine("D,7\x03");
    EXPECT_EQ(editor.offeredAddresses(), Messages{"127.0.0.7"});
}

}  // namespace
}  // namespace iplib
