/*
 * Tests macro files and the Macros component that sends them. It covers how the terminals line and
 * the command lines are read, sending a macro to one terminal or as a broadcast, reusing cached
 * commands while a file's size and time stay the same, and connect macros queued per terminal and
 * served a bounded number of lines per tick. It also covers the editor, which adds, edits, saves
 * at the next tick and removes macro files. MacrosHarness builds Macros over the ExchangeHarness
 * dispatcher, files, logs and operator, and points it at the temporary root folder. It installs
 * beforeDispatch as the dispatcher's translate hook, which the ordering test relies on to get a
 * terminal's waiting macro out ahead of its other lines.
 */
#include "exchange/macros.h"

#include "unit/exchange_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace iplib {
namespace {

using namespace iplib::testing;

struct MacrosHarness : ExchangeHarness {
    // Built from members of the base harness, which are initialised before this member.
    Macros macros{dispatcher, files, logs, op};

    MacrosHarness() {
        macros.setConfigFolder(root.path());
        // Only the translate hook is set; every line handed to the dispatcher passes through
        // beforeDispatch first, and the other hooks stay empty.
        dispatcher.setHooks({.translate = [this](std::string& line) { macros.beforeDispatch(line); },
                             .addToLastCommands = {}, .toBridges = {}, .toMobileDevices = {}});
    }
    // A macro file: terminals line, description, three empty lines, then the commands.
    void writeMacro(const std::string& file, const std::string& terminals, const std::vector<std::string>& commands) {
        // The description is always "d"; the commands are joined with CRLF before
        // macro_file::fileBytes lays out the file.
        files.writeAtomic(root.path() + file, macro_file::fileBytes(terminals, "d", joinLines(commands)));
    }
    static std::string joinLines(const std::vector<std::string>& lines) {
        std::string text;
        // Every line, the last included, ends in CRLF; an empty list gives empty text.
        for (const auto& l : lines) text += l + "\r\n";
        return text;
    }
    // The command texts queued for a slot.
    std::vector<std::string> texts(int slot) const {
        std::vector<std::string> out;
        // Reads the slot's transmit queue in queue order and keeps only each command's text.
        for (const auto& c : registry.state(slot).transmit.queue) out.push_back(c.text);
        return out;
    }
    std::size_t errorsHolding(const std::string& part) const {
        // Counts the error lines that contain the given text, so a test can expect exactly one
        // error per event.
        const auto& l = logs.errorList();
        return static_cast<std::size_t>(
            std::count_if(l.begin(), l.end(), [&](const std::string& e) { return text::contains(e, part); }));
    }
};

TEST(MacroFile, AssociationEntriesStopAtTheFirstEmptyField) {
    // "12,,5" stops at the empty field and keeps only 0012; spaces around fields are trimmed; "*"
    // is kept as it is; "X1" is written as 0000; each entry field is four digits followed by a
    // comma, and an empty line gives an empty entry.
    const std::pair<std::string, std::string> cases[] = {
        {"12, 5", "0012,0005,"}, {"12,,5", "0012,"}, {"*", "*,"},   {" * ,3", "*,0003,"},
        {"", ""},                {"7,", "0007,"},    {"X1", "0000,"},
    };
    for (const auto& [line, entry] : cases) {
        EXPECT_EQ(macro_file::associationEntry(line), entry) << line;
        std::string joined;
        // Splitting the entry and joining its fields again with commas must give the entry back,
        // so the fields carry no trailing empty one.
        for (const auto& f : macro_file::associationFields(entry)) joined += f + ",";
        EXPECT_EQ(joined, entry);
    }
}

TEST(MacroFile, OnlyCommandLinesAreSentTrimmedAndDecoded) {
    const MacroContent c = macro_file::parse({"1,2", "desc", "x", "y", "z", "  ONE  ", "", "   ", "' note", "  'also",
                                              "%7%BEEP", "TWO'S"});
    EXPECT_EQ(c.terminals, "1,2");
    EXPECT_EQ(c.description, "desc");
    // sendable trims each command, drops empty and blank lines and those that start with an
    // apostrophe after trimming, and turns %7% into byte 7; an apostrophe inside a line keeps it.
    EXPECT_EQ(macro_file::sendable(c.commands), (std::vector<std::string>{"ONE", "\x07" "BEEP", "TWO'S"}));
    // only lines 6 to 5005 are commands
    std::vector<std::string> lines(5 + 6000, "C");
    EXPECT_EQ(macro_file::parse(lines).commands.size(), 5000u);
    // A file of a single line has no commands.
    EXPECT_TRUE(macro_file::parse({"only"}).commands.empty());
}

TEST(MacroSend, SendsEachCommandToTheTerminalWhateverTheNameCase) {
    MacrosHarness h;
    const int slot = h.addTerminal(12, true);
    h.logs.setAll(true);
    // The name is looked up as "INIT" yet the file is "Init.MAC", so the match ignores case.
    h.writeMacro("Init.MAC", "", {"' set up", "A,1", "", "%7%B"});
    h.macros.send("0012", "INIT");
    EXPECT_EQ(h.texts(slot), (std::vector<std::string>{"A,1", "\x07" "B"}));
    const std::string log = h.readFile(h.logs.activityPath());
    // The activity log brackets the commands with START and END, and logs each command in its %7%
    // form rather than the decoded byte.
    EXPECT_LT(log.find("MACRO:INIT START"), log.find("COM:0012,A,1"));
    EXPECT_LT(log.find("COM:0012,%7%B"), log.find("MACRO:INIT END"));

    h.macros.send("0012", "NONE");
    // A missing file logs one error naming both the macro and the terminal, and queues nothing.
    EXPECT_EQ(h.errorsHolding("MACRO NOT SENT, NO READABLE MACRO FILE: NONE FOR 0012"), 1u);
    EXPECT_EQ(h.texts(slot).size(), 2u);
}

TEST(MacroSend, TheCommandsAreReadAgainOnlyWhenTheFileChanges) {
    MacrosHarness h;
    const int slot = h.addTerminal(1, true);
    h.writeMacro("M.MAC", "", {"FIRST"});
    h.macros.send("1", "M");
    h.files.remove(h.root.path() + "M.MAC");
    h.macros.send("1", "M");  // a file that is gone is not sent from the cache
    h.writeMacro("M.MAC", "", {"SECOND"});
    h.macros.send("1", "M");
    // The send made after the removal queued nothing, so only the two sends of existing files
    // show.
    EXPECT_EQ(h.texts(slot), (std::vector<std::string>{"FIRST", "SECOND"}));

    // unchanged size and time: the cached commands are sent, the file is not read
    const std::string path = h.root.path() + "M.MAC";
    const auto time = std::filesystem::last_write_time(path);
    // "SECONX" is as long as "SECOND", so with the old write time restored the file looks
    // unchanged.
    h.writeMacro("M.MAC", "", {"SECONX"});
    std::filesystem::last_write_time(path, time);
    h.macros.send("1", "M");
    EXPECT_EQ(h.texts(slot).back(), "SECOND");
}

TEST(MacroSend, OversizedFilesAndLinesAreRefusedAndLogged) {
    MacrosHarness h;
    const int slot = h.addTerminal(1, true);
    const std::string binary("B\0\xFF\x01", 4);
    // The 1 MiB line is over 65536 bytes and is left out; the line with NUL and 0xFF bytes is kept
    // byte for byte.
    h.writeMacro("LONG.MAC", "", {"A", std::string(1 << 20, '\xC7'), binary});
    h.macros.send("1", "LONG");
    EXPECT_EQ(h.texts(slot), (std::vector<std::string>{"A", binary}));
    EXPECT_EQ(h.errorsHolding("1 LINES OVER 65536 BYTES LEFT OUT"), 1u);

    std::vector<std::string> many(6000, "C");
    h.writeMacro("MANY.MAC", "", many);
    h.macros.send("*", "MANY");
    // A "*" send goes to the broadcast queue, capped at 5000 commands.
    EXPECT_EQ(h.registry.broadcastQueue().size(), 5000u);
    EXPECT_EQ(h.errorsHolding("1000 COMMAND LINES PAST THE 5000 FIRST LEFT OUT"), 1u);

    // One byte over MaxFileBytes refuses the whole file, so the slot still holds only its two
    // earlier commands.
    h.files.writeAtomic(h.root.path() + "BIG.MAC", std::string(macro_file::MaxFileBytes + 1, 'x'));
    h.macros.send("1", "BIG");
    EXPECT_EQ(h.errorsHolding("MACRO FILE REFUSED"), 1u);
    EXPECT_EQ(h.texts(slot).size(), 2u);
}

TEST(MacroConnect, SendsTheMacrosAssociatedWithTheTerminal) {
    MacrosHarness h;
    const int t12 = h.addTerminal(12, true), t5 = h.addTerminal(5, true), t7 = h.addTerminal(7, true);
    // "12,,7" associates only terminal 12, because the entry stops at the empty field.
    h.writeMacro("A.MAC", "12, 5", {"FOR-12-5"});
    h.writeMacro("B.MAC", "12,,7", {"FOR-12"});
    h.writeMacro("C.MAC", "*", {"FOR-ALL"});
    // sendConnectMacros only queues the work; nothing reaches a terminal until tick.
    for (std::int64_t n : {12, 5, 7}) h.macros.sendConnectMacros(n);
    EXPECT_TRUE(h.texts(t12).empty()) << "dispatched from the next tick";
    h.macros.tick();
    // Each terminal gets its macros in file order A, B, C.
    EXPECT_EQ(h.texts(t12), (std::vector<std::string>{"FOR-12-5", "FOR-12", "FOR-ALL"}));
    EXPECT_EQ(h.texts(t5), (std::vector<std::string>{"FOR-12-5", "FOR-ALL"}));
    EXPECT_EQ(h.texts(t7), (std::vector<std::string>{"FOR-ALL"}));
    // The raw queued line is the four-digit terminal number, byte 0xFA, then the command.
    EXPECT_EQ(h.queue(t12).front(), "0012\xFA" "FOR-12-5");

    // "Initialise all terminals": each field of each entry once; "*" as one broadcast line
    for (int s : {t12, t5, t7}) h.registry.state(s).transmit.queue.clear();
    // Terminal 7 gets nothing from B because 7 follows the empty field, and C's "*" is queued once
    // on the broadcast queue rather than per terminal.
    h.macros.initialiseAllTerminals();
    EXPECT_EQ(h.texts(t12), (std::vector<std::string>{"FOR-12-5", "FOR-12"}));
    EXPECT_EQ(h.texts(t5), (std::vector<std::string>{"FOR-12-5"}));
    EXPECT_TRUE(h.texts(t7).empty());
    ASSERT_EQ(h.registry.broadcastQueue().size(), 1u);
    EXPECT_EQ(h.registry.broadcastQueue().front().text, "FOR-ALL");

    // "TEST": the same for the selected macro alone
    for (int s : {t12, t5, t7}) h.registry.state(s).transmit.queue.clear();
    // Index 1 is B.MAC, whose only entry field is 12.
    h.macros.select(1);
    h.macros.test();
    EXPECT_EQ(h.texts(t12), std::vector<std::string>{"FOR-12"});
    EXPECT_TRUE(h.texts(t5).empty());
}

// Connect macros go out a bounded number of lines a tick, yet every other line for a
// terminal still comes after its connect macros.
TEST(MacroConnect, ManyLinksAtOnceAreServedTickByTickInOrder) {
    MacrosHarness h;
    const int a = h.addTerminal(1, true), b = h.addTerminal(2, true), c = h.addTerminal(3, true);
    // With a LinesPerTick of 10, length is 6: the first tick serves all 6 lines to terminal 1 and
    // 4 to terminal 2, and none to terminal 3.
    const std::size_t length = Macros::LinesPerTick * 3 / 5;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < length; ++i) lines.push_back("L" + std::to_string(i));
    h.writeMacro("BIG.MAC", "1,2,3", lines);
    for (std::int64_t n : {1, 2, 3}) h.macros.sendConnectMacros(n);
    // workDue reports queued connect work before any tick.
    EXPECT_TRUE(h.macros.workDue());

