// Card validation: loading "VeskalLibVal.txt" and answering punches, with the commands
// seen as the dispatcher receives them.
#include "automation/validation_list.h"

#include "support/faulty_file_system.h"
#include "unit/exchange_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace iplib {
namespace {

using namespace iplib::testing;

// Expected answer prefixes: Show comes before a shown message, Door1 and Door2 begin the commands
// of door 1 and door 2.
const std::string Show = "\xC7" "40";
const std::string Door1 = "\xDC";
const std::string Door2 = "\xDD";

// Runs CardValidation over a file system whose reads and appends can be made to fail, and keeps
// every line the dispatcher receives through its translate hook.
struct ValidationHarness : ExchangeHarness {
    FaultyFileSystem faulty;
    DrivePaths paths{root.path()};
    CardValidation validation{faulty, paths, clock, logs, dispatcher};
    std::vector<std::string> sent;
    int version = 0;

    ValidationHarness() {
        // The folder must exist before writeList writes the list into it.
        root.makeFolder("VESKAL.CFG/TCP_LIB_IP");
        validation.setConfigFolder(root.path() + "VESKAL.CFG/TCP_LIB_IP/");
        Dispatcher::Hooks hooks;
        // Copies each dispatched line into sent; takeSent hands them back and empties the list.
        hooks.translate = [this](std::string& line) { sent.push_back(line); };
        dispatcher.setHooks(std::move(hooks));
    }
    // Writes the list as a new version of the file (a modification time of its own).
    void writeList(const std::vector<std::string>& lines) {
        const std::string path = root.write("VESKAL.CFG/TCP_LIB_IP/VeskalLibVal.txt", joinCrLf(lines));
        // The modification time is one hour ago plus the version count in seconds, so two versions
        // written within the same real second still get different, increasing times.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1) + std::chrono::seconds(++version));
    }
    std::vector<std::string> takeSent() { return std::exchange(sent, {}); }
    // A punch of terminal 0012 with this first value.
    static std::string punch(const std::string& card) {
        // Builds the frame terminal 0012 sends for a punch, with the card exactly as given, spaces
        // and tabs included, in the field after the fixed header.
        return "0012," + std::string(1, STX) + "9M" "092612" "143000" "12" "01," + card + ",1,XY" + ETX;
    }
    // The tests expect "<missing>" when no punch log was written.
    std::string punchLog() { return readFile(validation.punchLogPath()); }
    bool errorLogged(const std::string& part) const {
        for (const auto& line : logs.errorList())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    // Advances the test clock, then ticks, so reloads that fall due by the new time take place.
    void passSeconds(int seconds) {
        clock.advanceSeconds(seconds);
        validation.tick();
    }
};

TEST(CardValidation, AcceptsAndRefusesCardsWithTheExactCommandsAndLogsEachDecision) {
    ValidationHarness h;
    // The holder name keeps its leading space, the door delay is 5, and $CARDNUMBER$ in the
    // not-found message stands for the card as punched.
    h.writeList({"$LOG_FILE$_ON$", "4711, Marie Dupont", "$DOOR_DELAY$,5", "$MSG_NOTFOUND$,Carte $CARDNUMBER$ ?"});
    h.validation.load();
    ASSERT_TRUE(h.validation.on());
    h.takeSent();

    // The spaces around the card do not stop it matching 4711; the name is shown with its leading
    // space, then door 1 opens with the delay written as two digits, 05.
    h.validation.validate(h.punch("  4711 "));
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{"0012," + Show + " Marie Dupont\xB3\x07",
                                                      "0012," + Door1 + "05" + ETX}));
    // An unknown card gets the $MSG_NOTFOUND$ text with the card as punched, tab included, and a
    // different second command in place of the door.
    h.validation.validate(h.punch("99\t9"));
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{"0012," + Show + "Carte 99\t9 ?\xB3\x07\x07\x07",
                                                      "0012,\xC4" + std::string(1, ETX)}));
    // In the punch log the tab inside the card becomes a space, which keeps the tab-separated
    // columns intact, and a NotFound line has an empty name; date and time come from the test
    // clock, not from the punch.
    EXPECT_EQ(h.punchLog(), "2026-12-09\t10:00:00\t4711\t Marie Dupont\tOk\r\n"
                            "2026-12-09\t10:00:00\t99 9\t\tNotFound\r\n");
}

