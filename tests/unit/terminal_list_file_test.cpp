/*
 * Exercises loading the terminal list file into a TerminalRegistry and saving it back, using a
 * temporary folder, a file system that can be told to fail and a manual clock. The file is a
 * header (a first line, the kept number, twelve selector lines and the automatic-IP flag) followed
 * by one comma-separated terminal line per slot. Load replaces the registry, gives every status
 * field the waiting text and resets each slot's runtime state, while save writes the header and
 * every slot except call-in ones. Failures reach both the error log and the operator's display,
 * and after an unreadable load, saving is refused until a load succeeds or the file is gone.
 */
#include "core/terminal_list_file.h"

#include "core/text.h"
#include "support/bytes.h"
#include "support/faulty_file_system.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace iplib;
using iplib::testing::bytes;
using iplib::testing::FaultyFileSystem;
using iplib::testing::TempFolder;

namespace {

// The kept number is 10, selectors 0, 2 and 11 are set and the auto-IP flag is off; each value is
// space-padded and ends in CRLF.
const std::string Header =
    "VIDE\r\n 10 \r\n"
    " 1 \r\n 0 \r\n 1 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 1 \r\n"  // selectors 0..11
    " 0 \r\n";                                                                           // SW_AUTO_IP

std::string crlfToLf(std::string s) { return text::replaceAll(s, "\r\n", "\n"); }

// Members are built in declaration order, and each takes references to those above it, so
// reordering them would hand over unbuilt objects.
struct ListFileTest : ::testing::Test {
    TempFolder folder;
    FaultyFileSystem files;
    ManualClock clock;
    Operator op;
    TerminalRegistry registry{clock};
    Logs logs{files, clock, op, registry};
    TerminalListFile list{files, registry, logs};

    ListFileTest() {
        list.setConfigFolder(folder.path());
        logs.setConfigFolder(folder.path());
    }
    void writeList(const std::string& content) { folder.write("TCPIP.CFG", content); }
};

}  // namespace

// A missing file still clears the registry, yet logs nothing, shows nothing and does not mark the
// list unreadable, so the save that follows goes ahead.
TEST_F(ListFileTest, MissingFileLeavesTheRegistryEmptyWithoutMessages) {
    registry.addTerminal("0001,127.0.0.1,1024,=X,0,Ethernet");
    EXPECT_FALSE(list.load());
    EXPECT_EQ(registry.count(), 0u);
    EXPECT_TRUE(logs.errorList().empty());
    EXPECT_TRUE(op.errorDisplay().empty());
    EXPECT_FALSE(list.unreadable());
    registry.addTerminal("0002,127.0.0.6,1024,=WAIT FOR THE ANSWER,0,Ethernet");
    EXPECT_TRUE(list.save());  // nothing there to keep
}

TEST_F(ListFileTest, LoadedLinesWaitForTheAnswer) {
    writeList(Header +
              "0001,127.0.0.5,1024,=CLOSE 12-09-2026 10:00:00,02:00,Cellular\r\n"
              "0002,127.0.0.6,1024,=IP CONNECTION OK 12-09-2026 10:00:00,-05:00,Ethernet\r\n");
    ASSERT_TRUE(list.load());
    ASSERT_EQ(registry.count(), 2u);
    // The stored status is replaced by the waiting text, while the zone and type are kept.
    EXPECT_EQ(registry.line(0), "0001,127.0.0.5,1024,=WAIT FOR THE ANSWER,02:00,Cellular");
    EXPECT_EQ(registry.line(1), "0002,127.0.0.6,1024,=WAIT FOR THE ANSWER,-05:00,Ethernet");
    EXPECT_EQ(registry.slotOf(2), 1);
    EXPECT_EQ(list.autoConfig().keptNumber, 10);
    const std::array<bool, 12> selectors{true, false, true, false, false, false,
                                         false, false, false, false, false, true};
    EXPECT_EQ(list.autoConfig().selectors, selectors);
    EXPECT_FALSE(list.autoConfig().autoIp);
}

