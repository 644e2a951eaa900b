// The test window's calls on a whole library with terminal 0012 connected: the state it
// shows, each button reaching the terminal through the library, the flags, "Show MAC"
// hidden while its requests go out, and every refused body changing nothing.
#include "console/test_window.h"

#include "support/console_fixture.h"
#include "terminal_link/frames.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace iplib::console {
namespace {

using iplib::testing::ConsoleFixture;
using iplib::testing::LibraryFixture;
namespace json = boost::json;

// Fixture with one connected terminal, 0012. The constructor connects it, runs a tick, plays the
// terminal's side of the new link's clock settings, and then drops everything sent so far. That
// way received() sees only what each test causes.
class ConsoleTestWindowTest : public ::testing::Test, public ConsoleFixture {
protected:
    ConsoleTestWindowTest() {
        f.startWith({"0012,127.0.0.5,1024,=X,0,Ethernet"});
        // The stub stands for the terminal's end of the link. Tests read what it was sent and make
        // it send frames back.
        terminal = f.connect("127.0.0.5");
        f.tick();
        f.playTerminal(*terminal, 0);  // the clock settings of the new link
        terminal->takeSent();
        window.emplace(*f.library);
        requests.addModule(*window);
    }

    // The window's state as a GET answers it, failing the expectation on any status other than
    // 200.
    json::object state() {
        const ConsoleResponse answer = get("/api/test");
        EXPECT_EQ(answer.status, 200);
        return parsed(answer).as_object();
    }
    // The command texts terminal 0012 receives over the next ticks, in order.
    std::vector<std::string> received(int ticks = 200) {
        // commandFramesOver runs the given ticks and returns the frames sent to the terminal.
        // substr(1, size - 4) drops the first byte and the last three, so a 10-byte frame yields
        // its 6 text bytes from index 1.
        std::vector<std::string> texts;
        // STX, the text, two checksum characters and ETX.
        for (const std::string& frame : f.commandFramesOver(*terminal, ticks))
            texts.push_back(frame.substr(1, frame.size() - 4));
        return texts;
    }
    static bool has(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::shared_ptr<iplib::testing::StubLinkState> terminal;
    std::optional<TestWindow> window;
};

TEST_F(ConsoleTestWindowTest, TheStateShowsTheFieldFlagsCountsAndOpenCloseReachTheLibrary) {
    json::object s = state();
    EXPECT_EQ(s["target"], "0012");  // the terminal field follows the selected terminal
    for (const char* flag : {"answerAuto", "answerBeep", "keyboardTest", "periodicTest", "ledRepeat", "bridgeRepeat"})
        EXPECT_EQ(s[flag], false) << flag;
    // The periodic counter starts at 1 and the answer counter at 0, and later tests count up from
    // these.
    EXPECT_EQ(s["periodicCount"], 1);
    EXPECT_EQ(s["answerCount"], 0);
    EXPECT_EQ(s["showMacVisible"], true);
    EXPECT_EQ(s["visible"], false);
    // The two key rows the keyboard test checks, as they look before any key is reported.
    EXPECT_EQ(s["keyList"], (json::array{"0123456789.-ABCDEFGHIJKLMNOPQRSTUVWXYZ", "M1 M2 M3 M4 M5 ESC SPACE ENTER |||||||||"}));

    // Open and close reach the library's own visibility record for the test window.
    EXPECT_EQ(post("/api/test/open", "{}").status, 200);
    EXPECT_TRUE(f.library->op().visible(Window::Test));
    EXPECT_EQ(parsed(post("/api/test/close", "{}")).as_object().at("visible"), false);
    EXPECT_FALSE(f.library->op().visible(Window::Test));
    // The state pushed live is the one the call answers.
    EXPECT_EQ(window->liveState(), json::value(state()));
}

TEST_F(ConsoleTestWindowTest, EachButtonSendsItsLinesToTheTargetOrToEveryTerminal) {
    struct Case {
        const char* button;
        const char* body;
        std::string arrives;  // one of the command texts terminal 0012 gets
    };
    // Each case only checks that its text is among those received, not that it is the only one.
    const std::vector<Case> cases = {
        {"sendCommand", R"({"target":"0012"})", "\xDC" "05"},
        {"resetQuestions", R"({"target":"0012"})", "\xCD"},
        {"tenLeds", R"({"target":"0012"})", "\xB3\xB3\xB3\xB3\xB3"},
        {"tenLeds", R"({"target":"*"})", "\xB3\xB3\xB3\xB3\xB3"},
        {"allThreeBeeps", "{}", "\x07\x07\x07"},
        {"automatic", "{}", "\xE1"},
        {"cameraTest", "{}", "\xC8" "01"},
    };
    // SCOPED_TRACE names the button in any failure. Because received() drains the frames, each
    // case sees only what its own button sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const ConsoleResponse answer = post(std::string("/api/test/buttons/") + c.button, c.body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_TRUE(has(received(), c.arrives));
    }
    // The button bodies' target updates the window's terminal field, so the last one typed, "*",
    // is what remains.
    EXPECT_EQ(state()["target"], "*") << "the field as typed stays";