    h.macros.tick();
    EXPECT_EQ(h.texts(a).size(), length);
    EXPECT_EQ(h.texts(b).size(), Macros::LinesPerTick - length);
    EXPECT_TRUE(h.texts(c).empty());

    // The translate hook sees this line for terminal 3 and gets its whole waiting macro out first.
    h.dispatcher.dispatch("0003,CUSTOMER");  // terminal 3 first receives its whole macro
    ASSERT_EQ(h.texts(c).size(), length + 1);
    EXPECT_EQ(h.texts(c).front(), "L0");
    EXPECT_EQ(h.texts(c).back(), "CUSTOMER");

    h.macros.tick();
    EXPECT_EQ(h.texts(b).size(), length);
    EXPECT_EQ(h.texts(b).back(), lines.back());
    // The second tick finishes terminal 2 and does not send terminal 3's macro again.
    EXPECT_EQ(h.texts(c).size(), length + 1) << "nothing sent twice";
    EXPECT_FALSE(h.macros.workDue());
}

TEST(MacroConnect, ANewLinkReplacesWhatWaitedAndADownTerminalStopsItsMacro) {
    MacrosHarness h;
    const int a = h.addTerminal(1, true);
    const int b = h.addTerminal(2, false);
    h.writeMacro("M.MAC", "1,2", {"X", "Y"});
    h.macros.sendConnectMacros(1);
    // The second link for terminal 1 replaces the work that waited, so X and Y go out only once.
    h.macros.sendConnectMacros(1);
    // Terminal 2 was added down, so its macro stops before the first command with one error and
    // nothing queued.
    h.macros.sendConnectMacros(2);
    h.macros.tick();
    EXPECT_EQ(h.texts(a), (std::vector<std::string>{"X", "Y"}));
    EXPECT_TRUE(h.texts(b).empty());
    EXPECT_EQ(h.errorsHolding("MACRO:M STOPPED FOR 0002 AT COMMAND 1 OF 2"), 1u);
    EXPECT_FALSE(h.macros.workDue());
}