// 5001 lines numbered 0000 to 5000: the first 5000 are kept, so the last slot holds 4999, and the
// one extra line is reported.
TEST_F(ListFileTest, AtMost5000TerminalLinesAreRead) {
    std::string body;
    for (int i = 0; i < 5001; ++i)
        body += text::fourDigits(i % 10000) + ",127.0.0.1,1024,=WAIT FOR THE ANSWER,0,Ethernet\r\n";
    writeList(Header + body);
    list.load();
    EXPECT_EQ(registry.count(), 5000u);
    EXPECT_EQ(registry.field(4999, 1), "4999");
    ASSERT_FALSE(logs.errorList().empty());
    EXPECT_NE(logs.errorList().back().find("TERMINAL LIST TOO LONG, 1 LINES PAST THE 5000 TERMINALS NOT READ"),
              std::string::npos);
}

TEST_F(ListFileTest, AutomaticConfigurationLoadsNoTerminalButKeepsTheSelectors) {
    std::string file = Header;
    // The last " 0 " line in the header is the auto-IP flag, so this turns it on.
    file.replace(file.rfind(" 0 \r\n"), 5, " 1 \r\n");
    writeList(file + "0001,127.0.0.5,1024,=X,0,Ethernet\r\n");
    list.load();
    EXPECT_EQ(registry.count(), 0u);
    EXPECT_TRUE(list.autoConfig().autoIp);
    EXPECT_TRUE(list.autoConfig().selectors[0]);
    EXPECT_TRUE(list.autoConfig().selectors[11]);
    EXPECT_FALSE(list.autoConfig().selectors[1]);
}

// Both lines get a slot, and the number lookup finds the later one.
TEST_F(ListFileTest, SameNumberTwiceGivesTwoSlotsAndTheLaterIsFound) {
    writeList(Header + "0003,127.0.0.1,1024,=X,0,Ethernet\r\n0003,127.0.0.2,1024,=X,0,Ethernet\r\n");
    list.load();
    ASSERT_EQ(registry.count(), 2u);
    EXPECT_EQ(registry.slotOf(3), 1);
}

// The 9001 Internet slot is a call-in slot and is left out of the file; the other lines are saved
// with their status text as it stands.
TEST_F(ListFileTest, SaveWritesTheFileFormatAndLeavesOutCallInSlots) {
    list.autoConfig().keptNumber = 7;
    list.autoConfig().selectors[3] = true;
    list.autoConfig().autoIp = false;
    registry.addTerminal("0001,127.0.0.5,1024,=IP CONNECTION OK 12-09-2026 10:00:00,02:00,Cellular");
    registry.addTerminal("9001,127.0.0.9,1024,=WAIT FOR THE ANSWER,0,Internet");
    registry.addTerminal("0002,127.0.0.6,1024,=WAIT FOR THE ANSWER,0,Ethernet");
    ASSERT_TRUE(list.save());
    EXPECT_EQ(folder.read("TCPIP.CFG"),
              "VIDE\r\n 7 \r\n"
              " 0 \r\n 0 \r\n 0 \r\n 1 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n"
              " 0 \r\n"
              "0001,127.0.0.5,1024,=IP CONNECTION OK 12-09-2026 10:00:00,02:00,Cellular\r\n"
              "0002,127.0.0.6,1024,=WAIT FOR THE ANSWER,0,Ethernet\r\n");
    EXPECT_EQ(registry.count(), 3u);  // saving changes nothing in memory

    // Resetting the header values in memory makes the checks below read them from the file.
    list.autoConfig() = {};
    list.load();
    ASSERT_EQ(registry.count(), 2u);  // the call-in slot is gone after a reload
    EXPECT_EQ(registry.line(0), "0001,127.0.0.5,1024,=WAIT FOR THE ANSWER,02:00,Cellular");
    EXPECT_EQ(registry.line(1), "0002,127.0.0.6,1024,=WAIT FOR THE ANSWER,0,Ethernet");
    EXPECT_EQ(list.autoConfig().keptNumber, 7);
    EXPECT_TRUE(list.autoConfig().selectors[3]);
}

// All 256 byte values except CR, LF, comma and '=', which separate lines and fields or mark the
// status.
TEST_F(ListFileTest, LinesWithEveryByteSurviveSaveAndLoad) {
    std::string address;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n' && b != ',' && b != '=') address += static_cast<char>(b);
    registry.addTerminal("0001," + address + ",1024,=WAIT FOR THE ANSWER,0,Ethernet");
    ASSERT_TRUE(list.save());
    list.load();
    ASSERT_EQ(registry.count(), 1u);
    EXPECT_EQ(registry.field(0, 2), address);
}