    // A target no terminal has: nothing arrives.
    ASSERT_EQ(post("/api/test/buttons/sendCommand", R"({"target":"0099"})").status, 200);
    // An unknown target is still accepted with 200, but no frame reaches 0012.
    EXPECT_TRUE(received().empty());
    // The clock setting of every terminal.
    ASSERT_EQ(post("/api/test/buttons/allTimeAndDate", "{}").status, 200);
    // The frames' content is not checked here, only that this button reaches 0012 too.
    EXPECT_FALSE(received().empty());
}

TEST_F(ConsoleTestWindowTest, FlagsSwitchTheTestsAndTheKeyboardTestShowsTheKeysStillMissing) {
    // Only the named flags change; the others keep their values.
    json::object s = parsed(post("/api/test/flags", R"({"answerAuto":true,"answerBeep":true,"ledRepeat":true})")).as_object();
    EXPECT_EQ(s.at("answerAuto"), true);
    EXPECT_EQ(s.at("answerBeep"), true);
    EXPECT_EQ(s.at("ledRepeat"), true);
    EXPECT_TRUE(f.library->testTools().ledRepeat());

    // An automatic answer to a punch, counted.
    terminal->peerSends(LibraryFixture::dataFrame("1M12092614300099" "01,4711,"));
    // With answerAuto on, the punch is answered without any call, and the answer counter rises
    // from 0 to 1.
    EXPECT_TRUE(has(received(), "\xB3\xB3\xB3"));
    EXPECT_EQ(state()["answerCount"], 1);

    // "KB" on switches "ANSWER AUTO." off, also when both come in one body.
    s = parsed(post("/api/test/flags", R"({"keyboardTest":true,"answerAuto":true,"ledRepeat":false})")).as_object();
    EXPECT_EQ(s.at("keyboardTest"), true);
    EXPECT_EQ(s.at("answerAuto"), false);
    EXPECT_EQ(s.at("ledRepeat"), false);
    EXPECT_TRUE(s.at("keyboard").as_array().empty()) << "no terminal reported a key yet";
    // Runs ticks and discards what was sent, so the key report below is read on its own.
    received();
    terminal->peerSends(LibraryFixture::dataFrame("1M12092614300099" "01,AB"));
    received();
    // One entry per terminal that reported keys. The reported A and B are blanked to spaces in the
    // first row of what remains.
    const json::array keyboard = state()["keyboard"].as_array();
    ASSERT_EQ(keyboard.size(), 1u);
    EXPECT_EQ(keyboard[0].as_object().at("number"), 12);
    EXPECT_EQ(keyboard[0].as_object().at("remaining"),
              (json::array{"0123456789.-  CDEFGHIJKLMNOPQRSTUVWXYZ", "M1 M2 M3 M4 M5 ESC SPACE ENTER |||||||||"}));

    // Switching the keyboard test off empties the key list. With the periodic test on, 1000 ticks
    // raise its count from 1 to 2.
    s = parsed(post("/api/test/flags", R"({"keyboardTest":false,"periodicTest":true})")).as_object();
    EXPECT_TRUE(s.at("keyboard").as_array().empty());
    f.tick(1000);
    EXPECT_EQ(state()["periodicCount"], 2);
}

TEST_F(ConsoleTestWindowTest, ShowMacIsHiddenAndRefusedWhileItsRequestsGoOut) {
    // Cleared so the count below covers only this button's series.
    f.network.datagrams.clear();
    // The press hides the button in the very answer it returns.
    EXPECT_EQ(parsed(post("/api/test/buttons/showMac", "{}")).as_object().at("showMacVisible"), false);
    // A second press during the series is refused with 409, so a second series never starts.
    const ConsoleResponse again = post("/api/test/buttons/showMac", "{}");
    EXPECT_EQ(again.status, 409);
    EXPECT_NE(again.body.find("still going out"), std::string::npos);
    // Twelve rounds of 100 ticks leave time for the series to end: exactly 10 datagrams, after
    // which the button shows again.
    for (int i = 0; i < 12; ++i) f.tick(100);
    EXPECT_EQ(f.network.datagrams.size(), 10u) << "one series only";
    EXPECT_EQ(state()["showMacVisible"], true);
}

TEST_F(ConsoleTestWindowTest, RefusedBodiesGetAClearErrorAndChangeNothing) {
    struct Case {
        const char* what;
        const char* method;
        const char* target;
        std::string body;
        int status;
    };
    // The target must be a text of at most 32 characters, with no comma or line break and only
    // Windows-1252 characters; 33 is refused. Unparsable JSON answers 400, an unknown button or
    // call 404, and a wrong method 405. One bad flag refuses the whole flags body, good flags
    // included.
    const std::vector<Case> cases = {
        {"target not a text", "POST", "/api/test/target", R"({"target":12})", 422},
        {"target missing", "POST", "/api/test/target", "{}", 422},
        {"target with another field", "POST", "/api/test/target", R"({"target":"12","x":1})", 422},
        {"target with a comma", "POST", "/api/test/target", R"({"target":"12,*"})", 422},
        {"target with a line break", "POST", "/api/test/target", R"({"target":"12\r\n"})", 422},
        {"target outside Windows-1252", "POST", "/api/test/target", R"({"target":"\u4E2D"})", 422},
        {"target too long", "POST", "/api/test/target", R"({"target":")" + std::string(33, '1') + R"("})", 422},
        {"malformed JSON", "POST", "/api/test/target", R"({"target":)", 400},
        {"button target not a text", "POST", "/api/test/buttons/sendCommand", R"({"target":12})", 422},
        {"button target with a comma", "POST", "/api/test/buttons/tenLeds", R"({"target":"12,\u00B3"})", 422},
        {"button unknown field", "POST", "/api/test/buttons/allThreeBeeps", R"({"count":3})", 422},
        {"unknown button", "POST", "/api/test/buttons/selfDestruct", "{}", 404},
        {"no flag", "POST", "/api/test/flags", "{}", 422},
        {"flag not a boolean", "POST", "/api/test/flags", R"({"answerAuto":1})", 422},
        {"unknown flag beside a good one", "POST", "/api/test/flags", R"({"answerAuto":true,"turbo":true})", 422},
        {"bad flag beside a good one", "POST", "/api/test/flags", R"({"keyboardTest":true,"ledRepeat":"yes"})", 422},
        {"GET of a button", "GET", "/api/test/buttons/allThreeBeeps", "", 405},
        {"POST of the state", "POST", "/api/test", "{}", 405},
        {"unknown call", "POST", "/api/test/nothing", "{}", 404},
    };
    const json::object before = state();
    for (const auto& c : cases) {
        // handle() is called directly so the GET cases can use a method other than POST.
        const ConsoleResponse answer = requests.handle(request(c.method, c.target, c.body));
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        EXPECT_TRUE(parsed(answer).as_object().contains("error")) << c.what;
        // The state, including the terminal field, must match after every refusal.
        EXPECT_EQ(state(), before) << c.what;
    }
    // No refused call sent anything to the terminal.
    EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace iplib::console
