// The installers' test tools: the exact lines of each button, the automatic answer, the
// keyboard test, the repeating tests on steady time, and in a whole library the periodic
// test of the main cycle, "Send Command QBX-" reaching terminal 0012, and "Show MAC".
#include "platform/loopback_guard.h"
#include "support/library_fixture.h"
#include "test_tools/test_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>

using namespace iplib;
using iplib::testing::LibraryFixture;
using Lines = std::vector<std::string>;

namespace {

// 9 December 2026, 10:00:00.
class TestToolsTest : public ::testing::Test {
protected:
    TestToolsTest() {
        // Every effect of the tools lands in the fixture. sendLine and broadcastToBoards append to
        // lists, and setAllClocks records one marker line. bridgeNumbers reads the bridges list at
        // call time, so a test can fill it after construction. slotCount always reports two slots.
        tools.setHooks({.sendLine = [this](const std::string& line) { sent.push_back(line); },
                        .setAllClocks = [this] { sent.push_back("clocks of every terminal"); },
                        .bridgeNumbers = [this] { return bridges; },
                        .broadcastToBoards = [this](const std::string& d) { broadcasts.push_back(d); },
                        .slotCount = [] { return std::size_t{2}; }});
    }
    // Each check sees only the lines sent since the previous take, because take also empties the
    // list.
    Lines take() { return std::exchange(sent, {}); }
    // Sleeps until the tools are due, as the program does, for `ms` in all.
    void runFor(std::int64_t ms) {
        // The loop asks when the tools are next due and stops if nothing is due (INT64_MAX) or the
        // due time falls past the end. Otherwise it advances the clock exactly to that moment and
        // ticks. The clock is then moved to the end, so runFor(2000) ends 2000 ms later even
        // without a tick.
        const std::int64_t end = clock.steadyMilliseconds() + ms;
        for (;;) {
            const std::int64_t due = tools.dueInMs();
            if (due == INT64_MAX || clock.steadyMilliseconds() + due > end) break;
            clock.advanceMilliseconds(due);
            tools.tick();
        }
        clock.advanceMilliseconds(end - clock.steadyMilliseconds());
    }