// A failed write returns false, logs one entry and shows one error, and leaves both the registry
// and the file as they were.
TEST_F(ListFileTest, SaveFailureIsReportedAndChangesNothing) {
    writeList(Header + "0001,127.0.0.5,1024,=X,0,Ethernet\r\n");
    const std::string before = folder.read("TCPIP.CFG");
    registry.addTerminal("0001,127.0.0.5,1024,=IP CONNECTION OK 12-09-2026 10:00:00,0,Ethernet");
    registry.addTerminal("0002,127.0.0.6,1024,=WAIT FOR THE ANSWER,0,Ethernet");
    const auto linesBefore = registry.lines();
    files.failWritesUnder(folder.path());

    EXPECT_FALSE(list.save());

    const std::string message = "Unable to save the configuration into folder: " + folder.path() + "TCPIP.CFG";
    ASSERT_EQ(logs.errorList().size(), 1u);
    // The log entry has the form "9999 time \t message \t", and the display has "time :message".
    EXPECT_EQ(logs.errorList()[0], "9999 10:00:00 \t" + message + "\t");
    EXPECT_EQ(op.shownError(), "10:00:00 :" + message);
    EXPECT_EQ(registry.lines(), linesBefore);
    EXPECT_EQ(folder.read("TCPIP.CFG"), before);
}

// A config folder that is really a file makes the save fail, and the error shown names the full
// path.
TEST_F(ListFileTest, SaveIntoAFolderThatIsAFileFails) {
    folder.write("plain", "not a folder");
    list.setConfigFolder(folder.path() + "plain/");
    registry.addTerminal("0001,127.0.0.5,1024,=X,0,Ethernet");
    EXPECT_FALSE(list.save());
    ASSERT_EQ(op.errorDisplay().size(), 1u);
    EXPECT_NE(op.shownError().find(folder.path() + "plain/TCPIP.CFG"), std::string::npos);
}

