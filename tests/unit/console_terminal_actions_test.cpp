// The main window's operator actions through the console's calls: requests in, JSON out,
// on a whole library with scripted links.
#include "console/main_window.h"
#include "console/terminal_actions_window.h"

#include "support/console_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace iplib::console {
namespace {

namespace json = boost::json;
using iplib::testing::ConsoleFixture;

// End-of-text byte that closes a command line passed straight to processCommandLine.
constexpr char ETX = 3;

// Three terminals with only 0002 (slot 1) connected. The terminal actions and main windows are
// both registered, so their routes and live states can be compared.
class ConsoleTerminalActionsTest : public ::testing::Test, public ConsoleFixture {
protected:
    ConsoleTerminalActionsTest() {
        f.startWith({"0001,127.71.0.1,1024,=X,0,Ethernet", "0002,127.71.0.2,1024,=X,0,Ethernet",
                     "0003,127.71.0.3,1024,=X,0,Ethernet"});
        terminal = f.connect("127.71.0.2");
        f.tick();
        window.emplace(*f.library);
        mainWindow.emplace(*f.library);
        requests.addModule(*window);
        requests.addModule(*mainWindow);
    }
    // Posts to /api/actions/ followed by the action, expects 200, and returns the reply object;
    // as_object throws on a reply that is not an object.
    json::object answer(const std::string& action, const std::string& body) {
        const ConsoleResponse r = post("/api/actions/" + action, body);
        EXPECT_EQ(r.status, 200) << action << " " << body << ": " << r.body;
        return parsed(r).as_object();
    }
    TerminalRegistry& registry() { return f.library->registry(); }
    // Everything an action could change, to compare before and after a refusal.
    std::string everything() {
        // Gathers every place a refused action could leave a trace: the list, the actions state,
        // slot 1's detail, the datagrams sent, the error list length and the saved terminal file.
        return get("/api/terminals").body + get("/api/actions").body + get("/api/terminals/1").body +
               std::to_string(f.network.datagrams.size()) + std::to_string(f.library->logs().errorList().size()) +
               f.readConfig("TCPIP.CFG");
    }

