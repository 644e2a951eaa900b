// The terminal editor's window: requests in, JSON out, over a whole library. Adding and
// editing through the calls reaches the terminal list file, the zone field takes both of
// its forms, the editor's refusals are its own message boxes and beeps, every refused body
// changes nothing, and the connection test's text follows the test link.
#include "console/terminal_editor_window.h"

#include "support/console_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace iplib::console {
namespace {

namespace json = boost::json;
using iplib::testing::ConsoleFixture;

// Fixture that joins gtest's Test with ConsoleFixture. ConsoleFixture supplies `f`, `requests` and
// the post/get/parsed helpers. The constructor starts a library with three terminals, then builds
// the editor window on that running library and registers it, so every /api/editor call goes
// through the same request router a client would use.
class ConsoleTerminalEditorTest : public ::testing::Test, public ConsoleFixture {
protected:
    ConsoleTerminalEditorTest() {
        // Each entry is one terminal list line. The tests below assume slots 0 to 2 follow these
        // three lines and that a newly added terminal takes slot 3. The third line's type,
        // Internet, is not among the editor's four types.
        f.startWith({"0012,127.0.0.5,1024,=X,0,Ethernet", "0013,127.0.0.6,1024,=Y,02:00,Cellular",
                     "9001,127.0.0.9,1024,=Z,0,Internet"});
        // The window can only be built here because it holds the library, and the library exists
        // only after startWith.
        window.emplace(*f.library);
        // Without this registration no /api/editor path is routed, and every call in these tests
        // would miss.
        requests.addModule(*window);
    }

    TerminalEditor& editor() { return f.library->terminalEditor(); }
    // The state the window pushes on its own. Tests compare it with call answers to show the
    // answer and the live view agree.
    json::object state() { return window->liveState().as_object(); }
    // Checks the status, but still parses and returns the body when the status is wrong, so one
    // failure can report the error text without stopping the test.
    json::object posted(const std::string& target, const std::string& body, int status = 200) {
        const ConsoleResponse r = post(target, body);
        EXPECT_EQ(r.status, status) << target << " " << body << ": " << r.body;
        return parsed(r).as_object();
    }
    // Keeps only the library's "message" events, in the order they happened. The tests tell the
    // editor's own message boxes apart from API-level refusals, which add none.
    std::vector<std::string> messageBoxes() const {
        std::vector<std::string> boxes;
        for (const auto& e : f.library->op().events())
            if (e.kind == "message") boxes.push_back(e.text);
        return boxes;
    }

    std::optional<TerminalEditorWindow> window;  // made once the library runs
};

TEST_F(ConsoleTerminalEditorTest, DescribesTheDialogWithItsLabelsHintAndTypeList) {
    // A GET works while the dialog is closed ("shown" is false) and returns the fixed labels, the
    // zone hint, the type list and the button captions.
    const json::object d = parsed(get("/api/editor")).as_object();
    EXPECT_EQ(d.at("shown"), false);
    EXPECT_EQ(d.at("labels").at("number"), "TERMINAL NUMBER (0001 - 1000):");
    EXPECT_EQ(d.at("labels").at("address"), "IP ADDRESS:");
    EXPECT_EQ(d.at("labels").at("port"), "PORT NUMBER:");
    EXPECT_EQ(d.at("labels").at("zone"), "TIME ZONE:");
    EXPECT_EQ(d.at("labels").at("type"), "Terminal Type:");
    EXPECT_EQ(d.at("zoneHint"), "Example: + 2 hours use 02:00 or -2 hours use -02:00");
    EXPECT_EQ(d.at("types"), (json::array{"Ethernet", "Cellular", "QBX-Vorlindex", "RQ05T"}));
    EXPECT_EQ(d.at("cancel"), "&CANCEL");
    EXPECT_EQ(d.at("status"), "&STATUS");

    // The zone names offered for the zone field's name form.
    const json::array zones = parsed(get("/api/editor/zones")).at("zones").as_array();
    std::vector<std::string> names;
    for (const auto& z : zones) names.emplace_back(z.as_string());
    // The sorted order is checked first because the binary_search calls below give meaningless
    // results on an unsorted list.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char* known : {"America/Toronto", "Europe/Paris", "UTC"})
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), known)) << known;
    // Each offered name must resolve in the fixture's zone database, so the dialog never offers a
    // zone that confirm would then refuse.
    for (const auto& name : names) EXPECT_TRUE(f.zones->find(name)) << name;
}