    ManualClock clock{{2026, 12, 9, 10, 0, 0, 0}};
    Operator op;
    TestTools tools{clock, op};
    Lines sent;
    Lines bridges;
    Lines broadcasts;
};

// A packet line of terminal 0012 whose record data is "01," + keys.
std::string packetOf(const std::string& number, const std::string& data) {
    // Only the number and the data vary between packets; the text before "99" is the same fixed
    // record prefix every time.
    return number + "," + LibraryFixture::dataFrame("1M120926143000" "99" + data);
}

// The first keyboard-test screen with every key still listed. Later screens show each reported key
// as a space in its place.
const std::string AllKeysOnScreen = "\xBB" "01\x0C" "0123456789.-ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"
                                    "M1 M2 M3 M4 M5 ESC SPACE ENTER |||||||||";

TEST_F(TestToolsTest, EachButtonSendsItsLinesInOrder) {
    struct Case {
        const char* name;
        std::string target;
        bool answerAuto;
        std::function<void(TestTools&)> press;
        Lines expected;
    };
    // Each case sets the target and the automatic answer before pressing the button. The target "
    // 0012 " stays as typed for 10 LED, and reset sends the parsed number "12". A target with no
    // leading digit, such as "x7", gives 0. The camera test goes to "*" whatever the target. With
    // the automatic answer on, Send Command sends a screen with the clock's dd/mm/yy date and time
    // twice instead of the stored screen.
    const std::vector<Case> cases = {
        {"ALL 3 BEEPS", "01", false, &TestTools::allThreeBeeps, {"*,\x07\x07\x07"}},
        {"AUTOMATIC", "01", false, &TestTools::automaticTest, {"*,\xB3\xB3", "*,\xE1"}},
        {"10 LED keeps the text", " 0012 ", false, &TestTools::tenLeds, {"0012,\xB3\xB3\xB3\xB3\xB3"}},
        {"10 LED to all", "*", false, &TestTools::tenLeds, {"*,\xB3\xB3\xB3\xB3\xB3"}},
        {"RESET QST QBX- by number", "0012", false, &TestTools::resetQuestions, {"12,\xCD"}},
        {"RESET QST QBX- to all", "*", false, &TestTools::resetQuestions, {"*,\xCD"}},
        {"RESET QST QBX- without digits", "x7", false, &TestTools::resetQuestions, {"0,\xCD"}},
        {"All Time & Date", "01", false, &TestTools::setAllClocks, {"clocks of every terminal"}},
        {"Send Command QBX- with a stored screen",
         "0012",
         false,
         &TestTools::sampleCommands,
         {"12,\x07", "12,\xDC" "05", "12,\xDD" "05", "12,\xB1" "010101", "12,\xBD" "120926", "12,\xB3",
          "12,\xBB" "01\x0C" "NO: ^|||||||||||||||| }         {\r\n                                   [\xBB"
          "01,01,01,01,01,01,01",
          "12,\xC8" "01"}},
        {"Send Command QBX- answering automatically",
         "*",
         true,
         &TestTools::sampleCommands,
         {"*,\x07", "*,\xDC" "05", "*,\xDD" "05", "*,\xB1" "010101", "*,\xBD" "120926", "*,\xB3",
          "*,\xBA\x0C" "NO: ^|||||||||  }09/12/26 {10:00:00      [",
          "*,\xBA\x0C" "NO: ^|||||||||  }09/12/26 {10:00:00      ["}},
        {"Camera Zavio test",
         "01",
         false,
         &TestTools::cameraTest,
         {"*,\x07", "*,\xB1" "010101", "*,\xBD" "120926", "*,\xB3",
          "*,\xBB" "01\x0E\x0C" "Test Camera Zavio TTL4:^|||||||||||| \r\nLe QBX doit etre: V6 SOH V2.3T ou +\xBB"
          "01,10,01,01,01,01,01",
          "*,\xC8" "01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools.setTarget(c.target);
        tools.setAnswerAuto(c.answerAuto);
        c.press(tools);
        EXPECT_EQ(take(), c.expected);
    }
}

TEST_F(TestToolsTest, TheBridgeTestSendsThreeLinesPerBridgeInListOrderAndNothingWithoutBridges) {
    // With no bridges the test sends nothing at all.
    tools.bridgeLoopTest();
    EXPECT_TRUE(take().empty());
    bridges = {"0100", "7", "12"};
    clock.set({2026, 12, 9, 14, 5, 9, 0});
    tools.bridgeLoopTest();
    Lines expected;
    // Each bridge gets the clock's time as hhmmss plus "\r" (14:05:09 gives "140509\r"), then two
    // fixed lines. Bridges go in list order, and their numbers are sent as listed, so "0100" keeps
    // its zeros.
    for (const std::string n : {"0100", "7", "12"})
        for (const std::string& text : {std::string("140509\r"), std::string("\xFE\xF8\x08\x02\xDC" "01"),
                                       std::string("\xFE\xF8\x08\x02\xDD" "01")})
            expected.push_back(n + "," + text);
    EXPECT_EQ(take(), expected);
}

TEST_F(TestToolsTest, TheAutomaticAnswerCountsEveryAnswerAndBeepsAsTheBoxSays) {
    tools.onPacket(0, packetOf("0012", "01,  4711  ,"));
    // With the automatic answer off, a packet gets no reply.
    EXPECT_TRUE(take().empty()) << "off: no answer";

    tools.setAnswerAuto(true);
    tools.onPacket(0, packetOf("0012", "01,  4711  ,"));
    // The reply goes to the number at the start of the packet line. It carries a running count
    // (NO1, then NO2), the dd/mm/yyyy date and time, and the card data trimmed, so "  4711  "
    // becomes "4711".
    EXPECT_EQ(take(), (Lines{"0012,\x07", "0012,\xBA\x0C" "NO1: ^||||||  }          {          [\r\n"
                                                   "09/12/2026 10:00:00 Carte:4711"}));
    tools.setAnswerBeep(true);
    clock.set({2027, 1, 2, 8, 3, 4, 0});
    // With setAnswerBeep on, the first reply line differs; the screen line keeps the same layout.
    tools.onPacket(1, packetOf("0003", "01,B7,"));
    EXPECT_EQ(take(), (Lines{"0003,\xB3\xB3\xB3", "0003,\xBA\x0C" "NO2: ^||||||  }          {          [\r\n"
                                                       "02/01/2027 08:03:04 Carte:B7"}));
    EXPECT_EQ(tools.answerCount(), 2u);
}

TEST_F(TestToolsTest, SwitchingTheKeyboardTestOnSendsItsScreensOnceAndStopsTheAutomaticAnswer) {
    tools.setAnswerAuto(true);
    // Switching the keyboard test on turns the automatic answer off and sends the screens once to
    // "*".
    tools.setKeyboardTest(true);
    EXPECT_FALSE(tools.answerAuto());
    const Lines expected = {
        "*,\x07",
        "*," + AllKeysOnScreen + "\xBB" "91,92,93,94,95,96,01\x03",
        "*,\xBB" "02\x0C" " TST BackSpace: |||||||||||||||||||||\r\nTEST BACKSPACE AND PRESS ESC\xBB"
        "02,02,02,02,02,97,02\x03",
        "*,\xBB" "03\x0C" "       -= KEYBOARD TEST FINISH =-\xBB" "03,03,03,03,03,03,03\x03",
        "*,\xC8" "01\x03",
        std::string("*,\0\x03", 4)};
    EXPECT_EQ(take(), expected);
    tools.setKeyboardTest(true);
    // A second switch-on while already on sends nothing.
    EXPECT_TRUE(take().empty()) << "already on";

    tools.setKeyboardTest(false);
    EXPECT_TRUE(take().empty());
    // A packet while the test is off changes nothing and gets no reply.
    tools.onPacket(0, packetOf("0012", "01,AB"));
    EXPECT_TRUE(take().empty()) << "off: no step";
}

TEST_F(TestToolsTest, KeyboardStepsBlankTheReportedKeysPerSlot) {
    tools.setKeyboardTest(true);
    take();
    const std::string again = "\xB3\xBB" "91,92,93,94,95,96,01\x03";

    tools.onPacket(0, packetOf("0012", "01,AB"));
    // Keys A and B are blanked in the resent first screen, which is followed by the same trailing
    // commands and one more line to the packet's number.
    EXPECT_EQ(take(), (Lines{"0012,\xBB" "01\x0C" "0123456789.-  CDEFGHIJKLMNOPQRSTUVWXYZ\r\n"
                             "M1 M2 M3 M4 M5 ESC SPACE ENTER |||||||||" + again,
                             "0012,\xC8" "01\x03"}));
    // A blank twice: SPACE, then ENTER; "[" is M1 and "`" ESC, in line 2 only.
    tools.onPacket(0, packetOf("0012", "01,  [`M"));
    EXPECT_EQ(tools.keyboard().remaining(0),
              "0123456789.-  CDEFGHIJKL NOPQRSTUVWXYZ\r\n   M2 M3 M4 M5                 |||||||||");
    take();
    // The other slot keeps its own list.
    tools.onPacket(1, packetOf("0003", "01,Z"));
    // Slot 1 blanks only its own Z; slot 0's blanks do not carry over.
    EXPECT_EQ(take().front(), "0003,\xBB" "01\x0C" "0123456789.-ABCDEFGHIJKLMNOPQRSTUVWXY \r\n"
                              "M1 M2 M3 M4 M5 ESC SPACE ENTER |||||||||" + again);
    // "a" ends the test at once; the keys before it stay blanked.
    tools.onPacket(1, packetOf("0003", "01,Ya0"));
    // Only the ending line is sent, with "03" where the other steps sent "01" or "02".
    EXPECT_EQ(take(), Lines{"0003,\xC8" "03\x03"});
    // Positions 34 to 37 hold W, X, Y and Z, so "WX  " shows Y (before "a") and Z (from the
    // earlier packet) blanked. The "0" after "a" was never applied, so it stays at index 0.
    EXPECT_EQ(tools.keyboard().remaining(1).substr(34, 4), "WX  ");
    EXPECT_EQ(tools.keyboard().remaining(1).find('0'), 0u);
    // No key data: nothing to blank, no answer.
    tools.onPacket(1, packetOf("0003", "01,"));
    // Data of just "01," has no keys, so there is nothing to blank and no reply.
    EXPECT_TRUE(take().empty());
}

TEST_F(TestToolsTest, TheLastMissingKeyLeadsToTheBackspaceScreenAlone) {
    tools.setKeyboardTest(true);
    take();
    tools.onPacket(0, packetOf("0012", "01,0123456789.-ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"));
    EXPECT_EQ(take().size(), 2u) << "SPACE and ENTER still missing";
    tools.onPacket(0, packetOf("0012", "01,  "));
    // The last two keys complete the first screen, so only the ending line with "02" is sent and
    // no screen is resent.
    EXPECT_EQ(take(), Lines{"0012,\xC8" "02\x03"});
}

TEST_F(TestToolsTest, BothReactionsAnswerTheSamePacketTheAnswerFirst) {
    tools.setKeyboardTest(true);
    // The automatic answer is switched on after the keyboard test, because switching the test on
    // turns the answer off.
    tools.setAnswerAuto(true);
    take();
    tools.onPacket(0, packetOf("0012", "01,a"));
    const Lines lines = take();
    // Two answer lines come first, then one keyboard line; "a" ends the test at once.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0012,\x07");
    EXPECT_EQ(lines[2], "0012,\xC8" "03\x03");
}

TEST_F(TestToolsTest, RepeatingTestsRunOnTheirPeriodsWhileTheWindowIsHiddenUntilSwitchedOff) {
    // The repeats keep running after close, which hides the test window. The LED repeat's 2 s
    // period makes the first event due at 2000 ms.
    tools.open();
    tools.setTarget("0012");
    bridges = {"5"};
    tools.setLedRepeat(true);
    tools.setBridgeRepeat(true);
    tools.close();
    EXPECT_FALSE(op.visible(Window::Test));
    EXPECT_EQ(tools.dueInMs(), 2000);

    runFor(6000);
    const std::string led = "0012,\xB3\xB3\xB3\xB3\xB3";
    const auto sentNow = take();
    // In 6 s the LED line goes out at 2, 4 and 6 s, and the bridge test at 3 and 6 s with three
    // lines each, so 3 + 6 = 9 lines.
    EXPECT_EQ(std::count(sentNow.begin(), sentNow.end(), led), 3);             // at 2, 4 and 6 s
    EXPECT_EQ(std::count(sentNow.begin(), sentNow.end(), "5,100003\r"), 1);   // at 3 s
    EXPECT_EQ(std::count(sentNow.begin(), sentNow.end(), "5,100006\r"), 1);   // at 6 s
    EXPECT_EQ(sentNow.size(), 9u);

    tools.setLedRepeat(false);
    // With only the bridge repeat left, the next 3 s bring one round at 9 s, stamped 10:00:09.
    runFor(3000);
    EXPECT_EQ(take(), (Lines{"5,100009\r", "5,\xFE\xF8\x08\x02\xDC" "01", "5,\xFE\xF8\x08\x02\xDD" "01"}));
    tools.setBridgeRepeat(false);
    // With both repeats off nothing is due, so runFor returns at once without a tick.
    EXPECT_EQ(tools.dueInMs(), INT64_MAX);
    runFor(10000);
    EXPECT_TRUE(take().empty());
}

TEST_F(TestToolsTest, ThePeriodicTestFiresEveryFourthSecondAndTheButtonRestartsItsCount) {
    // Each firing of the periodic test sends the automatic test's two lines, so half the lines
    // taken in a second counts the firings.
    auto seconds = [&](int n) {
        int fired = 0;
        for (int i = 0; i < n; ++i) {
            tools.everySecond();
            fired += static_cast<int>(take().size()) / 2;
        }
        return fired;
    };
    EXPECT_EQ(seconds(10), 0) << "off";
    // Once switched on, the test fires on the third call and then on every fourth call after a
    // firing.
    tools.setPeriodicTest(true);
    EXPECT_EQ(seconds(2), 0);
    EXPECT_EQ(seconds(1), 1) << "from the start count 1, the third second";
    EXPECT_EQ(seconds(3), 0);
    EXPECT_EQ(seconds(1), 1);
    EXPECT_EQ(seconds(2), 0);
    // Pressing the automatic test button restarts the count, so the next firing is on the fourth
    // call after the press.
    tools.automaticTest();
    take();
    EXPECT_EQ(seconds(3), 0);
    EXPECT_EQ(seconds(1), 1) << "four seconds after the button";
}

TEST_F(TestToolsTest, ShowMacBroadcastsTenRequestsATenthOfASecondApartWithItsButtonHidden) {
    // The first request is broadcast at once and the button hides. A press while hidden returns
    // false and sends nothing.
    EXPECT_TRUE(tools.showHardwareAddresses());
    EXPECT_EQ(broadcasts.size(), 1u);
    EXPECT_FALSE(tools.showMacButtonVisible());
    EXPECT_FALSE(tools.showHardwareAddresses()) << "hidden: cannot be pressed";
    // Requests go out at 0, 100, …, 900 ms, so all ten are out by 950 ms, while the button stays
    // hidden until 1000 ms.
    runFor(950);
    EXPECT_EQ(broadcasts, Lines(10, std::string("\xFE\xFF\x02", 3)));
    EXPECT_FALSE(tools.showMacButtonVisible());
    runFor(50);
    EXPECT_TRUE(tools.showMacButtonVisible());
    EXPECT_EQ(broadcasts.size(), 10u);
}

// --- In a whole library ---

class TestToolsLibraryTest : public ::testing::Test {
protected:
    void start() {
        f.startWith({"0012,127.0.0.5,1024,=X,0,Ethernet"});
        terminal = f.connect("127.0.0.5");
        ASSERT_TRUE(terminal);
        f.tick();
        f.playTerminal(*terminal, 0);  // the clock settings of the new link
        terminal->takeSent();
    }
    // Texts are compared as framed for terminal 12, because that is the form in which the terminal
    // receives them.
    static std::string frameOf(const std::string& text) { return frames::commandFrame(text, 12); }
    static bool contains(const std::string& bytes, const std::string& part) {
        return bytes.find(part) != std::string::npos;
    }

    LibraryFixture f;
    std::shared_ptr<iplib::testing::StubLinkState> terminal;
};

TEST_F(TestToolsLibraryTest, SendCommandLedsAndResetWithTargetField0012ReachTerminal12) {
    start();
    TestTools& tools = f.library->testTools();
    tools.setTarget("0012");
    tools.sampleCommands();
    tools.tenLeds();         // addressed "0012"
    tools.resetQuestions();  // addressed "12"
    const std::string received = f.playTerminal(*terminal, 0);
    const Lines texts = {"\x07", "\xDC" "05", "\xDD" "05", "\xB1" "100000", "\xBD" "120926", "\xB3",
                         "\xBB" "01\x0C" "NO: ^|||||||||||||||| }         {\r\n" + std::string(35, ' ') +
                             "[\xBB" "01,01,01,01,01,01,01",
                         "\xC8" "01", "\xB3\xB3\xB3\xB3\xB3", "\xCD"};
    std::size_t at = 0;
    // Each search starts just past the previous match, so the frames must arrive in this order.
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const std::size_t found = received.find(frameOf(text), at);
        ASSERT_NE(found, std::string::npos);
        at = found + 1;
    }
    // The text itself has "[", while the framed bytes have "12" in its place, so
    // frames::commandFrame performs the substitution.
    EXPECT_TRUE(contains(frameOf(texts[6]), "{\r\n" + std::string(35, ' ') + "12\xBB")) << "[ is the number";
}

TEST_F(TestToolsLibraryTest, TheMainCyclesPeriodicTestSendsTheAutomaticLinesEveryFourthSecond) {
    start();
    f.library->testTools().setPeriodicTest(true);
    std::string received;
    for (int second = 0; second < 7; ++second) {
        // Each second is one tick of 1000 ms, and the terminal's bytes are gathered after each
        // tick.
        f.tick(1000);
        received += f.playTerminal(*terminal, 0);
    }
    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t p = received.find(text); p != std::string::npos; p = received.find(text, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(frameOf("\xE1")), 2u) << "at the third and the seventh second";
    EXPECT_EQ(count(frameOf("\xB3\xB3")), 2u);
    // And the automatic answer, from inbound handling, to the terminal that sent the packet.
    f.library->testTools().setAnswerAuto(true);
    // The packet comes from the terminal itself, so the answer must go back over the same link.
    terminal->peerSends(LibraryFixture::dataFrame("1M12092614300099" "01,4711,"));
    received = f.playTerminal(*terminal, 0);
    EXPECT_TRUE(contains(received, frameOf("\x07")));
    EXPECT_TRUE(contains(received, "Carte:4711"));
}

TEST_F(TestToolsLibraryTest, ShowMacWakesTheLibraryForEachRequestAndGoesToTheBoardsPortOnly) {
    start();
    // Earlier datagrams are cleared so that only the Show MAC requests are counted.
    f.network.datagrams.clear();
    ASSERT_TRUE(f.library->testTools().showHardwareAddresses());
    // After the press the main cycle is due within 100 ms, so a loop that sleeps until due wakes
    // for the next request.
    EXPECT_LE(f.library->mainCycleDueInMs(), 100);
    // The program's loop: sleep until the library is due, then tick.
    for (std::int64_t elapsed = 0; elapsed < 1500;) {
        // The step is clamped between 1 and 1000 ms, so a due time of zero still moves the clock,
        // and 1500 ms covers all ten requests.
        const auto step = static_cast<int>(std::clamp<std::int64_t>(f.library->mainCycleDueInMs(), 1, 1000));
        f.tick(step);
        elapsed += step;
    }
    ASSERT_EQ(f.network.datagrams.size(), 10u);
    for (const auto& d : f.network.datagrams) {
        EXPECT_EQ(d.bytes, std::string("\xFE\xFF\x02", 3));
        EXPECT_EQ(d.port, BoardResets::DefaultBoardPort);
        // The address handed to the network layer, and where the guard sends it.
        EXPECT_EQ(LoopbackGuard(true).destinationFor(d.address), "127.255.255.255");
    }
}

}  // namespace
