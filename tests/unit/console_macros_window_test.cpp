// The macros window's calls over a whole library: a macro added, edited and tested
// through the API reaches its file and its terminal, the limit of 30 is the library's
// message box, and every refused body leaves the macros and their files as they were.
#include "console/macros_window.h"

#include "support/console_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace iplib::console {
namespace {

namespace json = boost::json;
using iplib::testing::ConsoleFixture;

class MacrosWindowTest : public ::testing::Test, public ConsoleFixture {
protected:
    // Only terminal 0012 is connected, in slot 0, so queued macro commands can only be checked on
    // that slot.
    MacrosWindowTest() {
        f.startWith({"0012,127.0.0.5,1024,=X,0,Ethernet", "0005,127.0.0.6,1024,=X,0,Ethernet"});
        connectTerminal("127.0.0.5", 0);
        window.emplace(*f.library);
        requests.addModule(*window);
    }

    json::object macros() { return getObject("/api/macros"); }
    ConsoleResponse add(const std::string& name) {
        return post("/api/macros/add", json::serialize(json::object{{"name", name}}));
    }

    std::optional<MacrosWindow> window;
};

TEST_F(MacrosWindowTest, AnAddedMacroIsEditedSavedAtTheNextTickAndTestedOnItsTerminals) {
    // The name's surrounding spaces are dropped. The macro file is created at once, and the editor
    // shows the default description.
    ConsoleResponse answer = add(" Init ");
    ASSERT_EQ(answer.status, 200) << answer.body;
    json::object w = parsed(answer).as_object();
    EXPECT_EQ(w.at("added"), json::value(true));
    EXPECT_EQ(w.at("names"), json::value(json::array{"Init"}));
    EXPECT_EQ(w.at("selected"), json::value(0));
    EXPECT_EQ(w.at("editor").at("description"), json::value("Macro description ..."));
    EXPECT_TRUE(f.configExists("Init.MAC"));

    answer = post("/api/macros/edit", R"({"index": 0, "terminals": "12, 5", "description": "Start screens",)"
                                      R"( "commands": "' the welcome\nHELLO\r\n\n%7%BEEP\u00e9"})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    f.tick();  // the save waits for the next tick
    EXPECT_EQ(f.readConfig("Init.MAC"),
              "12, 5\r\nStart screens\r\n\r\n\r\n\r\n' the welcome\r\nHELLO\r\n\r\n%7%BEEP\xE9\r\n");
    w = macros();
    // The association lists each terminal number padded to four digits, each followed by a comma.
    EXPECT_EQ(w.at("associations"), json::value(json::array{"0012,0005,"}));
    // The editor returns one entry per command line, with the system byte converted back to UTF-8.
    EXPECT_EQ(w.at("editor").at("commands"), json::value(json::array{"' the welcome", "HELLO", "", "%7%BEEP\xC3\xA9"}));
    // The live state holds only the names, the associations and the selection.
    EXPECT_EQ(window->liveState(), json::value(json::object{{"names", w.at("names")},
                                                           {"associations", w.at("associations")},
                                                           {"selected", 0}}));

    answer = post("/api/macros/test", R"({"index": 0})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    // Testing skips the comment line and the blank line. In "%7%BEEP" the %7% becomes the byte
    // with value 7, and the é is sent as the system byte.
    EXPECT_EQ(queuedTexts(0), (std::vector<std::string>{"HELLO", "\x07" "BEEP\xE9"}));
}

TEST_F(MacrosWindowTest, TypingAStarMakesTheTerminalsAllAndInitialiseSendsOneBroadcast) {
    ASSERT_EQ(add("All").status, 200);
    ASSERT_EQ(post("/api/macros/edit", R"({"index": 0, "terminals": "12*", "commands": "X"})").status, 200);
    f.tick();
    // A star anywhere in the terminals replaces the whole field with "*".
    EXPECT_EQ(macros().at("editor").at("terminals"), json::value("*"));
    EXPECT_EQ(macros().at("associations"), json::value(json::array{"*,"}));

    const std::size_t before = f.library->registry().broadcastQueue().size();
    ASSERT_EQ(post("/api/macros/initialise", "{}").status, 200);
    // Initialise adds exactly one entry to the broadcast queue for a macro bound to all terminals.
    EXPECT_EQ(f.library->registry().broadcastQueue().size(), before + 1);
}

TEST_F(MacrosWindowTest, TheThirtyFirstAddIsTheLibrarysMessageBoxAndCreatesNothing) {
    // Thirty macro files are put in place directly, and reloadList makes the library count them
    // before the add.
    for (int i = 0; i < 30; ++i)
        f.root.write("VESKAL.CFG/TCP_LIB_IP/M" + std::to_string(i) + ".MAC", "\r\nMacro description ...\r\n");
    f.library->macros().reloadList();
    const std::uint64_t events = f.library->op().eventsRecorded();

    const ConsoleResponse answer = add("ONE MORE");
    EXPECT_EQ(answer.status, 409) << answer.body;
    EXPECT_EQ(parsed(answer).at("error"), json::value("Maximum macros available is 30"));
    EXPECT_FALSE(f.configExists("ONE MORE.MAC"));
    // The refusal is also recorded by the library as a message box event, the last one recorded,
    // titled "Error !".
    ASSERT_GT(f.library->op().eventsRecorded(), events);
    EXPECT_EQ(macros().at("names").as_array().size(), 30u);
    const Operator::Event& box = f.library->op().events().back();
    EXPECT_EQ(box.kind, "message");
    EXPECT_EQ(box.title, "Error !");
}

TEST_F(MacrosWindowTest, RemoveTakesOnlyTheSelectedMacroAndSelectsTheFirst) {
    ASSERT_EQ(add("First").status, 200);
    ASSERT_EQ(add("Second").status, 200);  // selected: the last
    // Remove only accepts the selected macro, so index 0 is refused and its file stays.
    EXPECT_EQ(post("/api/macros/remove", R"({"index": 0})").status, 409);
    EXPECT_TRUE(f.configExists("First.MAC"));

    // Removing the selected macro deletes its file and moves the selection to the first macro.
    const ConsoleResponse answer = post("/api/macros/remove", R"({"index": 1})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_FALSE(f.configExists("Second.MAC"));
    EXPECT_EQ(parsed(answer).at("names"), json::value(json::array{"First"}));
    EXPECT_EQ(parsed(answer).at("selected"), json::value(0));

    // A name already there: nothing added, the last macro selected.
    const ConsoleResponse again = add("FIRST");
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(parsed(again).at("added"), json::value(false));
}

TEST_F(MacrosWindowTest, ARefusedBodyChangesNothing) {
    ASSERT_EQ(add("Kept").status, 200);
    ASSERT_EQ(post("/api/macros/edit", R"({"index": 0, "terminals": "12", "commands": "KEPT"})").status, 200);
    f.tick();
    struct Case {
        const char* what;
        std::string target;
        std::string body;
        int status;
    };
    // Builds 5001 lines as JSON "\n" escapes, one more than the 5000 commands allowed.
    std::string manyLines;
    for (int i = 0; i <= 5000; ++i) manyLines += "L\\n";
    // Each case names what is wrong and must be refused with 422. This includes a body mixing one
    // good field with a refused one, which must not apply the good field.
    const std::vector<Case> cases = {
        {"no name", "/api/macros/add", "{}", 422},
        {"name not a text", "/api/macros/add", R"({"name": 3})", 422},
        {"name with a slash (another folder)", "/api/macros/add", R"({"name": "../Init"})", 422},
        {"name with a control byte", "/api/macros/add", R"({"name": "A\u0007"})", 422},
        {"name with a line end", "/api/macros/add", R"({"name": "A\nB"})", 422},
        {"name too long", "/api/macros/add", R"({"name": ")" + std::string(201, 'N') + R"("})", 422},
        {"name not Windows-1252", "/api/macros/add", R"({"name": "\u2713"})", 422},
        {"edit without index", "/api/macros/edit", R"({"commands": "X"})", 422},
        {"edit past the end", "/api/macros/edit", R"({"index": 1, "commands": "X"})", 422},
        {"unknown field", "/api/macros/edit", R"({"index": 0, "lines": "X"})", 422},
        {"line end in the terminals (the file's lines would move)", "/api/macros/edit",
         R"({"index": 0, "terminals": "12\r\n5"})", 422},
        {"line end in the description", "/api/macros/edit", R"({"index": 0, "description": "A\nB"})", 422},
        {"description too long", "/api/macros/edit",
         R"({"index": 0, "description": ")" + std::string(4097, 'D') + R"("})", 422},
        {"commands not Windows-1252", "/api/macros/edit", R"({"index": 0, "commands": "OK\n\u2713"})", 422},
        {"one good field and one refused", "/api/macros/edit", R"({"index": 0, "commands": "NEW", "terminals": 5})", 422},
        {"more than 5000 commands", "/api/macros/edit", R"({"index": 0, "commands": ")" + manyLines + R"("})", 422},
        {"select by text", "/api/macros/select", R"({"index": "0"})", 422},
        {"test past the end", "/api/macros/test", R"({"index": 4})", 422},
        {"initialise with a field", "/api/macros/initialise", R"({"index": 0})", 422},
    };
    const json::object before = macros();
    const std::string file = f.readConfig("Kept.MAC");
    for (const Case& c : cases) {
        const ConsoleResponse answer = post(c.target, c.body);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        EXPECT_TRUE(parsed(answer).as_object().contains("error")) << c.what;
        // A tick after each case lets any deferred save run, so a save wrongly scheduled by a
        // refused edit would change the file and be caught.
        f.tick();
        EXPECT_EQ(macros(), before) << c.what;
        EXPECT_EQ(f.readConfig("Kept.MAC"), file) << c.what;
    }
    // No refused test call queued anything for the connected terminal.
    EXPECT_TRUE(queuedTexts(0).empty());
    EXPECT_EQ(f.library->macros().names().size(), 1u);
    // A wrong method on a known path answers 405, and an unknown action answers 404.
    EXPECT_EQ(get("/api/macros/add").status, 405);
    EXPECT_EQ(post("/api/macros", "{}").status, 405);
    EXPECT_EQ(post("/api/macros/nothing", "{}").status, 404);
}

}  // namespace
}  // namespace iplib::console