// Add with a zone name, then edit the same terminal to an offset: both reach TCPIP.CFG,
// and the dialog's titles, buttons and fields follow its mode.
TEST_F(ConsoleTerminalEditorTest, AddsWithAZoneNameAndEditsToAnOffset) {
    // An empty body opens the dialog in add mode with defaults: port 1024, zone 0 in offset form,
    // type Ethernet. The main window's buttons are disabled while the dialog is shown.
    json::object s = posted("/api/editor/open", "{}");
    EXPECT_EQ(s.at("shown"), true);
    EXPECT_EQ(s.at("title"), "ADD A NEW TERMINAL");
    EXPECT_EQ(s.at("confirm"), "ADD");
    EXPECT_EQ(s.at("fields"), (json::object{{"number", ""}, {"address", ""}, {"port", "1024"}, {"zone", "0"},
                                            {"type", "Ethernet"}}));
    EXPECT_EQ(s.at("zoneForm"), "offset");
    EXPECT_EQ(s.at("mainButtonsEnabled"), false);
    EXPECT_EQ(state(), s);

    // A fields call changes only the fields it names. The confirm body then supplies the rest, so
    // the added terminal combines both calls: number 21 and its address from here, port, zone and
    // type from confirm.
    s = posted("/api/editor/fields", R"({"number": "21", "address": "127.0.0.21"})");
    EXPECT_EQ(s.at("fields").at("number"), "21");
    s = posted("/api/editor/confirm",
               R"({"port": "1030", "zone": "Europe/Paris", "zoneForm": "name", "type": "RQ05T"})");
    EXPECT_EQ(s.at("result"), "added");
    EXPECT_EQ(s.at("shown"), false);
    EXPECT_EQ(s.at("mainButtonsEnabled"), true);
    // The number "21" is written zero-padded as "0021". The zone name goes in unchanged, and the
    // line ends in CRLF.
    EXPECT_NE(f.readConfig("TCPIP.CFG").find("0021,127.0.0.21,1030,=WAIT FOR THE ANSWER,Europe/Paris,RQ05T\r\n"),
              std::string::npos);
    // The three started terminals plus the one just added.
    ASSERT_EQ(f.library->registry().count(), 4u);

    // Slot 3 is the terminal just added. Editing selects that slot, takes its link down, and fills
    // the fields from it, including the zone in name form.
    s = posted("/api/editor/edit", R"({"slot": 3})");
    EXPECT_EQ(s.at("title"), "EDIT A TERMINAL");
    EXPECT_EQ(s.at("confirm"), "SAVE");
    EXPECT_EQ(s.at("mode"), "edit");
    EXPECT_EQ(s.at("fields").at("zone"), "Europe/Paris");
    EXPECT_EQ(s.at("zoneForm"), "name");
    EXPECT_EQ(f.library->terminalActions().selectedSlot(), 3);
    EXPECT_EQ(f.library->registry().state(3).link.state, LinkState::Down);
    // The window's own button while the editor is shown keeps the edit.
    EXPECT_EQ(posted("/api/editor/open", "{}").at("mode"), "edit");

    // In edit mode, confirm changes only the zone and keeps every other field, so the same line is
    // rewritten with -05:00 in offset form.
    s = posted("/api/editor/confirm", R"({"zone": "-05:00", "zoneForm": "offset"})");
    EXPECT_EQ(s.at("result"), "saved");
    EXPECT_NE(f.readConfig("TCPIP.CFG").find("0021,127.0.0.21,1030,=WAIT FOR THE ANSWER,-05:00,RQ05T\r\n"),
              std::string::npos);
    // The successful add and save show no message box.
    EXPECT_TRUE(messageBoxes().empty());
}