TEST(CardValidation, DefaultsWithoutMessagesOrKeysAndNoPunchLogUntilAKeySaysSo) {
    ValidationHarness h;
    // $MSG_FOUND$ does not replace the name: a found card still shows Marie. Without $DOOR_DELAY$
    // the delay is 03, without $MSG_NOTFOUND$ a built-in text is shown, and without $LOG_FILE$_ON$
    // no punch log is written.
    h.writeList({"4711,Marie", "$MSG_FOUND$,Too late for 4711"});
    h.validation.load();
    h.takeSent();
    h.validation.validate(h.punch("4711"));
    h.validation.validate(h.punch("999"));
    EXPECT_EQ(h.takeSent(), (std::vector<std::string>{"0012," + Show + "Marie\xB3\x07", "0012," + Door1 + "03" + ETX,
                                                      "0012," + Show + "999 est un numero invalide !\xB3\x07\x07\x07",
                                                      "0012,\xC4" + std::string(1, ETX)}));
    EXPECT_EQ(h.punchLog(), "<missing>");
}

TEST(CardValidation, BridgeModeOpensTheDoorItsRecordAllowsAndShowsNothing) {
    struct Case { const char* card; std::vector<std::string> sent; };
    // In bridge mode a door command carries the $MODE_BRIDGE_DELAY$ of 04 and is followed, in the
    // same line, by a text naming the door.
    const std::string door1 = "0012," + Door1 + "04" + ETX + "><T1T04";
    const std::string door2 = "0012," + Door2 + "04" + ETX + "><T2T04";
    const Case cases[] = {
        {"1234$", {door2}},  // looked up as 1234, door 2 allowed by its key
        {"1234", {}},        // door 1 not among its keys
        {"ALL", {door1}},    {"ALL$", {door2}}, {"STAR$", {door2}},
        {"OTHER$", {}},      // another terminal's key
        {"UNKNOWN", {}},
    };
    // A fresh harness for each card, so the sends and punch log of one case cannot leak into the
    // next.
    for (const auto& c : cases) {
        ValidationHarness h;
        h.writeList({"$MODE_BRIDGE_ON$", "$MODE_BRIDGE_DELAY$,4", "$LOG_FILE$_ON$", "*,IDLE", "1234,Jean,0012-2",
                     "ALL,Tous,", "STAR,Tous, * ", "OTHER,Autre,0013-2"});
        h.validation.load();
        // The "*" idle line of the list is not broadcast in bridge mode.
        EXPECT_EQ(h.takeSent(), std::vector<std::string>{}) << "no idle prompt in bridge mode";
        h.validation.validate(h.punch(c.card));
        EXPECT_EQ(h.takeSent(), c.sent) << c.card;
        // Even with $LOG_FILE$_ON$ in the list, bridge mode writes no punch log.
        EXPECT_EQ(h.punchLog(), "<missing>") << c.card;
    }
}

