// The card validation list and the packet search-and-replace list in a whole library: the
// start-up load, the reload timers, what the terminal is sent and what the packet file gets.
#include "support/library_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace iplib;
using iplib::testing::LibraryFixture;

namespace {

class CardListsLibraryTest : public ::testing::Test {
protected:
    void start(const std::vector<std::pair<std::string, std::string>>& configFiles = {}) {
        for (const auto& [name, content] : configFiles) f.root.write("VESKAL.CFG/TCP_LIB_IP/" + name, content);
        f.startWith({"0012,127.0.0.5,1024,=X,0,Ethernet"});
        terminal = f.connect("127.0.0.5");
        ASSERT_TRUE(terminal);
        f.library->registry().state(0).transmit.queue.clear();  // the clock settings of the link
        f.tick();
        terminal->takeSent();
    }
    // Plays the terminal for `ticks` ticks `ms` apart: ENQ to every poll, ACK to every
    // command frame. Returns the command frames it received.
    std::vector<std::string> playTerminal(int ticks, int ms = 1) { return f.commandFramesOver(*terminal, ticks, ms); }
    static std::string frameOf(const std::string& commandText) { return frames::commandFrame(commandText, 12); }
    // A punch whose values are "01" and the card.
    void punch(const std::string& card) {
        terminal->peerSends(LibraryFixture::dataFrame("1M12092614300099" "01," + card + ","));
    }
    static bool holds(const std::vector<std::string>& frames, const std::vector<std::string>& inOrder) {
        auto at = frames.begin();
        for (const auto& wanted : inOrder) {
            at = std::find(at, frames.end(), wanted);
            if (at == frames.end()) return false;
        }
        return true;
    }

    LibraryFixture f;
    std::shared_ptr<iplib::testing::StubLinkState> terminal;
};

TEST_F(CardListsLibraryTest, AReplacePairRewritesThePacketsFirstValueToTheSameWidth) {
    start({{"SEARCH_REPLACE_PAQ.TXT", "abc1,9\r\n"}});
    punch("  ABC1");
    f.tick();
    const std::string packets = f.readConfig("FILE_PAQ.OK") + f.readConfig("FILE_PAQ.TMP");
    EXPECT_NE(packets.find("01,9     ,"), std::string::npos) << packets;
    EXPECT_EQ(packets.find("ABC1"), std::string::npos) << packets;
}

TEST_F(CardListsLibraryTest, AValidationListWrittenWhileRunningIsLoadedWithinAMinuteAndAnswersPunches) {
    start();
    EXPECT_EQ(f.library->op().title().find("WITH VALIDATION"), std::string::npos);
    f.root.write("VESKAL.CFG/TCP_LIB_IP/VeskalLibVal.txt", "*,BIENVENUE\r\n4711,Marie\r\n");
    playTerminal(60, 1000);
    EXPECT_TRUE(f.library->cardValidation().on());
    EXPECT_TRUE(holds(playTerminal(50), {frameOf("\xBB" "01\x0C" "BIENVENUE\xBB" "01,01,01,01,01,01,01"),
                               frameOf("\xC8" "01\x07\x07\x07\x07")}));

    punch("4711");
    EXPECT_TRUE(holds(playTerminal(50), {frameOf("\xC7" "40" "Marie\xB3\x07"), frameOf("\xDC" "03")}));
    punch("999");
    EXPECT_TRUE(holds(playTerminal(50),
                      {frameOf("\xC7" "40" "999 est un numero invalide !\xB3\x07\x07\x07"), frameOf("\xC4")}));
}

TEST_F(CardListsLibraryTest, AValidationListPresentAtStartIsLoadedThenAndMarksTheTitle) {
    start({{"VeskalLibVal.txt", "$LOG_FILE$_ON$\r\n4711,Marie\r\n"}});
    EXPECT_NE(f.library->op().title().find("VERSION WITH VALIDATION"), std::string::npos);
    EXPECT_TRUE(f.library->cardValidation().on());
    punch("4711");
    f.tick();
    EXPECT_EQ(f.root.read("VESKAL.CFG/TCP_LIB_IP/Log_Punch_Veskal.xls"), "2026-12-09\t10:00:00\t4711\tMarie\tOk\r\n");
}

}  // namespace
