/*
 * Tests for ControlCommands, which takes one control line per processLine call and answers through
 * the postStatus hook. ControlHarness builds the commands on the shared registry, terminal list,
 * dispatcher and logs of TerminalChangesHarness. Its hooks record every answer, macro, delay
 * notice, process end and reload, and its flags stand in for the cloud mode and the blocking item.
 * Each test sends ETX-ended lines through run() and compares the answers byte for byte. It then
 * checks the registry, the saved list file, the error log and the transmit queues. The tests cover
 * add, delete, renumber, list, test, stop, the window commands and commands sent on to terminals.
 */
#include "exchange/control_commands.h"

#include "unit/exchange_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace iplib {
namespace {

using namespace iplib::testing;

// Appends the ETX that ends every complete control line; every expected answer ends with one too.
std::string etx(const std::string& text) { return text + ETX; }

// prioritySlot is declared before commands, so it is initialized before commands is built with it;
// the tests read it after each line to see which slot a terminal command marked.
struct ControlHarness : TerminalChangesHarness {
    int prioritySlot = -1;
    ControlCommands commands{registry, terminalList, dispatcher, changes, op, logs, clock, prioritySlot};
    std::vector<std::string> answers;
    std::vector<std::string> offeredAddresses;
    std::vector<std::pair<std::string, std::string>> macros;
    std::vector<std::string> delays;
    // Read by the internetCloud and ddeCommandItemBlocks hooks on each call, so a test can switch
    // modes between two lines.
    bool cloud = false;
    bool blocked = false;
    int reloads = 0;
    int ends = 0;
    std::vector<std::string> mobiles, bridges;