TEST(CardValidation, LoadsAtStartOnChangesAndOnSynchronizeAndBroadcastsTheIdlePrompt) {
    ValidationHarness h;
    // With no file, validation stays off and a punch gets no answer at all.
    h.validation.load();
    h.validation.validate(h.punch("4711"));
    EXPECT_FALSE(h.validation.on());
    EXPECT_EQ(h.takeSent(), std::vector<std::string>{}) << "no file: no validation";

    h.writeList({"*,BONJOUR[CR]CARTE SVP", "4711,Marie"});
    h.validation.tick();  // the reload period starts
    // After 59 seconds the new file is not loaded yet; at 60 the reload period ends and it is.
    h.passSeconds(59);
    EXPECT_FALSE(h.validation.on());
    h.passSeconds(1);
    ASSERT_TRUE(h.validation.on());
    // The idle prompt goes to "*" as two commands, with [CR] from the list turned into CR LF.
    const std::vector<std::string> idle{"*,\xBB" "01\x0C" "BONJOUR\r\nCARTE SVP\xBB" "01,01,01,01,01,01,01",
                                        "*,\xC8" "01\x07\x07\x07\x07"};
    EXPECT_EQ(h.takeSent(), idle);
    // The shown list opens with a sync line stamped 10:01:00, the start at 10:00:00 plus 60 s,
    // counting 2 records, then the file's path, then the lines as written.
    EXPECT_EQ(h.validation.shownList(),
              (std::vector<std::string>{"*Last sync: Date:09-12-2026 Time:10:01:00 Records:2",
                                        "Fichier: " + h.validation.path(), "*,BONJOUR[CR]CARTE SVP", "4711,Marie"}));

    h.passSeconds(60);
    EXPECT_EQ(h.takeSent(), std::vector<std::string>{}) << "unchanged file: not read again";
    h.validation.synchronizeNow();
    EXPECT_EQ(h.takeSent(), idle) << "synchronize reads it even unchanged";

    h.writeList({"4711,Marie", "5000,Paul"});
    h.passSeconds(60);
    // Two header lines plus the two new records: the new version replaced the old one whole.
    EXPECT_EQ(h.validation.shownList().size(), 4u);
    h.validation.validate(h.punch("5000"));
    EXPECT_EQ(h.takeSent().size(), 2u);

    // the feature stays on and the list stays in force once the file is gone
    h.faulty.remove(h.validation.path());
    // Synchronizing after the file is removed keeps the last list and leaves validation on.
    h.validation.synchronizeNow();
    EXPECT_TRUE(h.validation.on());
    h.validation.validate(h.punch("5000"));
    EXPECT_EQ(h.takeSent().front(), "0012," + Show + "Paul\xB3\x07");
}

TEST(CardValidation, KeysLastForTheRunWhenLaterVersionsDoNotMentionThem) {
    ValidationHarness h;
    h.writeList({"$LOG_FILE$_ON$", "$MODE_BRIDGE_ON$", "$DOOR_DELAY$,7", "1,A"});
    h.validation.load();
    // This version leaves out $LOG_FILE$ and $DOOR_DELAY$ and turns bridge mode off explicitly.
    h.writeList({"1,A", "$MODE_BRIDGE_OFF$"});
    h.validation.load();
    EXPECT_TRUE(h.validation.punchLogOn()) << "only a restart stops the punch log";
    EXPECT_FALSE(h.validation.bridgeMode());
    EXPECT_EQ(h.validation.doorDelay(), 7);
}

TEST(CardValidation, AFileThatCannotBeReadWhollyLeavesTheListInForceAndIsReadAgain) {
    ValidationHarness h;
    h.writeList({"4711,Marie"});
    h.validation.load();

    // unreadable, then readable again at the next load
    h.writeList({"5000,Paul"});
    // Reads of any file whose name holds "VeskalLibVal" fail until healAll.
    h.faulty.fail(FaultyFileSystem::Op::ReadLines, "VeskalLibVal");
    h.validation.load();
    EXPECT_TRUE(h.errorLogged("cannot be read"));
    // The failed load leaves the earlier list, ending in 4711, in force.
    EXPECT_TRUE(h.validation.shownList().back() == "4711,Marie");
    h.faulty.healAll();
    h.validation.load();
    EXPECT_EQ(h.validation.shownList().back(), "5000,Paul");

    // rewritten while it is read: not taken, read again a second later
    int rewrites = 0;
    // The hook rewrites the file during the first read only, so that read sees a changed file and
    // is refused, and the reread one second later takes the hook's version.
    h.faulty.beforeReads("VeskalLibVal", [&] {
        if (rewrites++ == 0) h.writeList({"6000,Half"});
    });
    h.writeList({"6000,Luc", "7000,Eve"});
    h.validation.tick();
    h.validation.load();
    EXPECT_TRUE(h.errorLogged("changed while it was read"));
    EXPECT_EQ(h.validation.shownList().back(), "5000,Paul");
    h.passSeconds(1);
    EXPECT_EQ(h.validation.shownList().back(), "6000,Half");
}

