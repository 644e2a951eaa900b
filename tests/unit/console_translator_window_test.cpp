// The translator window's calls over a whole library: pairs added, selected and removed
// through the API reach the table files and the commands, the last commands are recorded
// and shown, and every refused body leaves the table and the files as they were.
#include "console/translator_window.h"

#include "support/console_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace iplib::console {
namespace {

namespace json = boost::json;
using iplib::testing::ConsoleFixture;

// Fixture with terminal 0012 connected, and the translator window registered on the running
// library. The tests reach its table through the API and the two table files.
class TranslatorWindowTest : public ::testing::Test, public ConsoleFixture {
protected:
    TranslatorWindowTest() {
        f.startWith({"0012,127.0.0.5,1024,=X,0,Ethernet"});
        connectTerminal("127.0.0.5", 0);
        window.emplace(*f.library);
        requests.addModule(*window);
    }

    json::object table() { return getObject("/api/translator"); }
    // The body is built with json::serialize so the search and replacement texts are escaped
    // correctly.
    ConsoleResponse add(const std::string& search, const std::string& replacement) {
        return post("/api/translator/pairs",
                    json::serialize(json::object{{"search", search}, {"replacement", replacement}}));
    }

    std::optional<TranslatorWindow> window;
};

TEST_F(TranslatorWindowTest, AddedPairsAreSavedShownAsTypedAndTranslateCommands) {
    ASSERT_EQ(add("MENU%7%", "CARTE%12%\xC3\xA9").status, 200);  // "é" is byte E9
    const ConsoleResponse answer = add("B", "PAQ:MS");
    ASSERT_EQ(answer.status, 200) << answer.body;

    // Pairs come back in the order they were added, with the texts exactly as typed, UTF-8
    // included.
    const json::array expected = {json::object{{"search", "MENU%7%"}, {"replacement", "CARTE%12%\xC3\xA9"}},
                                  json::object{{"search", "B"}, {"replacement", "PAQ:MS"}}};
    EXPECT_EQ(parsed(answer).at("pairs"), json::value(expected));
    // The two files pair by line number: line n of the input file is the search and line n of the
    // output file its replacement. Lines end in CRLF, and é is written in Windows-1252 as the
    // single byte E9.
    EXPECT_EQ(f.readConfig("SEARCH_AND_REPLACE_INPUT.CFG"), "MENU%7%\r\nB\r\n");
    EXPECT_EQ(f.readConfig("SEARCH_AND_REPLACE_OUTPUT.CFG"), "CARTE%12%\xE9\r\nPAQ:MS\r\n");

    // %n% stands for the byte with decimal value n. Here %7% matches byte 7 after MENU, and %12%
    // becomes byte 0x0C, so "A MENU\x07" turns into "A CARTE\x0C" followed by E9.
    f.library->processCommandLine("0012,A MENU\x07\x03");
    EXPECT_EQ(queuedTexts(0), std::vector<std::string>{"A CARTE\x0C\xE9"});
}

TEST_F(TranslatorWindowTest, SelectingShowsThePairAndRemoveTakesOnlyTheSelectedOne) {
    ASSERT_EQ(add("ONE", "1").status, 200);
    ASSERT_EQ(add("TWO", "2").status, 200);
    // Remove needs a selection; with none it answers 409.
    EXPECT_EQ(post("/api/translator/remove", R"({"index": 0})").status, 409);  // nothing selected

    // Selecting index 1 copies that pair into the edit fields, and the live state follows.
    ConsoleResponse answer = post("/api/translator/select", R"({"index": 1})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(parsed(answer).at("selected"), json::value(1));
    EXPECT_EQ(parsed(answer).at("edit"), json::value(json::object{{"search", "TWO"}, {"replacement", "2"}}));
    EXPECT_EQ(window->liveState().at("selected"), json::value(1));

    // Remove takes only the selected index; asking for any other answers 409 even when that index
    // exists.
    EXPECT_EQ(post("/api/translator/remove", R"({"index": 0})").status, 409);  // not the selected one
    answer = post("/api/translator/remove", R"({"index": 1})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(parsed(answer).at("pairs").as_array().size(), 1u);
    // After removal nothing is selected and the input file keeps only the other search.
    EXPECT_EQ(parsed(answer).at("selected"), json::value(nullptr));
    EXPECT_EQ(f.readConfig("SEARCH_AND_REPLACE_INPUT.CFG"), "ONE\r\n");
}

TEST_F(TranslatorWindowTest, TheLastCommandsAreRecordedWhileTheSwitchIsOnAndShownEscaped) {
    // A command sent before recording is switched on is not recorded, which is why only two lines
    // appear.
    f.library->processCommandLine("0012,BEFORE\x03");
    ASSERT_EQ(post("/api/translator/recording", R"({"on": true})").status, 200);
    f.library->processCommandLine("0012,HELLO\x07\x03");
    f.library->processCommandLine("0012," + std::string(300, 'L') + "\x03");

    json::object t = table();
    EXPECT_EQ(t.at("recording"), json::value(true));
    const json::array& recorded = t.at("recorded").as_array();
    ASSERT_EQ(recorded.size(), 2u);
    // Control bytes are shown escaped: byte 7 as %7% and the closing byte 3 as %3%.
    EXPECT_EQ(recorded[0], json::value("0012,HELLO%7%%3%"));
    // Live, a long line is cut short; the whole line is one GET away.
    const json::value live = window->liveState();
    // Live, a recorded line is cut to LiveLineBytes and followed by the ellipsis (three bytes in
    // UTF-8). The GET keeps the full 300-plus bytes.
    EXPECT_EQ(live.at("recorded").as_array()[1].as_string().size(),
              TranslatorWindow::LiveLineBytes + std::string("\u2026").size());
    EXPECT_GT(recorded[1].as_string().size(), 300u);

    // Selecting a recorded line puts its escaped text into the edit search field, ready to become
    // a pair.
    ConsoleResponse answer = post("/api/translator/recorded/select", R"({"index": 0})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(parsed(answer).at("edit").at("search"), json::value("0012,HELLO%7%%3%"));

    answer = post("/api/translator/recorded/clear", "{}");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(parsed(answer).at("recorded").as_array().empty());
    // Switching recording off reaches the library's translator.
    ASSERT_EQ(post("/api/translator/recording", R"({"on": false})").status, 200);
    EXPECT_FALSE(f.library->translator().recording());
    EXPECT_EQ(table().at("help").as_array().front(), json::value("To search special ASCII character use this sequence:"));
}

TEST_F(TranslatorWindowTest, OpeningAndClosingAreTheLibrarysRecordOfTheWindow) {
    ASSERT_EQ(post("/api/translator/open", "{}").status, 200);
    EXPECT_TRUE(f.library->op().visible(Window::Translator));
    EXPECT_EQ(window->liveState().at("visible"), json::value(true));
    ASSERT_EQ(post("/api/translator/close", "{}").status, 200);
    EXPECT_FALSE(f.library->op().visible(Window::Translator));
}

TEST_F(TranslatorWindowTest, ATableOfAThousandPairsTakesNoMore) {
    std::string searches, replacements;
    for (int i = 0; i < 1000; ++i) {
        searches += "S" + std::to_string(i) + "\r\n";
        replacements += "R\r\n";
    }
    // The files are written directly and reloaded, filling the table to 1000 pairs without going
    // through the API.
    f.root.write("VESKAL.CFG/TCP_LIB_IP/SEARCH_AND_REPLACE_INPUT.CFG", searches);
    f.root.write("VESKAL.CFG/TCP_LIB_IP/SEARCH_AND_REPLACE_OUTPUT.CFG", replacements);
    f.library->translator().load();
    ASSERT_EQ(f.library->translator().pairCount(), 1000u);
    // The table refuses a 1001st pair with 409, and the count stays 1000.
    const ConsoleResponse answer = add("ONE MORE", "R");
    EXPECT_EQ(answer.status, 409) << answer.body;
    EXPECT_EQ(f.library->translator().pairCount(), 1000u);
}

TEST_F(TranslatorWindowTest, ARefusedBodyChangesNothing) {
    // A pair is added and selected first, so the snapshot includes a selection that no refused
    // call may clear.
    ASSERT_EQ(add("KEPT", "K").status, 200);
    ASSERT_EQ(post("/api/translator/select", R"({"index": 0})").status, 200);
    struct Case {
        const char* what;
        std::string target;
        std::string body;
        int status;
    };
    // One byte over the per-text limit.
    const std::string longText(translation_table::MaxTextBytes + 1, 'x');
    // Pair texts must be present, non-empty text of at most MaxTextBytes with no CR or LF and only
    // Windows-1252 characters. Indexes must be whole numbers inside the list. Remove still needs
    // an index even with a selection, and recorded select fails while nothing is recorded.
    const std::vector<Case> cases = {
        {"no search", "/api/translator/pairs", R"({"replacement": "A"})", 422},
        {"no replacement", "/api/translator/pairs", R"({"search": "A"})", 422},
        {"search not a text", "/api/translator/pairs", R"({"search": 7, "replacement": "A"})", 422},
        {"unknown field", "/api/translator/pairs", R"({"search": "A", "replacement": "B", "at": 0})", 422},
        {"empty search (it would match nothing)", "/api/translator/pairs", R"({"search": "", "replacement": "A"})", 422},
        {"line end in the search (the files would lose their pairing)", "/api/translator/pairs",
         R"({"search": "A\nB", "replacement": "C"})", 422},
        {"line end in the replacement", "/api/translator/pairs", R"({"search": "A", "replacement": "C\rD"})", 422},
        {"search too long", "/api/translator/pairs", R"({"search": ")" + longText + R"(", "replacement": "A"})", 422},
        {"replacement too long", "/api/translator/pairs", R"({"search": "A", "replacement": ")" + longText + R"("})",
         422},
        {"not Windows-1252", "/api/translator/pairs", R"({"search": "\u2713", "replacement": "A"})", 422},
        {"select past the end", "/api/translator/select", R"({"index": 1})", 422},
        {"select negative", "/api/translator/select", R"({"index": -1})", 422},
        {"select by text", "/api/translator/select", R"({"index": "0"})", 422},
        {"remove without index", "/api/translator/remove", "{}", 422},
        {"recording not a switch", "/api/translator/recording", R"({"on": "yes"})", 422},
        {"recorded line that is not there", "/api/translator/recorded/select", R"({"index": 0})", 422},
        {"clear with a field", "/api/translator/recorded/clear", R"({"index": 0})", 422},
    };
    const json::object before = table();
    const std::string searchFile = f.readConfig("SEARCH_AND_REPLACE_INPUT.CFG");
    for (const Case& c : cases) {
        const ConsoleResponse answer = post(c.target, c.body);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        EXPECT_TRUE(parsed(answer).as_object().contains("error")) << c.what;
        EXPECT_EQ(table(), before) << c.what;
    }
    // The search file is byte for byte as before the refusals.
    EXPECT_EQ(f.readConfig("SEARCH_AND_REPLACE_INPUT.CFG"), searchFile);
    // The pairs path takes POST only. An unknown path answers 404.
    EXPECT_EQ(get("/api/translator/pairs").status, 405);
    EXPECT_EQ(post("/api/translator/nothing", "{}").status, 404);
}

}  // namespace
}  // namespace iplib::console