TEST(MacroEditor, AddRefusesThe31stAndNamesThatAreNoFileName) {
    MacrosHarness h;
    // A name holding a path separator is refused with an error and makes no file.
    EXPECT_FALSE(h.macros.add("../ESCAPE"));
    EXPECT_EQ(h.errorsHolding("MACRO NOT ADDED, NAME REFUSED"), 1u);
    EXPECT_TRUE(h.macros.add("  First  "));
    // The name is trimmed, and the new file has an empty terminals line, a placeholder
    // description, three empty lines and no commands.
    EXPECT_EQ(h.readFile(h.root.path() + "First.MAC"), "\r\nMacro description ...\r\n\r\n\r\n\r\n");
    EXPECT_FALSE(h.macros.add("FIRST")) << "names match without regard to case";
    for (int i = 2; i <= 30; ++i) ASSERT_TRUE(h.macros.add("M" + std::to_string(i)));
    // The selection follows the last add: index 29 after thirty macros.
    EXPECT_EQ(h.macros.selected(), 29u);
    EXPECT_FALSE(h.macros.add("M31"));
    ASSERT_FALSE(h.op.events().empty());
    // The 31st add is refused with an operator event and writes no file.
    EXPECT_EQ(h.op.events().back().text, "Error !: Maximum macros available is 30");
    EXPECT_FALSE(std::filesystem::exists(h.root.path() + "M31.MAC"));
}