// Missing fields load as empty, extra fields are dropped, LF endings and an unterminated last line
// are read, and binary bytes are kept.
TEST_F(ListFileTest, BadFilesNeverCrashAndLoadWhatTheLinesSay) {
    struct Case { const char* name; std::string content; std::vector<std::string> lines; };
    const Case cases[] = {
        {"empty file", "", {}},
        {"header only", Header, {}},
        {"header cut short", "VIDE\r\n 10 \r\n 1 ", {}},
        {"LF line ends", crlfToLf(Header + "0001,127.0.0.5,1024,=X,0,Ethernet\r\n"),
         {"0001,127.0.0.5,1024,=WAIT FOR THE ANSWER,0,Ethernet"}},
        {"last line without an end", Header + "0001,127.0.0.5,1024,=X,0,Ethernet",
         {"0001,127.0.0.5,1024,=WAIT FOR THE ANSWER,0,Ethernet"}},
        {"missing fields", Header + "0001,127.0.0.5,1024,=X\r\n",
         {"0001,127.0.0.5,1024,=WAIT FOR THE ANSWER,,"}},
        {"extra fields", Header + "0001,127.0.0.5,1024,=X,0,Ethernet,more,fields\r\n",
         {"0001,127.0.0.5,1024,=WAIT FOR THE ANSWER,0,Ethernet"}},
        {"no state text", Header + "0001,127.0.0.5,1024\r\n", {"WAIT FOR THE ANSWER,,,,,"}},
        {"binary bytes", Header + bytes("0001,\x00\x01\xFF\x80,1024,=\x02\x03,0,Cellular\r\n"),
         {bytes("0001,\x00\x01\xFF\x80,1024,=WAIT FOR THE ANSWER,0,Cellular")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeList(c.content);
        // Errors are compared as a difference in the count, since the fixture's logs accumulate
        // across cases.
        const std::size_t errorsBefore = logs.errorsLogged();
        list.load();
        EXPECT_EQ(registry.lines(), c.lines);
        // A line whose fields are lost on loading is named, with its number.
        const bool lost = std::string(c.name) == "no state text";
        EXPECT_EQ(logs.errorsLogged() - errorsBefore, lost ? 1u : 0u);
        if (lost) {
            EXPECT_NE(logs.errorList().back().find("TERMINAL LINE WITHOUT \"=\", ITS NUMBER, ADDRESS AND PORT ARE LOST: "
                                                   "line 16 of "),
                      std::string::npos)
                << logs.errorList().back();
        }
    }
}

// A 1 MiB status field still loads as one slot whose status becomes the waiting text, so the line
// stays short and the next line is read whole.
TEST_F(ListFileTest, AHugeLineLoadsAsOneBoundedSlotAndTheNextLineIsIntact) {
    const std::string huge = "0001,127.0.0.1,1024,=" + std::string(1 << 20, 'X') + ",02:00,Ethernet\r\n";
    writeList(Header + huge + "0002,127.0.0.2,1024,=X,0,Ethernet\r\n");
    list.load();
    ASSERT_EQ(registry.count(), 2u);
    EXPECT_EQ(registry.slotOf(1), 0);
    EXPECT_EQ(registry.field(0, 2), "127.0.0.1");
    EXPECT_EQ(registry.field(0, 4), "=WAIT FOR THE ANSWER");
    EXPECT_LT(registry.line(0).size(), 1000u);  // the stored status is never kept
    EXPECT_EQ(registry.line(1), "0002,127.0.0.2,1024,=WAIT FOR THE ANSWER,0,Ethernet");
}

TEST_F(ListFileTest, ALongLineGivenTheLongerStateTextOnLoadIsSavedAndReadBackWhole) {
    // Its stored state text "=" is shorter than "=WAIT FOR THE ANSWER": loaded, the line
    // passes the length a line may have, so it is cut once and then keeps its bytes.
    writeList(Header + "0001,127.0.0.5,1024,=,0," + std::string(TerminalListFile::MaxLineBytes - 30, 'E') + "\r\n");
    list.load();
    ASSERT_EQ(registry.count(), 1u);
    const std::string loaded = registry.line(0);
    EXPECT_LE(loaded.size(), TerminalListFile::MaxLoadedLineBytes);
    EXPECT_EQ(loaded.substr(0, 45), "0001,127.0.0.5,1024,=WAIT FOR THE ANSWER,0,EE");
    ASSERT_EQ(logs.errorList().size(), 1u);
    EXPECT_NE(logs.errorList().front().find("TERMINAL LINE TOO LONG"), std::string::npos);
    // Two save and load rounds give the same line and no new error, so the cut happens once.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(list.save());
        list.load();
        ASSERT_EQ(registry.count(), 1u);
        EXPECT_EQ(registry.line(0), loaded);
    }
    EXPECT_EQ(logs.errorList().size(), 1u);
}

// Cuts the file at every offset, for both CRLF and LF ends, and checks that each complete terminal
// line loads correctly with at most one extra slot from the cut line.
TEST_F(ListFileTest, EveryTruncationLoadsAPrefixOfTheFile) {
    const std::vector<std::string> stored = {
        "0001,127.0.0.5,1024,=CLOSE 12-09-2026 10:00:00,02:00,Cellular",
        "0002,127.0.0.6,1024,=WAIT FOR THE ANSWER,0,Ethernet",
        "0003,127.0.0.7,1024,=ERROR 12-09-2026 10:00:00,-01:00,RQ05T",
    };
    const std::vector<std::string> loaded = {
        "0001,127.0.0.5,1024,=WAIT FOR THE ANSWER,02:00,Cellular",
        "0002,127.0.0.6,1024,=WAIT FOR THE ANSWER,0,Ethernet",
        "0003,127.0.0.7,1024,=WAIT FOR THE ANSWER,-01:00,RQ05T",
    };
    for (const std::string end : {"\r\n", "\n"}) {
        std::string full = text::replaceAll(Header, "\r\n", end);
        std::vector<std::size_t> lineEnds;  // offset just past each terminal line's end
        for (const auto& l : stored) {
            full += l + end;
            lineEnds.push_back(full.size());
        }
        for (std::size_t cut = 0; cut <= full.size(); ++cut) {
            SCOPED_TRACE("line end " + std::to_string(end.size()) + " bytes, cut at " + std::to_string(cut));
            writeList(full.substr(0, cut));
            // Clearing the header values means the full-file check reads the selectors from this
            // load.
            list.autoConfig() = {};
            list.load();
            std::size_t complete = 0;
            while (complete < lineEnds.size() && lineEnds[complete] <= cut) ++complete;
            // complete is the number of terminal lines whose end lies within the cut.
            ASSERT_GE(registry.count(), complete);
            ASSERT_LE(registry.count(), complete + 1);  // at most one more, the cut line
            for (std::size_t s = 0; s < complete; ++s) EXPECT_EQ(registry.line(static_cast<int>(s)), loaded[s]);
            if (cut == full.size()) {
                EXPECT_EQ(registry.lines(), loaded);
                EXPECT_TRUE(list.autoConfig().selectors[0]);
                EXPECT_TRUE(list.autoConfig().selectors[11]);
            }
        }
    }
}

// Reloading sets each transmit state to Idle, empties its queue and returns its link to Loaded,
// whatever the slot was doing.
TEST_F(ListFileTest, ReloadSetsEverySlotIdleAndDropsItsRuntimeState) {
    writeList(Header + "0001,127.0.0.1,1024,=X,0,Ethernet\r\n0002,127.0.0.2,1024,=X,0,Ethernet\r\n");
    list.load();
    registry.state(0).transmit.state = TxState::Polled;
    registry.state(1).transmit.state = TxState::CommandSent;
    registry.state(1).transmit.queue.push_back({"0002", "command"});
    registry.state(1).link.state = LinkState::Connected;
    list.load();
    EXPECT_EQ(registry.state(0).transmit.state, TxState::Idle);
    EXPECT_EQ(registry.state(1).transmit.state, TxState::Idle);
    EXPECT_TRUE(registry.state(1).transmit.queue.empty());
    EXPECT_EQ(registry.state(1).link.state, LinkState::Loaded);
}

// A read failure empties the registry, marks the list unreadable, and reports it in both the log
// and the display.
TEST_F(ListFileTest, AnUnreadableListIsReportedAndNeverOverwritten) {
    const std::string stored = Header + "0001,127.0.0.5,1024,=CLOSE 12-09-2026 10:00:00,0,Ethernet\r\n";
    writeList(stored);
    files.failReadsUnder(list.path());

    EXPECT_FALSE(list.load());
    EXPECT_TRUE(list.unreadable());
    EXPECT_TRUE(registry.empty());
    const std::string unreadable = "Unable to read the configuration from folder: " + list.path();
    ASSERT_FALSE(logs.errorList().empty());
    EXPECT_NE(logs.errorList().back().find(unreadable), std::string::npos);
    EXPECT_EQ(op.shownError(), "10:00:00 :" + unreadable);

    // The library runs on with what it is given, but the site's list stays as it was.
    registry.addTerminal("0002,127.0.0.6,1024,=WAIT FOR THE ANSWER,0,Ethernet");
    // While the list is unreadable, saving is refused with a log entry and the file stays byte for
    // byte, though the terminal added in memory is kept.
    EXPECT_FALSE(list.save());
    EXPECT_EQ(folder.read("TCPIP.CFG"), stored);
    EXPECT_NE(logs.errorList().back().find("Configuration not saved, the unreadable file is kept: " + list.path()),
              std::string::npos);
    EXPECT_EQ(registry.count(), 1u);

    // Once a load reads it again, saving works again.
    files.healAll();
    // A successful load clears the unreadable mark and saving works again.
    ASSERT_TRUE(list.load());
    EXPECT_FALSE(list.unreadable());
    ASSERT_EQ(registry.count(), 1u);
    EXPECT_EQ(registry.line(0), "0001,127.0.0.5,1024,=WAIT FOR THE ANSWER,0,Ethernet");
    EXPECT_TRUE(list.save());
}

// Once the unreadable file is deleted, saving writes a new one and clears the unreadable mark.
TEST_F(ListFileTest, AnUnreadableListThatIsGoneNoLongerStopsTheSave) {
    writeList(Header);
    files.failReadsUnder(list.path());
    EXPECT_FALSE(list.load());
    std::filesystem::remove(list.path());
    registry.addTerminal("0002,127.0.0.6,1024,=WAIT FOR THE ANSWER,0,Ethernet");
    EXPECT_TRUE(list.save());
    EXPECT_FALSE(list.unreadable());
    EXPECT_NE(folder.read("TCPIP.CFG").find("0002,127.0.0.6,1024"), std::string::npos);
}