TEST(CardValidation, OversizedFilesAndLinesAreBoundedAndNamedInTheErrorLog) {
    ValidationHarness h;
    // far more lines than are read, one of them a megabyte of binary bytes
    std::vector<std::string> lines{"1,First", std::string(1 << 20, '\xFF') + ",X", std::string("\0,NUL", 5)};
    for (int i = 0; i < 20000; ++i) lines.push_back(std::to_string(100000 + i) + ",Holder");
    h.writeList(lines);
    h.validation.load();
    const auto shown = h.validation.shownList();
    ASSERT_EQ(shown.size(), 2u + CardValidation::Limits.maxLines - 1);
    EXPECT_EQ(shown[2], "1,First");
    EXPECT_EQ(shown[3], std::string("\0,NUL", 5));
    EXPECT_EQ(shown.back(), std::to_string(100000 + 14996) + ",Holder");
    EXPECT_TRUE(h.errorLogged("line 2 of"));
    EXPECT_TRUE(h.errorLogged("only the first 15000"));

    // a file larger than the bound is not read at all, and said once per version
    h.writeList({std::string(CardValidation::Limits.maxBytes + 1, 'x')});
    h.validation.load();
    h.validation.load();
    EXPECT_EQ(h.validation.shownList().size(), shown.size());
    std::size_t said = 0;
    // The message names the bound, 8388608, and two loads of the same version log it only once.
    for (const auto& line : h.logs.errorList()) said += line.find("more than 8388608") != std::string::npos;
    EXPECT_EQ(said, 1u);
}

TEST(CardValidation, AnAnswerThatCannotBeQueuedIsNamedInTheErrorLog) {
    ValidationHarness h;
    // Terminal 12 is added as not connected, so its answers cannot be queued.
    h.addTerminal(12, false);
    h.writeList({"4711,Marie"});
    h.validation.load();
    h.validation.validate(h.punch("4711"));
    // The same punch with its terminal number replaced by 0077, a terminal the harness does not
    // know.
    h.validation.validate("0077" + h.punch("4711").substr(4));
    EXPECT_TRUE(h.errorLogged("answer not sent, terminal 0012 not connected: 0012,\xC7" "40Marie"));
    EXPECT_TRUE(h.errorLogged("answer not sent, terminal 0077 unknown: 0077,"));
}

TEST(CardValidation, PunchLogFailuresAreSaidOnceEachWay) {
    ValidationHarness h;
    h.writeList({"$LOG_FILE$_ON$", "1,A"});
    h.validation.load();
    // Appends to the punch log fail for three punches, which log one error between them.
    h.faulty.fail(FaultyFileSystem::Op::Append, "Log_Punch");
    for (int i = 0; i < 3; ++i) h.validation.validate(h.punch("1"));
    h.faulty.healAll();
    // After healing, this punch's write logs one "written again" line, and the log holds only this
    // punch.
    h.validation.validate(h.punch("1"));
    std::size_t failing = 0, again = 0;
    for (const auto& line : h.logs.errorList()) {
        failing += line.find("PUNCH LOG: cannot write") != std::string::npos;
        again += line.find("written again") != std::string::npos;
    }
    EXPECT_EQ(failing, 1u);
    EXPECT_EQ(again, 1u);
    EXPECT_EQ(h.punchLog(), "2026-12-09\t10:00:00\t1\tA\tOk\r\n");
}

}  // namespace
}  // namespace iplib