    std::shared_ptr<iplib::testing::StubLinkState> terminal;
    std::optional<TerminalActionsWindow> window;
    std::optional<MainWindow> mainWindow;
};

TEST_F(ConsoleTerminalActionsTest, SelectingMovesTheLibrarysSelectionTheMainTreeAndTheTestTerminalField) {
    // Selecting slot 2 fills the number, label and number field from terminal 0003 and sets the
    // test tools' target; both windows' live states agree.
    const json::object state = answer("select", R"({"slot": 2})");
    EXPECT_EQ(state.at("selected"), 2);
    EXPECT_EQ(state.at("number"), "0003");
    EXPECT_TRUE(state.at("label").as_string().starts_with("0003,127.71.0.3,1024,")) << state.at("label");
    EXPECT_EQ(state.at("numberField"), "0003");
    EXPECT_EQ(f.library->testTools().target(), "0003");
    EXPECT_EQ(mainWindow->liveState().at("selected"), 2);
    EXPECT_EQ(window->liveState().at("selected"), 2);

    // Slots run from 0 to 2 here, so slot 3 gets 404 and the selection stays at 2.
    const ConsoleResponse missing = post("/api/actions/select", R"({"slot": 3})");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(f.library->terminalActions().selectedSlot(), 2);
}

// Each action reaches the library's function on the selected terminal (slot 1, connected).
TEST_F(ConsoleTerminalActionsTest, TheActionsOnTheSelectedTerminalActOnIt) {
    answer("select", R"({"slot": 1})");
    SlotState& state = registry().state(1);

    state.packets.latest = {"P1", "P2"};
    // clear-packets empties the selected slot's packet list.
    answer("clear-packets", R"({"slot": 1})");
    EXPECT_TRUE(state.packets.latest.empty());

    // With an empty body, reconnect acts on the selection: it puts the link into Closing and logs
    // a line naming the request and the terminal's address.
    answer("reconnect", "{}");
    EXPECT_EQ(state.link.state, LinkState::Closing);
    EXPECT_NE(f.library->logs().errorList().back().find("\tReconnect by request KB127.71.0.2\t"), std::string::npos);

    const std::size_t datagrams = f.network.datagrams.size();
    // reset sends exactly one datagram, to the terminal's address, and leaves its link Down.
    answer("reset", R"({"slot": 1})");
    ASSERT_EQ(f.network.datagrams.size(), datagrams + 1);
    EXPECT_EQ(f.network.datagrams.back().address, "127.71.0.2");
    EXPECT_EQ(state.link.state, LinkState::Down);

    // edit opens the editor on the selected terminal, with 0002 in the number field.
    EXPECT_EQ(answer("edit", R"({"slot": 1})").at("editorOpen"), true);
    EXPECT_EQ(f.library->terminalEditor().fields().number, "0002");
    // While the editor is open, edit and remove are refused and nothing is removed.
    for (const char* action : {"edit", "remove"}) {
        const ConsoleResponse r = post(std::string("/api/actions/") + action, "{}");
        EXPECT_EQ(r.status, 409) << action;
        EXPECT_NE(r.body.find("terminal editor is open"), std::string::npos) << r.body;
    }
    EXPECT_EQ(registry().count(), 3u);
    // Cancelling closes the editor, so remove is allowed again.
    f.library->terminalEditor().cancel();

    // remove drops the terminal from the registry and from the saved file, and the later slot
    // moves up, so slot 1 now holds 0003.
    answer("remove", R"({"slot": 1})");
    EXPECT_EQ(registry().count(), 2u);
    EXPECT_EQ(f.readConfig("TCPIP.CFG").find("0002,"), std::string::npos);
    const json::object after = answer("select", R"({"slot": 1})");
    EXPECT_EQ(after.at("number"), "0003");
}

// The page names the slot it showed: when the selection moved in between (a go-to
// search), the action is refused rather than done on another terminal.
TEST_F(ConsoleTerminalActionsTest, AnActionForASlotNoLongerSelectedIsRefusedAndChangesNothing) {
    answer("select", R"({"slot": 1})");
    const std::string before = everything();
    for (const char* action : {"edit", "remove", "reset", "reconnect", "clear-packets"}) {
        // Every action that names a slot other than the selection gets 409 with the slot the
        // selection moved to, including actions that otherwise accept an empty body.
        const ConsoleResponse r = post(std::string("/api/actions/") + action, R"({"slot": 0})");
        EXPECT_EQ(r.status, 409) << action;
        EXPECT_NE(r.body.find("selection has moved to slot 1"), std::string::npos) << r.body;
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(ConsoleTerminalActionsTest, GoSelectsByNumberOrAddressEndAndBeepsTwiceOnAMiss) {
    // The button runs a tick at once, which resolves the search at a new second.
    f.clock.advanceMilliseconds(1000);
    // A go text starting with a dot matches the end of an address, here slot 2's; a four-digit
    // text matches a terminal number.
    EXPECT_EQ(answer("jump", R"({"go": ".3"})").at("selected"), 2);
    f.clock.advanceMilliseconds(1000);
    EXPECT_EQ(answer("jump", R"({"go": "0001"})").at("number"), "0001");
    f.clock.advanceMilliseconds(1000);
    const int beeps = f.beeps();
    // "12" matches no terminal: the reply shows slot 0, and the library beeps twice.
    EXPECT_EQ(answer("jump", R"({"go": "12"})").at("selected"), 0);
    EXPECT_EQ(f.beeps(), beeps + 2);
}

// Keys typed in the tree: digits and dots make the search text, which the main cycle
// resolves once it has rested for a second; any other key empties it.
TEST_F(ConsoleTerminalActionsTest, DigitsTypedInTheTreeSelectOnceTheyRest) {
    // "Enter" is neither a digit nor a dot, so it drops the "4" typed before it; the next keys
    // build "003".
    for (const char* key : {"4", "Enter", "0", "0"}) answer("type", std::string("{\"key\": \"") + key + "\"}");
    EXPECT_EQ(answer("type", R"({"key": "3"})").at("search"), "003");
    // Once the search has rested, the main cycle selects 0003 (slot 2) and empties the search
    // text.
    f.run(2000);
    const json::object state = parsed(get("/api/actions")).as_object();
    EXPECT_EQ(state.at("selected"), 2);
    EXPECT_EQ(state.at("search"), "");
}

TEST_F(ConsoleTerminalActionsTest, ClearOutCommandsSaveConfigurationAndTheMessageList) {
    auto& queue = registry().state(0).transmit.queue;
    queue.clear();
    for (int i = 1; i <= 5; ++i) queue.push_back({"0001", "C" + std::to_string(i)});
    // Clearing keeps the first of the five queued commands, C1, and drops the four after it.
    answer("clear-out-commands", "{}");
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().text, "C1");

    // Both files are deleted first, so their presence afterwards comes from the save; TCPIP.CFG
    // holds the loaded terminals.
    f.removeConfig("SETUP.CFG");
    f.removeConfig("TCPIP.CFG");
    answer("save-configuration", "{}");
    EXPECT_TRUE(f.configExists("SETUP.CFG"));
    EXPECT_NE(f.readConfig("TCPIP.CFG").find("0003,127.71.0.3,1024"), std::string::npos);

    // The live state carries the newest messages; the whole list is one call away.
    for (int i = 1; i <= 150; ++i) f.library->op().addMessage("MESSAGE " + std::to_string(i) + "\x02");
    const json::value live = window->liveState();
    // With 150 messages the live state counts them all but carries only the newest LiveMessages. A
    // first entry of message 51 and a last of 150 make 100 entries.
    EXPECT_EQ(live.at("messageCount"), 150);
    ASSERT_EQ(live.at("messages").as_array().size(), TerminalActionsWindow::LiveMessages);
    EXPECT_EQ(live.at("messages").as_array().front(), "MESSAGE 51%2%");
    EXPECT_EQ(live.at("messages").as_array().back(), "MESSAGE 150%2%");
    // The full-list route returns all 150 messages, oldest first.
    const json::value all = parsed(get("/api/actions/messages"));
    EXPECT_EQ(all.at("count"), 150);
    EXPECT_EQ(all.at("messages").as_array().front(), "MESSAGE 1%2%");

    // clear-messages empties the library's list as well as the reply's count.
    EXPECT_EQ(answer("clear-messages", "{}").at("messageCount"), 0);
    EXPECT_TRUE(f.library->op().messageList().empty());
}

TEST_F(ConsoleTerminalActionsTest, RefusedBodiesAreNamedAndChangeNothing) {
    // A selection, a packet, two queued commands and a message are set up first, so a refusal that
    // cleared or removed anything would change the snapshot.
    answer("select", R"({"slot": 1})");
    registry().state(1).packets.latest = {"P1"};
    registry().state(0).transmit.queue.assign({{"0001", "A"}, {"0001", "B"}});
    f.library->op().addMessage("KEPT");
    const std::string before = everything();
    struct Case {
        const char* action;
        const char* body;
        int status;
        const char* says;
    };
    // A slot must be a whole number in range, so 99999999999 is refused with the same message as
    // -1. Fields an action does not take are named in the error. Key texts are capped at 16
    // characters and go texts at 64; the go case sends 67. An unknown action gets 404.
    const Case cases[] = {
        {"select", "{}", 422, "\"slot\" is missing"},
        {"select", R"({"slot": "1"})", 422, "whole number"},
        {"select", R"({"slot": -1})", 422, "whole number"},
        {"select", R"({"slot": 1.5})", 422, "whole number"},
        {"select", R"({"slot": 99999999999})", 422, "whole number"},
        {"reset", R"({"slot": true})", 422, "whole number"},
        {"clear-packets", R"({"slot": 1, "all": true})", 422, "unknown field \"all\""},
        {"clear-out-commands", R"({"slot": 1})", 422, "unknown field \"slot\""},
        {"clear-messages", R"({"x": 1})", 422, "unknown field"},
        {"jump", "{}", 422, "\"go\" is missing"},
        {"type", R"({"key": 5})", 422, "must be a text"},
        {"type", R"({"key": "12345678901234567"})", 422, "longer than 16"},
        {"jump", R"({"go": 12})", 422, "must be a text"},
        {"jump", R"({"go": "\u4e2d"})", 422, "Windows-1252"},
        {"jump", R"({"go": "1234567890123456789012345678901234567890123456789012345678901234567"})", 422, "longer than 64"},
        {"shutdown", "{}", 404, "no such action"},
    };
    for (const Case& c : cases) {
        const ConsoleResponse r = post(std::string("/api/actions/") + c.action, c.body);
        EXPECT_EQ(r.status, c.status) << c.action << " " << c.body;
        EXPECT_NE(std::string(parsed(r).at("error").as_string()).find(c.says), std::string::npos)
            << c.action << " " << c.body << ": " << r.body;
    }
    EXPECT_EQ(everything(), before);
    // The actions route takes no DELETE.
    EXPECT_EQ(requests.handle(request("DELETE", "/api/actions")).status, 405);
}

// The delete command "D" removes the selected terminal from under the page: the slot
// then holds none, and the test terminal field says "*" (every terminal).
TEST_F(ConsoleTerminalActionsTest, TheStateFollowsAReloadOfTheTerminalList) {
    // Slot 2, terminal 0003, is selected before the delete command removes that terminal.
    answer("select", R"({"slot": 2})");
    f.library->processCommandLine(std::string("D,0003") + ETX);
    // With the selected terminal gone, the state reports number 9999 and an empty label, and "*"
    // appears in both the number field and the test tools' target.
    const json::object state = parsed(get("/api/actions")).as_object();
    EXPECT_EQ(state.at("number"), "9999");
    EXPECT_EQ(state.at("numberField"), "*");
    EXPECT_EQ(state.at("label"), "");
    EXPECT_EQ(f.library->testTools().target(), "*");
}

}  // namespace
}  // namespace iplib::console