TEST(MacroEditor, ABurstOfEditsIsSavedOnceAtTheNextTick) {
    MacrosHarness h;
    h.writeMacro("A.MAC", "1", {"X"});
    h.writeMacro("B.MAC", "2", {"Y"});
    h.macros.select(1);
    // Selecting loads the file's terminals and commands into the editor.
    EXPECT_EQ(h.macros.editor().terminals, "2");
    EXPECT_EQ(h.macros.editor().commands, "Y");
    h.macros.tick();  // the save of the selection, unchanged

    h.macros.editTerminals("3");
    h.macros.editTerminals("3,4");
    h.macros.editDescription("new\r\nline");
    h.macros.editCommands("P\r\nQ");
    // Edits only mark a save as due; the associations stay as they were until the tick.
    EXPECT_TRUE(h.macros.saveDue());
    EXPECT_EQ(h.macros.associations()[1], "0002,") << "nothing saved before the tick";
    h.macros.tick();
    EXPECT_FALSE(h.macros.saveDue());
    // Only the first line of the description is written, and the commands are saved with CRLF
    // endings.
    EXPECT_EQ(h.readFile(h.root.path() + "B.MAC"), "3,4\r\nnew\r\n\r\n\r\n\r\nP\r\nQ\r\n");
    EXPECT_EQ(h.macros.associations()[1], "0003,0004,");

    h.macros.editTerminals("3,*");
    h.macros.tick();
    // An entry that holds "*" among its fields is stored as "*" alone.
    EXPECT_EQ(h.macros.associations()[1], "*,");

    EXPECT_TRUE(h.macros.removeSelected());
    EXPECT_FALSE(std::filesystem::exists(h.root.path() + "B.MAC"));
    EXPECT_EQ(h.macros.names(), std::vector<std::string>{"A"});
    // Removing deletes the file, drops it from the names, and moves the selection to 0.
    EXPECT_EQ(h.macros.selected(), 0u);
}

TEST(MacroEditor, SelectingAMacroThatCannotBeReadWholeDoesNotCutIt) {
    MacrosHarness h;
    // 5001 commands is one more than a parse takes, so the editor could hold only part of the
    // file.
    std::vector<std::string> many(5001, "C");
    h.writeMacro("BIG.MAC", "1", many);
    const std::string before = h.readFile(h.root.path() + "BIG.MAC");
    h.macros.select(0);
    // Selecting a file read in part marks no save, so the tick does not write the file back cut
    // short.
    EXPECT_FALSE(h.macros.saveDue());
    h.macros.tick();
    EXPECT_EQ(h.readFile(h.root.path() + "BIG.MAC"), before);
}

}  // namespace
}  // namespace iplib