// The editor's own refusals: the duplicate's message box with three beeps; an invalid
// number emptied and focused; an unknown zone name. Nothing is saved.
TEST_F(ConsoleTerminalEditorTest, TheEditorsRefusalsAreItsMessagesAndChangeNothing) {
    // Saved so the end of the test can prove no refusal touched the file.
    const std::string before = f.readConfig("TCPIP.CFG");
    posted("/api/editor/open", "{}");
    // "12" clashes with the existing terminal 0012, so numbers are compared as values rather than
    // as typed text. The dialog stays shown for correction.
    json::object s = posted("/api/editor/confirm", R"({"number": "12", "address": "127.0.0.30"})");
    EXPECT_EQ(s.at("result"), "refused");
    EXPECT_EQ(s.at("shown"), true);
    // The box text begins with the dialog's title.
    EXPECT_EQ(messageBoxes(), std::vector<std::string>{"ADD A NEW TERMINAL: ERROR DOUBLE QBX ID NUMBER !"});
    // All three beeps come from the duplicate refusal, the first refusal in this test.
    EXPECT_EQ(f.beeps(), 3);

    // 10000 is past the 1000 the label allows. The number field is emptied and focus is asked for
    // it.
    s = posted("/api/editor/confirm", R"({"number": "10000"})");
    EXPECT_EQ(s.at("result"), "refused");
    EXPECT_EQ(s.at("fields").at("number"), "");
    EXPECT_EQ(s.at("numberFocus"), true);

    // Number 30 is in range and unused, so this refusal can only come from the unknown zone name.
    s = posted("/api/editor/confirm", R"({"number": "30", "zone": "Mars/Olympus", "zoneForm": "name"})");
    EXPECT_EQ(s.at("result"), "refused");
    EXPECT_EQ(messageBoxes().back(), "ADD A NEW TERMINAL: ERROR INVALID CHARACTER IN THE ZONE !");

    EXPECT_EQ(f.readConfig("TCPIP.CFG"), before);
    EXPECT_EQ(f.library->registry().count(), 3u);
    // Cancel hides the dialog and leaves the file as checked just above.
    EXPECT_EQ(posted("/api/editor/cancel", "{}").at("shown"), false);
}

// The dialog is opened and given fields first, so "nothing changed" is checked against a
// non-default state.
TEST_F(ConsoleTerminalEditorTest, RefusedBodiesChangeNothing) {
    posted("/api/editor/open", "{}");
    posted("/api/editor/fields", R"({"number": "44", "address": "127.0.0.44", "zone": "0"})");
    struct Case {
        const char* target;
        std::string body;
        int status;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"fields", R"({"number": "12a"})", 422, "\"number\" takes digits only"},
        {"fields", R"({"number": 12})", 400, "\"number\" must be a text"},
        {"fields", R"({"address": "127.0.0.45", "type": "Internet"})", 422,
         "\"type\" is one of Ethernet, Cellular, QBX-Vorlindex, RQ05T"},
        {"fields", R"({"zone": "Europe/Paris", "zoneForm": "offset"})", 422,
         "\"zone\" is not an offset such as 02:00 or -05:00"},
        {"fields", R"({"zone": "02:00", "zoneForm": "name"})", 422, "\"zone\" is not a zone name such as Europe/Paris"},
        {"fields", R"({"zone": "", "zoneForm": "name"})", 422, "\"zone\" is not a zone name such as Europe/Paris"},
        {"fields", R"({"zoneForm": "name"})", 422, "\"zoneForm\" comes with the \"zone\" it describes"},
        {"fields", R"({"zone": "0", "zoneForm": "west"})", 422, "\"zoneForm\" is \"offset\" or \"name\""},
        {"fields", R"({"port": "1025", "colour": "red"})", 422, "unknown field \"colour\""},
        {"fields", R"({"address": "\u4e00"})", 422, "\"address\" holds a character Windows-1252 cannot write"},
        {"fields", R"({"address": ")" + std::string(1025, 'a') + "\"}", 422, "\"address\" is longer than 1024 bytes"},
        {"confirm", R"({"number": "45", "type": "Bad"})", 422,
         "\"type\" is one of Ethernet, Cellular, QBX-Vorlindex, RQ05T"},
        {"test", R"({"port": 1024})", 400, "\"port\" must be a text"},
        {"open", R"({"mode": "add"})", 422, "open takes an empty object"},
        {"cancel", R"({"now": true})", 422, "cancel takes an empty object"},
        {"edit", R"({"slot": 0})", 409, "the terminal editor is open already"},
    };
    // The snapshot is taken with the dialog shown and filled, so any stray partial update in a
    // case shows up as a difference.
    const json::object shownBefore = state();
    const std::string fileBefore = f.readConfig("TCPIP.CFG");
    for (const auto& c : cases) {
        const ConsoleResponse r = post(std::string("/api/editor/") + c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.target << " " << c.body;
        EXPECT_EQ(parsed(r).at("error"), c.error) << c.target << " " << c.body;
        EXPECT_EQ(state(), shownBefore) << c.target << " " << c.body;
    }
    // These are API-level refusals: unlike the editor's own refusals, they write nothing, show no
    // message box and make no beep.
    EXPECT_EQ(f.readConfig("TCPIP.CFG"), fileBefore);
    EXPECT_TRUE(messageBoxes().empty());
    EXPECT_EQ(f.beeps(), 0);
}

