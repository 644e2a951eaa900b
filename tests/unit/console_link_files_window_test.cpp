// The link files window's calls over a whole library: the folder and the six files as the
// folder holds them, the typed folder and its save, the delay measurements, and every
// refused body leaving the library as it was.
#include "console/link_files_window.h"

#include "support/console_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace iplib::console {
namespace {

namespace json = boost::json;
using iplib::testing::ConsoleFixture;

// The library is started in the constructor, and the window is built over it and registered with
// the request router.
class LinkFilesWindowTest : public ::testing::Test, public ConsoleFixture {
protected:
    LinkFilesWindowTest() {
        f.startWith({"0012,127.0.0.5,1024,=X,0,Ethernet"});
        window.emplace(*f.library);
        requests.addModule(*window);
    }

    json::object state() { return getObject("/api/linkfiles"); }

    std::optional<LinkFilesWindow> window;
};

TEST_F(LinkFilesWindowTest, ShowsTheFolderAndWhichOfTheSixFilesExist) {
    f.root.write("VESKAL.CFG/TCP_LIB_IP/FILE_PAQ.OK", "0012,X\r\n");
    f.root.write("VESKAL.CFG/TCP_LIB_IP/FILE_COM.TMP", "0012,Y\r\n");
    f.tick(1000);  // the presence flags are read again once a second

    const json::object s = state();
    // With no typed link folder, the folder in use and the config folder are the same.
    EXPECT_EQ(s.at("folder"), json::value(f.configFolder()));
    EXPECT_EQ(s.at("configFolder"), json::value(f.configFolder()));
    // The six files are listed in this fixed order, TMP before OK for each of PAQ, MSG and COM.
    // Each entry carries the presence flag read at the last tick.
    const json::array expected = {
        json::object{{"name", "FILE_PAQ.TMP"}, {"exists", false}}, json::object{{"name", "FILE_PAQ.OK"}, {"exists", true}},
        json::object{{"name", "FILE_MSG.TMP"}, {"exists", false}}, json::object{{"name", "FILE_MSG.OK"}, {"exists", false}},
        json::object{{"name", "FILE_COM.TMP"}, {"exists", true}},  json::object{{"name", "FILE_COM.OK"}, {"exists", false}}};
    EXPECT_EQ(s.at("files"), json::value(expected));
    EXPECT_EQ(s.at("folderError"), json::value(false));
    EXPECT_EQ(s.at("unsaved"), json::value(false));
    // The live state carries the whole window state, so it equals the GET answer.
    EXPECT_EQ(window->liveState(), json::value(s));
}

TEST_F(LinkFilesWindowTest, ATypedFolderIsTestedUsedAndSavedToLinkCfg) {
    const std::string folder = f.root.path() + "exchange/";
    std::filesystem::create_directories(folder);

    // The folder is posted without its trailing slash, and the answer shows it with the slash
    // added.
    ConsoleResponse answer = post("/api/linkfiles/folder", R"({"folder": ")" + folder.substr(0, folder.size() - 1) + R"("})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    json::object s = parsed(answer).as_object();
    // The folder is tested by writing TST.TST into it, and written reports whether that worked.
    EXPECT_EQ(s.at("written"), json::value(true));
    EXPECT_EQ(s.at("folder"), json::value(folder));
    EXPECT_EQ(s.at("unsaved"), json::value(true));
    EXPECT_TRUE(std::filesystem::exists(folder + "TST.TST"));
    // The library uses the typed folder at once, while unsaved stays true until the save.
    EXPECT_EQ(f.library->linkFiles().linkFolder(), folder);

    answer = post("/api/linkfiles/save", "{}");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(parsed(answer).at("unsaved"), json::value(false));
    // The typed folder is the fourth line of LINK.CFG, and every line ends in CRLF.
    EXPECT_EQ(f.readConfig("LINK.CFG"), "False\r\nTrue\r\n 1 \r\n" + folder + "\r\n");

    // A folder that cannot be written: the drive root, as "C:\" maps.
    answer = post("/api/linkfiles/folder", R"({"folder": "/proc/no-such-folder"})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(parsed(answer).at("written"), json::value(false));
    // The folder cannot be written, so written is false and the folder shown falls back to the
    // fixture's root.
    EXPECT_EQ(parsed(answer).at("folder"), json::value(f.root.path()));
}

TEST_F(LinkFilesWindowTest, ASaveThatFailsIsRefusedAndLeavesAnErrorLine) {
    // Every write to LINK.CFG fails from here on, so the save cannot succeed.
    f.files.failWritesUnder(f.configFolder() + "LINK.CFG");
    const ConsoleResponse answer = post("/api/linkfiles/save", "{}");
    // A failed save answers 500, and the library's error log gets a line naming the file.
    EXPECT_EQ(answer.status, 500);
    const auto& errors = f.library->logs().errorList();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("LINK.CFG"), std::string::npos) << errors.back();
}

TEST_F(LinkFilesWindowTest, PendingDelayMeasurementsAreShownAndAClickEmptiesThem) {
    // The operator switch is set before the packet arrives.
    f.library->logs().operatorSwitch(true);
    f.library->delaysLog().packetArrived("0012", "0012,\x02" "91209261000000101,C1,FF\x03");
    const json::value delays = state().at("delays");
    ASSERT_EQ(delays.as_array().size(), 1u);
    // Each pending measurement is shown as a row of four texts: the terminal, two times and a
    // measured value.
    EXPECT_EQ(delays.as_array()[0], json::value(json::array{"0012", "00:00:00", "10:00:00", "036000.00"}));

    const ConsoleResponse answer = post("/api/linkfiles/delays/clear", "{}");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(parsed(answer).at("delays").as_array().empty());
    // The click empties both the answer's list and the delay log's own shown entries.
    EXPECT_TRUE(f.library->delaysLog().shownEntries().empty());
}

TEST_F(LinkFilesWindowTest, OpeningAndClosingAreTheLibrarysRecordOfTheWindow) {
    // Open and close only change the library's record of the window, which the state's visible
    // field then reflects.
    EXPECT_EQ(post("/api/linkfiles/open", "{}").status, 200);
    EXPECT_TRUE(f.library->op().visible(Window::LinkFiles));
    EXPECT_EQ(state().at("visible"), json::value(true));
    EXPECT_EQ(post("/api/linkfiles/close", "{}").status, 200);
    EXPECT_FALSE(f.library->op().visible(Window::LinkFiles));
}

TEST_F(LinkFilesWindowTest, ARefusedBodyChangesNothing) {
    struct Case {
        const char* what;
        std::string target;
        std::string body;
        int status;
    };
    // Each case names what is wrong, the target and the body. All are refused with 422, including
    // a folder with a line end or control byte, text not in Windows-1252, and a field sent to an
    // action that takes none.
    const std::vector<Case> cases = {
        {"no folder", "/api/linkfiles/folder", "{}", 422},
        {"folder not a text", "/api/linkfiles/folder", R"({"folder": 12})", 422},
        {"unknown field", "/api/linkfiles/folder", R"({"folder": "/tmp/", "drive": "D"})", 422},
        {"blank folder", "/api/linkfiles/folder", R"({"folder": "   "})", 422},
        {"line end in the folder (LINK.CFG would get a fifth line)", "/api/linkfiles/folder",
         R"({"folder": "/tmp/a\r\nb/"})", 422},
        {"control byte", "/api/linkfiles/folder", R"({"folder": "/tmp/a\u0001/"})", 422},
        {"not Windows-1252", "/api/linkfiles/folder", R"({"folder": "/tmp/\u2713/"})", 422},
        {"too long", "/api/linkfiles/folder", R"({"folder": "/)" + std::string(5000, 'a') + R"("})", 422},
        {"save with a field", "/api/linkfiles/save", R"({"folder": "/tmp/"})", 422},
        {"open with a field", "/api/linkfiles/open", R"({"visible": true})", 422},
        {"clear with a field", "/api/linkfiles/delays/clear", R"({"all": true})", 422},
    };
    // The state is compared after every case, so a partial change by any single refused call fails
    // that case.
    const json::object before = state();
    for (const Case& c : cases) {
        const ConsoleResponse answer = post(c.target, c.body);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        EXPECT_TRUE(parsed(answer).as_object().contains("error")) << c.what;
        EXPECT_EQ(state(), before) << c.what;
    }
    // LINK.CFG was never written, not even by the refused save.
    EXPECT_FALSE(f.configExists("LINK.CFG"));
    // A wrong method on a known path answers 405, and an unknown action answers 404.
    EXPECT_EQ(get("/api/linkfiles/save").status, 405);
    EXPECT_EQ(post("/api/linkfiles", "{}").status, 405);
    EXPECT_EQ(post("/api/linkfiles/nothing", "{}").status, 404);
}

}  // namespace
}  // namespace iplib::console