    // The hooks only record or return harness state, so each test can check exactly which side
    // effects a line caused.
    ControlHarness() {
        ControlCommands::Hooks hooks;
        hooks.postStatus = [this](const std::string& l) { answers.push_back(l); };
        hooks.sendMacro = [this](const std::string& n, const std::string& m) { macros.emplace_back(n, m); };
        hooks.endProcess = [this] { ++ends; };
        hooks.internetCloud = [this] { return cloud; };
        hooks.delaysCommandReceived = [this](const std::string& n) { delays.push_back(n); };
        // While blocked is true, the tests expect lines to get no answer, no queued command and no
        // delay notice.
        hooks.ddeCommandItemBlocks = [this] { return blocked; };
        hooks.mobileEntries = [this] { return mobiles; };
        hooks.bridgeEntries = [this] { return bridges; };
        commands.setHooks(hooks);
        // The reload hook counts reloads and then reloads the list file, so the registry matches
        // the saved file after a delete.
        changes.setHooks({.offerAddress = [this](const std::string& a) { offeredAddresses.push_back(a); },
                          .reload =
                              [this] {
                                  ++reloads;
                                  terminalList.load();
                              }});
    }
    // The answers of one line.
    std::vector<std::string> run(const std::string& line) {
        // Clearing first makes the result hold only the answers to this one line, never those of
        // earlier lines.
        answers.clear();
        commands.processLine(line);
        return answers;
    }
    // Reads the list file back from disk, so the tests check what was saved and not only what is
    // in memory.
    std::string savedList() { return readFile(terminalList.path()); }
};

using Answers = std::vector<std::string>;

// The cases share one harness and run in order, so later cases see earlier additions: the second
// case finds 12 already added. A success echoes the number padded to four digits (12 becomes
// 0012); a refusal echoes it as received.
TEST(ControlAdd, AnswersEveryCaseByteForByte) {
    struct Case {
        std::string line;
        Answers answers;
        std::string addedLine;  // "" when nothing is added
    };
    const Case cases[] = {
        {etx("A,12,127.0.1.50,1024,0,Ethernet"), {etx("0000,10-ADD,0012,127.0.1.50,1024,0,Ethernet,01-OK")},
         "0012,127.0.1.50,1024,=WAIT FOR THE ANSWER,0,Ethernet"},
        // the same number again: echoed as received
        {etx("A,12,127.0.1.50,1024,0,Ethernet"), {etx("0000,10-ADD,12,127.0.1.50,1024,0,Ethernet,02-EXIST")}, ""},
        {etx("A,0012.5,127.0.1.99,1024,0,Ethernet"), {etx("0000,10-ADD,0012.5,127.0.1.99,1024,0,Ethernet,02-EXIST")},
         ""},
        // the same address and port under another number
        {etx("A,13,127.0.1.50,01024,0,Cellular"), {etx("0000,10-ADD,13,127.0.1.50,01024,0,Cellular,02-EXIST")}, ""},
        // the same address on another port is another terminal
        {etx("A,14,127.0.1.50,1025,0,Cellular"), {etx("0000,10-ADD,0014,127.0.1.50,1025,0,Cellular,01-OK")},
         "0014,127.0.1.50,1025,=WAIT FOR THE ANSWER,0,Cellular"},
        {etx("A,15,127.0.1.51,1024,0,ethernet"), {etx("0000,10-ADD,15,127.0.1.51,1024,0,ethernet,04-TYPE_ERROR")}, ""},
        {etx("A,15,127.0.1.51,1024,0,Internet"), {etx("0000,10-ADD,15,127.0.1.51,1024,0,Internet,04-TYPE_ERROR")}, ""},
        // the type is trimmed, the zone is echoed as received and stored trimmed
        {etx("A, 7,127.0.1.7,1024, -02:00 ,  RQ05T "),
         {etx("0000,10-ADD,0007,127.0.1.7,1024, -02:00 ,RQ05T,01-OK")},
         "0007,127.0.1.7,1024,=WAIT FOR THE ANSWER,-02:00,RQ05T"},
        {etx("A,9999,127.0.1.9,1024,0,QBX-Vorlindex"),
         {etx("0000,10-ADD,9999,127.0.1.9,1024,0,QBX-Vorlindex,01-OK")},
         "9999,127.0.1.9,1024,=WAIT FOR THE ANSWER,0,QBX-Vorlindex"},
        // a zone name the time-zone database knows is stored as given
        {etx("A,18,127.0.1.18,1024,Europe/Paris,Ethernet"),
         {etx("0000,10-ADD,0018,127.0.1.18,1024,Europe/Paris,Ethernet,01-OK")},
         "0018,127.0.1.18,1024,=WAIT FOR THE ANSWER,Europe/Paris,Ethernet"},
        // invalid numbers: nothing added, no answer
        {etx("A,0,127.0.1.60,1024,0,Ethernet"), {}, ""},
        {etx("A,10000,127.0.1.60,1024,0,Ethernet"), {}, ""},
        {etx("A,-5,127.0.1.60,1024,0,Ethernet"), {}, ""},
        {etx("A,abc,127.0.1.60,1024,0,Ethernet"), {}, ""},
        // fields missing
        {etx("A"), {etx("0000,10-ADD,,,,,,04-TYPE_ERROR")}, ""},
        {etx("A,16,127.0.1.16"), {etx("0000,10-ADD,16,127.0.1.16,,,,04-TYPE_ERROR")}, ""},
        // escapes are decoded first: "%65%" is "A"
        {etx("%65%,17,127.0.1.17,1024,0,Ethernet"), {etx("0000,10-ADD,0017,127.0.1.17,1024,0,Ethernet,01-OK")},
         "0017,127.0.1.17,1024,=WAIT FOR THE ANSWER,0,Ethernet"},
    };
    ControlHarness h;
    for (const auto& c : cases) {
        // A new terminal is appended, so its slot is the count before the add: the first add lands
        // in slot 0.
        const std::size_t before = h.registry.count();
        EXPECT_EQ(h.run(c.line), c.answers) << c.line;
        if (c.addedLine.empty()) {
            EXPECT_EQ(h.registry.count(), before) << c.line;
            continue;
        }
        ASSERT_EQ(h.registry.count(), before + 1) << c.line;
        const int slot = static_cast<int>(before);
        EXPECT_EQ(h.registry.line(slot), c.addedLine);
        // The number is read back from the stored line, so the slot index must be found under the
        // stored number, not under the typed text.
        EXPECT_EQ(h.registry.slotOf(text::numericValue(c.addedLine)), slot);
        // A newly added terminal starts with its link down until it connects.
        EXPECT_EQ(h.registry.state(slot).link.state, LinkState::Down);
        // Each stored line is saved followed by CRLF.
        EXPECT_NE(h.savedList().find(c.addedLine + "\r\n"), std::string::npos);
    }
}

// With the cloud hook on, 9500 gets no answer and is not added, while 8999 is accepted; with it
// off, 9500 is accepted, giving two terminals.
TEST(ControlAdd, NumberRangeFollowsTheCloudModeAndOtherDevices) {
    ControlHarness h;
    h.cloud = true;
    EXPECT_EQ(h.run(etx("A,9500,127.0.1.95,1024,0,Ethernet")), Answers{});
    EXPECT_EQ(h.run(etx("A,8999,127.0.1.89,1024,0,Ethernet")).size(), 1u);
    h.cloud = false;
    EXPECT_EQ(h.run(etx("A,9500,127.0.1.95,1024,0,Ethernet")).size(), 1u);
    EXPECT_EQ(h.registry.count(), 2u);

    // bridges and mobile devices take part in the duplicate check through their hooks
    std::vector<std::string> bridgeMessages, mobileMessages;
    // Any message returned by the bridge or mobile hook counts as a duplicate, so the add is
    // answered 02-EXIST and the count stays at two.
    h.rules.setHooks({[&](const TerminalFields&) { return bridgeMessages; },
                      [&](const TerminalFields&) { return mobileMessages; }});
    mobileMessages = {"ERROR DOUBLE ID NUMBER (Check in section: Mobile)!"};
    EXPECT_EQ(h.run(etx("A,20,127.0.1.20,1024,0,Ethernet")),
              Answers{etx("0000,10-ADD,20,127.0.1.20,1024,0,Ethernet,02-EXIST")});
    mobileMessages.clear();
    bridgeMessages = {"ERROR DOUBLE ID NUMBER (Check in section: Bridge IP)!"};
    EXPECT_EQ(h.run(etx("A,20,127.0.1.20,1024,0,Ethernet")),
              Answers{etx("0000,10-ADD,20,127.0.1.20,1024,0,Ethernet,02-EXIST")});
    EXPECT_EQ(h.registry.count(), 2u);
}

// Each case gets a fresh harness with one saved terminal, so a refusal can be checked against a
// known file and count.
TEST(ControlAdd, FieldsTheTerminalListCannotHoldAreRefusedAndNothingIsSaved) {
    struct Case {
        std::string line;
        std::string answer;  // without the ETX
    };
    const Case cases[] = {
        {"A,21,127.0.1.21\r\n0022,127.0.1.22,1024,0,Ethernet",
         "0000,10-ADD,21,127.0.1.21%13%%10%0022,127.0.1.22,1024,0,04-TYPE_ERROR"},
        {"A,21,127.0.1.21,1024=X,0,Ethernet", "0000,10-ADD,21,127.0.1.21,1024=X,0,Ethernet,04-TYPE_ERROR"},
        {"A,21,127.0.1.21,1024,=0,Ethernet", "0000,10-ADD,21,127.0.1.21,1024,=0,Ethernet,04-TYPE_ERROR"},
        {"A,21=,127.0.1.21,1024,0,Ethernet", "0000,10-ADD,21=,127.0.1.21,1024,0,Ethernet,04-TYPE_ERROR"},
        // a comma typed as an escape is decoded before the fields are cut: another field
        {"A,21,127.0.1.21%44%x,1024,0,Ethernet", "0000,10-ADD,21,127.0.1.21,x,1024,0,04-TYPE_ERROR"},
        {"A,21,127.0.1.21\x01,1024,0,Ethernet", "0000,10-ADD,21,127.0.1.21%1%,1024,0,Ethernet,04-TYPE_ERROR"},
        {"A,21,127.0.1.21,1024,0\t,Ethernet", "0000,10-ADD,21,127.0.1.21,1024,0%9%,Ethernet,04-TYPE_ERROR"},
        {"A,21,127.0.1.21\xFA,1024,0,Ethernet", "0000,10-ADD,21,127.0.1.21%250%,1024,0,Ethernet,04-TYPE_ERROR"},
        {"A,21,127.0.1.21\x7F,1024,0,Ethernet", "0000,10-ADD,21,127.0.1.21%127%,1024,0,Ethernet,04-TYPE_ERROR"},
        {"A,21,127.0.1.21%2%,1024,0,Ethernet", "0000,10-ADD,21,127.0.1.21%2%,1024,0,Ethernet,04-TYPE_ERROR"},
        // zones that are neither an offset nor a name the time-zone database knows
        {"A,12,127.0.1.50,1024,Mars/Olympus,Ethernet",
         "0000,10-ADD,12,127.0.1.50,1024,Mars/Olympus,Ethernet,04-TYPE_ERROR"},
        {"A,21,127.0.1.21,1024,25:00,Ethernet", "0000,10-ADD,21,127.0.1.21,1024,25:00,Ethernet,04-TYPE_ERROR"},
        {"A,21,127.0.1.21,1024,europe/paris,Ethernet",
         "0000,10-ADD,21,127.0.1.21,1024,europe/paris,Ethernet,04-TYPE_ERROR"},
        // an ETX inside the line ends nothing: every ETX is removed before the fields
        {"A,21,127.0.1.21\x03,1024,0,Ethernet", "0000,10-ADD,0021,127.0.1.21,1024,0,Ethernet,01-OK"},
    };
    for (const auto& c : cases) {
        ControlHarness h;
        h.addTerminal(1, false);
        h.terminalList.save();
        const std::string savedBefore = h.savedList();
        EXPECT_EQ(h.run(etx(c.line)), Answers{etx(c.answer)}) << c.line;
        // The last case is accepted, so the refusal checks below do not apply to it.
        if (c.answer.ends_with("01-OK")) continue;
        EXPECT_EQ(h.registry.count(), 1u) << c.line;
        EXPECT_EQ(h.savedList(), savedBefore) << c.line;
        // Every refusal is logged as CONTROL COMMAND REFUSED.
        ASSERT_FALSE(h.logs.errorList().empty()) << c.line;
        EXPECT_NE(h.logs.errorList().back().find("CONTROL COMMAND REFUSED"), std::string::npos) << c.line;
    }

    // Fields too long for one line of the list file are refused too.
    ControlHarness h;
    // An address of exactly MaxFieldBytes bytes is already refused, and nothing is added.
    const std::string longAddress(TerminalRules::MaxFieldBytes, '1');
    EXPECT_EQ(h.run(etx("A,21," + longAddress + ",1024,0,Ethernet")),
              Answers{etx("0000,10-ADD,21," + longAddress + ",1024,0,Ethernet,04-TYPE_ERROR")});
    EXPECT_EQ(h.registry.count(), 0u);
}

// Checks that the trimmed zone and a raw byte decoded from %250% survive a save and a load
// unchanged.
TEST(ControlAdd, WhatIsAddedComesBackFromTheNextLoadUnchanged) {
    ControlHarness h;
    ASSERT_EQ(h.run(etx("A,21,127.0.1.21,1024, -02:00 ,Cellular")).size(), 1u);
    ASSERT_EQ(h.run(etx("A,22,127.0.1.22%250%,1024,0,Ethernet")).size(), 1u);
    const auto lines = h.registry.lines();
    ASSERT_TRUE(h.terminalList.load());
    EXPECT_EQ(h.registry.lines(), lines);
}

// Three connected terminals in slots 0 to 2; unknown numbers, a missing number and an out-of-range
// number are all answered 03-NOT EXIST without a reload.
TEST(ControlDelete, RemovesReloadsAndOffersTheAddressAgain) {
    ControlHarness h;
    for (int n : {1, 2, 3}) h.addTerminal(n, true);
    h.terminalList.save();

    EXPECT_EQ(h.run(etx("D,55")), Answers{etx("0000,11-DEL,55,03-NOT EXIST")});
    EXPECT_EQ(h.run(etx("D")), Answers{etx("0000,11-DEL,,03-NOT EXIST")});
    EXPECT_EQ(h.run(etx("D,99999")), Answers{etx("0000,11-DEL,99999,03-NOT EXIST")});
    EXPECT_EQ(h.reloads, 0);

    // Deleting 2 reloads once; terminal 3 then moves from slot 2 to slot 1 and the saved file no
    // longer holds 0002.
    EXPECT_EQ(h.run(etx("D,0002")), Answers{etx("0000,11-DEL,0002,01-OK")});
    EXPECT_EQ(h.offeredAddresses, std::vector<std::string>{"127.0.1.3"});
    EXPECT_EQ(h.reloads, 1);
    ASSERT_EQ(h.registry.count(), 2u);
    EXPECT_EQ(h.registry.slotOf(3), 1);
    EXPECT_EQ(h.registry.slotOf(2), NO_SLOT);
    EXPECT_EQ(h.savedList().find("0002,"), std::string::npos);
}

// With the changes hooks cleared and a second ControlCommands without hooks, the delete still
// reloads the list file, so terminal 2 moves to slot 0.
TEST(ControlDelete, WithoutAReloadHookTheListFileIsReloaded) {
    ControlHarness h;
    h.addTerminal(1, true);
    h.addTerminal(2, true);
    h.terminalList.save();
    h.changes.setHooks({});
    ControlCommands bare{h.registry, h.terminalList, h.dispatcher, h.changes, h.op, h.logs, h.clock, h.prioritySlot};
    bare.processLine(etx("D,1"));
    ASSERT_EQ(h.registry.count(), 1u);
    EXPECT_EQ(h.registry.slotOf(2), 0);
}

// Renumber answers pad both numbers to four digits (12 to 0012, -3 to -003) and leave longer ones
// such as 99999 as they are.
TEST(ControlRenumber, AnswersAndRewritesTheLine) {
    ControlHarness h;
    const int twelve = h.addTerminal(12, true, terminal_types::Cellular, "127.0.1.12", "2000");
    h.addTerminal(13, true);
    // A status and zone are set on the line, so the test can check what a failed renumber leaves
    // untouched and what a successful one rewrites.
    h.registry.setLine(twelve, "0012,127.0.1.12,2000,=CLOSE 12-09-2026 09:00:00,02:00,Cellular");

    struct Case { std::string line; Answers answers; };
    const Case cases[] = {
        {etx("R,12,13"), {etx("0000,07-RENAME,0012,0013,02-0013 EXIST")}},
        {etx("R,55,56"), {etx("0000,07-RENAME,0055,0056,03-0055 NOT EXIST")}},
        {etx("R"), {etx("0000,07-RENAME,0000,0000,03-0000 NOT EXIST")}},
        {etx("R,99999,1"), {etx("0000,07-RENAME,99999,0001,03-99999 NOT EXIST")}},
        // a new number no terminal can have is answered like an unknown terminal...
        {etx("R,12,10000"), {etx("0000,07-RENAME,0012,10000,03-10000 NOT EXIST")}},
        {etx("R,12,0"), {etx("0000,07-RENAME,0012,0000,03-0000 NOT EXIST")}},
        {etx("R,12,-3"), {etx("0000,07-RENAME,0012,-003,03--003 NOT EXIST")}},
        // ...but only after the old number and the duplicates are checked
        {etx("R,55,0"), {etx("0000,07-RENAME,0055,0000,03-0055 NOT EXIST")}},
        {etx("R,12,20000"), {etx("0000,07-RENAME,0012,20000,02-20000 EXIST")}},
    };
    // A line loaded from an old file may carry a number the editor refuses today.
    h.registry.addTerminal("20000,127.0.1.200,1024,=WAIT FOR THE ANSWER,0,Ethernet");
    // The cases run in order on the same harness; none may change terminal 12's line.
    for (const auto& c : cases) EXPECT_EQ(h.run(c.line), c.answers) << c.line;
    // The refused R,12,-3 line is written to the error log as received.
    EXPECT_NE(h.logs.errorList().back().find("R,12,-3"), std::string::npos);
    EXPECT_EQ(h.registry.line(twelve), "0012,127.0.1.12,2000,=CLOSE 12-09-2026 09:00:00,02:00,Cellular");

    // A successful renumber rewrites the number and the status to =RENAME OK !, moves the number
    // index from 12 to 14 and saves the line.
    EXPECT_EQ(h.run(etx("R,12,14")), Answers{etx("0000,07-RENAME,0012,0014,01-OK")});
    EXPECT_EQ(h.registry.line(twelve), "0014,127.0.1.12,1024,=RENAME OK !,02:00,Cellular");
    EXPECT_EQ(h.registry.slotOf(14), twelve);
    EXPECT_EQ(h.registry.slotOf(12), NO_SLOT);
    EXPECT_EQ(h.registry.numberOf(twelve), 14);
    EXPECT_NE(h.savedList().find("0014,127.0.1.12,1024,=RENAME OK !,02:00,Cellular\r\n"), std::string::npos);

    // renumbering a terminal to its own number is allowed
    EXPECT_EQ(h.run(etx("R,14,14")), Answers{etx("0000,07-RENAME,0014,0014,01-OK")});

    // the "Internet Cloud" call-in mode keeps the numbers above 8999 for its slots
    h.cloud = true;
    // In cloud mode a new number above 8999 is answered like an unknown terminal, and the terminal
    // keeps number 14.
    EXPECT_EQ(h.run(etx("R,14,9500")), Answers{etx("0000,07-RENAME,0014,9500,03-9500 NOT EXIST")});
    EXPECT_EQ(h.registry.slotOf(14), twelve);
}

// Each entry is number=1 or =0, followed by a comma, and an empty list answers "0000,06-". The
// test expects connected terminals, CONNECTED mobiles and OK bridges as 1, and the rest as 0.
TEST(ControlList, ListsTerminalsMobileDevicesAndBridges) {
    ControlHarness h;
    EXPECT_EQ(h.run(etx("?")), Answers{etx("0000,06-")});
    h.addTerminal(1, true);
    h.addTerminal(2, false);
    EXPECT_EQ(h.run(etx("?")), Answers{etx("0000,06-0001=1,0002=0,")});
    h.mobiles = {"0100,23,CONNECTED", "0101,24,WAIT"};
    h.bridges = {"0200,127.0.1.200,OK", "0201,127.0.1.201,DOWN"};
    EXPECT_EQ(h.run(etx("?")), Answers{etx("0000,06-0001=1,0002=0,0100=1,0101=0,0200=1,0201=0,")});
}

TEST(ControlCommandsTest, TestStopAndWindows) {
    ControlHarness h;
    h.clock.set({2026, 12, 9, 15, 20, 33, 400});
    // The test answer shows the clock time as HH:MM:SS; the 400 milliseconds are dropped.
    EXPECT_EQ(h.run(etx("#")), Answers{etx("0000,08-#OK 15:20:33")});
    // Q answers nothing, calls endProcess once and logs the stop with the received line.
    EXPECT_EQ(h.run(etx("Q")), Answers{});
    EXPECT_EQ(h.ends, 1);
    ASSERT_FALSE(h.logs.errorList().empty());
    EXPECT_NE(h.logs.errorList().back().find("LIBRARY STOPPED BY THE CONTROL COMMAND Q: Q"), std::string::npos)
        << h.logs.errorList().back();

    // The window cases run in order on the same operator state: '-' shows the main window
    // minimised and hides the bells and link-file windows, '+' restores it, '<' hides it and '>'
    // shows it again.
    struct Case { char command; bool main, minimised, bells, link; };
    const Case cases[] = {
        {'-', true, true, false, false},
        {'+', true, false, false, false},
        {'<', false, false, false, false},
        {'>', true, false, false, false},
    };
    h.op.setVisible(Window::Bells, true);
    h.op.setVisible(Window::LinkFiles, true);
    for (const auto& c : cases) {
        EXPECT_EQ(h.run(etx(std::string(1, c.command))), Answers{}) << c.command;
        EXPECT_EQ(h.op.visible(Window::Main), c.main) << c.command;
        EXPECT_EQ(h.op.minimised(), c.minimised) << c.command;
        EXPECT_EQ(h.op.visible(Window::Bells), c.bells) << c.command;
        EXPECT_EQ(h.op.visible(Window::LinkFiles), c.link) << c.command;
    }
}

// Lines without a final ETX, an empty line, a lone ETX and text after the ETX are all ignored.
TEST(ControlCommandsTest, LinesThatAreNotProcessed) {
    ControlHarness h;
    h.addTerminal(12, true);
    for (const std::string& line : {std::string("#"), std::string("#OK"), std::string(1, ETX), std::string(),
                                   std::string("0012,HELLO"), etx("#") + "X"}) {
        EXPECT_EQ(h.run(line), Answers{}) << line;
    }
    // While the blocking hook returns true, even valid lines are dropped: terminal 12 in slot 0
    // gets no command and no delay notice is recorded.
    h.blocked = true;
    EXPECT_EQ(h.run(etx("#")), Answers{});
    EXPECT_EQ(h.run(etx("0099,X")), Answers{});
    h.blocked = false;
    EXPECT_TRUE(h.queue(0).empty());
    EXPECT_TRUE(h.delays.empty());
    // escapes that do not decode leave the line as it is
    EXPECT_EQ(h.run(etx("#%999%")), Answers{etx("0000,08-#OK 10:00:00")});
    EXPECT_EQ(h.run(etx("#%12")), Answers{etx("0000,08-#OK 10:00:00")});
    // an escape may produce the ETX itself
    EXPECT_EQ(h.run("#%3%"), Answers{etx("0000,08-#OK 10:00:00")});
}

// A command sent to a terminal gets no answer and sets prioritySlot to its slot. An unknown
// number, an unconnected terminal or a missing comma is answered. The broadcast "*" leaves NO_SLOT
// and is queued once in the broadcast queue.
TEST(ControlTerminalCommand, AnswersOnlyWhatCouldNotBeSent) {
    ControlHarness h;
    const int twelve = h.addTerminal(12, true);
    const int thirteen = h.addTerminal(13, false);

    struct Case { std::string line; Answers answers; int priority; };
    const Case cases[] = {
        {etx("0012,HELLO"), {}, twelve},
        {etx("12,HELLO"), {}, twelve},
        {etx("0099,HELLO"), {etx("0099,05-NOT_FOUND")}, NO_SLOT},
        {etx("0013,HELLO"), {etx("0013,03-ERR[9999]:SEND COMM TO ERR QBX [VESKAL_MSG]")}, thirteen},
        {etx("*,HELLO"), {}, NO_SLOT},
        {etx("123456,X"), {etx("123456,05-NOT_FOUND")}, NO_SLOT},
        // no comma: no number for the answer
        {etx("0099"), {etx(",05-NOT_FOUND")}, NO_SLOT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h.run(c.line), c.answers) << c.line;
        EXPECT_EQ(h.prioritySlot, c.priority) << c.line;
    }
    // The queued text keeps the number as typed, "0012" or "12", joined to the command by SEP.
    EXPECT_EQ(h.queue(twelve), (std::vector<std::string>{"0012" + std::string(1, SEP) + "HELLO",
                                                         "12" + std::string(1, SEP) + "HELLO"}));
    ASSERT_EQ(h.registry.broadcastQueue().size(), 1u);
    EXPECT_EQ(h.registry.broadcastQueue().front().shown(), "*" + std::string(1, SEP) + "HELLO");
    EXPECT_TRUE(h.queue(thirteen).empty());
    // The delay hook gets the number padded to four digits, "0000" for "*", "123456" unchanged and
    // an empty string when there is no comma.
    EXPECT_EQ(h.delays, (std::vector<std::string>{"0012", "0012", "0099", "0013", "0000", "123456", ""}));
}

// For both screen bytes, a command is queued twice unless setPasDouble(true) was called.
TEST(ControlTerminalCommand, ScreenCommandsAreSentTwiceUnlessPasDouble) {
    for (const char screen : {static_cast<char>(186), static_cast<char>(200)}) {
        for (bool pasDouble : {false, true}) {
            ControlHarness h;
            const int twelve = h.addTerminal(12, true);
            h.commands.setPasDouble(pasDouble);
            EXPECT_EQ(h.run(etx(std::string("0012,") + screen + "01")), Answers{});
            EXPECT_EQ(h.queue(twelve).size(), pasDouble ? 1u : 2u);
        }
    }
    ControlHarness h;
    h.addTerminal(12, false);
    // only the second result is answered: one answer for two dispatches
    EXPECT_EQ(h.run(etx("0012,\xBA" "01")), Answers{etx("0012,03-ERR[9999]:SEND COMM TO ERR QBX [VESKAL_MSG]")});
}

TEST(ControlTerminalCommand, MacroCallsSendTheMacroAndTheRestGoesOn) {
    ControlHarness h;
    const int twelve = h.addTerminal(12, true);
    // The leading space is trimmed before the ETX is removed, so the space before it stays. The
    // macro name is upper-cased, the MACRO: prefix is dropped from the queued text, and the
    // trailing space stays there.
    EXPECT_EQ(h.run(etx(" 0012,MACRO:open door ")), Answers{});
    EXPECT_EQ(h.macros, (std::vector<std::pair<std::string, std::string>>{{"0012", "OPEN DOOR"}}));
    // the line goes on as trimmed before its ETX was removed
    EXPECT_EQ(h.queue(twelve), std::vector<std::string>{"0012" + std::string(1, SEP) + "OPEN DOOR "});

    // The macro hook is called even for an unknown terminal, before the NOT_FOUND answer.
    EXPECT_EQ(h.run(etx("0099,MACRO:X")), Answers{etx("0099,05-NOT_FOUND")});
    EXPECT_EQ(h.macros.back(), (std::pair<std::string, std::string>{"0099", "X"}));
    // lower case is no macro call
    EXPECT_EQ(h.run(etx("0012,macro:x")), Answers{});
    EXPECT_EQ(h.macros.size(), 2u);
    EXPECT_EQ(h.queue(twelve).back(), "0012" + std::string(1, SEP) + "macro:x");
}

// The fixed seed makes the 3000 random lines repeatable. Each line is shorter than 40 bytes, about
// one byte in four is random, and about half end in ETX.
TEST(ControlCommandsTest, ArbitraryBytesNeverCrashAndGetAtMostOneAnswer) {
    ControlHarness h;
    h.addTerminal(12, true);
    h.addTerminal(13, false);
    std::mt19937 random(12345);
    const std::string alphabet = std::string("ADR?#Q-+<>0123,%*MACRO: \x02\x03\xBA\xC8\xFA\xFF");
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        const int length = static_cast<int>(random() % 40);
        for (int k = 0; k < length; ++k)
            line += random() % 4 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        if (random() % 2) line += ETX;
        const auto answers = h.run(line);
        // Whatever the input, a line gets at most one answer, and each answer ends in ETX.
        EXPECT_LE(answers.size(), 1u) << line;
        for (const auto& a : answers) EXPECT_EQ(a.back(), ETX);
    }
    // Each line adds at most one terminal, so 3000 lines add at most 3000.
    EXPECT_LE(h.registry.count(), 3000u);
}

}  // namespace
}  // namespace iplib