TEST_F(ConsoleTerminalEditorTest, EditAndTheDialogsCallsAreRefusedWhenTheyCannotApply) {
    // Selecting slot 1 first lets the test show that refused edit calls leave the selection alone.
    f.library->terminalActions().select(1);
    struct Case {
        const char* target;
        const char* body;
        int status;
        const char* error;
    };
    // With the dialog closed, each of its calls answers 409. Slot -1 is a whole number and reaches
    // the slot lookup (404), while "0" and 0.5 fail the shape check first (422). Slot 3 does not
    // exist yet because only three terminals are loaded.
    const Case cases[] = {
        {"fields", R"({"number": "44"})", 409, "the terminal editor is not open"},
        {"confirm", "{}", 409, "the terminal editor is not open"},
        {"cancel", "{}", 409, "the terminal editor is not open"},
        {"test", "{}", 409, "the terminal editor is not open"},
        {"edit", R"({"slot": 2})", 409, "a call-in terminal is not edited"},
        {"edit", R"({"slot": 3})", 404, "no such slot"},
        {"edit", R"({"slot": -1})", 404, "no such slot"},
        {"edit", R"({"slot": "0"})", 422, "\"slot\" is a number from 0"},
        {"edit", R"({"slot": 0.5})", 422, "\"slot\" is a number from 0"},
        {"edit", "{}", 422, "edit takes {\"slot\": n}"},
    };
    const json::object before = state();
    for (const auto& c : cases) {
        const ConsoleResponse r = post(std::string("/api/editor/") + c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.target << " " << c.body;
        EXPECT_EQ(parsed(r).at("error"), c.error) << c.target << " " << c.body;
    }
    // Slot 2's link staying Loaded shows the refused edit did not take it down, as the accepted
    // edit did for slot 3 in the earlier test.
    EXPECT_EQ(state(), before);
    EXPECT_EQ(f.library->terminalActions().selectedSlot(), 1);
    EXPECT_EQ(f.library->registry().state(2).link.state, LinkState::Loaded);

    // A known path with the wrong method answers 405. An unknown path answers 404.
    EXPECT_EQ(post("/api/editor", "{}").status, 405);
    EXPECT_EQ(post("/api/editor/zones", "{}").status, 405);
    EXPECT_EQ(get("/api/editor/confirm").status, 405);
    EXPECT_EQ(get("/api/editor/nothing").status, 404);
}

// A removed terminal's address is offered, and leaves the offer once a terminal takes it.
TEST_F(ConsoleTerminalEditorTest, ShowsTheOfferedAddresses) {
    f.library->processCommandLine("D,13\x03");
    EXPECT_EQ(state().at("offered"), json::array{"127.0.0.6"});
    posted("/api/editor/open", "{}");
    // Adding a terminal with the offered address takes it back out of the offer.
    const json::object s = posted("/api/editor/confirm", R"({"number": "14", "address": "127.0.0.6"})");
    EXPECT_EQ(s.at("result"), "added");
    EXPECT_EQ(s.at("offered"), json::array{});
}

// "&STATUS": the test's text is live, follows the test link, and a changed address
// retargets a running test.
TEST_F(ConsoleTerminalEditorTest, TheConnectionTestsTextFollowsTheTestLink) {
    posted("/api/editor/open", "{}");
    // The test call starts a test link to the given address and port. Until the link answers, the
    // text is the waiting line.
    json::object s = posted("/api/editor/test", R"({"address": "127.0.0.40", "port": "1024"})");
    EXPECT_EQ(s.at("testText"), "WAIT FOR THE ANSWER");
    // f.link gives the stub for a link opened to that address, or nothing if none was opened.
    ASSERT_TRUE(f.link("127.0.0.40"));
    f.connect("127.0.0.40");
    // The live state changes on the connection itself, with no further call.
    EXPECT_EQ(state().at("testText"), "IP CONNECTTION OK");

    // A new test to another address sets the text back to waiting.
    posted("/api/editor/test", R"({"address": "127.0.0.41"})");
    EXPECT_EQ(state().at("testText"), "WAIT FOR THE ANSWER");
    const auto first = f.link("127.0.0.41");
    ASSERT_TRUE(first);
    // Changing only the address through a fields call retargets the running test: the link to .41
    // is closed exactly once and a link to .42 is opened.
    posted("/api/editor/fields", R"({"address": "127.0.0.42"})");
    ASSERT_TRUE(f.link("127.0.0.42"));
    EXPECT_EQ(first->closes, 1);
    EXPECT_FALSE(first->alive);
    // The failure's message becomes the test text.
    f.link("127.0.0.42")->fail(10061, "Connection refused");
    EXPECT_EQ(state().at("testText"), "Connection refused");
}

}  // namespace
}  // namespace iplib::console
